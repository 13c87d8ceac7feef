#pragma once

#include "kavel_core/AudioNoteClipEvent.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/SendModule.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"

#include "base/core/SmartPtr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace model::test {

// The size of a synthetic arrangement: clips are dealt to the tracks in turn, notes to the clips.
struct DocumentSize
{
    std::int32_t tracks = 0;
    std::int32_t clips = 0;
    std::int32_t notes = 0;
    // Track groups nested one in the next inside the main group; the tracks are dealt to them in
    // turn (none: the tracks go straight into the main group).
    std::int32_t groups = 0;
    // Users' engine settings, each with this many file preview players of one track each.
    std::int32_t users = 0;
    std::int32_t playersPerUser = 0;
    // The first track (active, its mixer at unity gain) has in its device chain one instrument
    // device built from atoms, which plays its clips' notes.
    bool instrument = false;
    bool instrumentEnabled = true;       // the device's enabled atom
    bool instrumentOnEveryTrack = false; // with `instrument`: every track as the first
    // With `instrument`: after it, on each track that has it, the two audio effects a user inserts
    // next: a filter device (a stereo 12 dB lowpass at 1 kHz) and a delay device (0.25 s, mix 0.3,
    // feedback 0.4, at most 1 s), each built from the common atoms.
    bool twoEffects = false;
    // Return tracks of the main group. With `routed`, the master's input sums every main track
    // (not nested) and return track, and the first main track's mixer sends to each return track
    // (post-fader), as the application routes a new song.
    std::int32_t returnTracks = 0;
    bool routed = false;
    // With `routed`: every main track sends to each return track, and the return tracks and the
    // master play (active, their mixers at unity gain), so that the master hears every track.
    bool everyTrackSends = false;
    // At least one object of every engine class that a document holds, each where the
    // application's documents hold it: on every track an automation lane (the first track one of
    // each kind), on every clip clip automation, on every note an expression; on the last track the
    // devices of ObjectMaker::addEveryAtomDevice, addNestedChainsDevice and addPluginDevice,
    // launcher slots and an audio clip after its instrument clips; the document's lists and cue
    // markers. The sizes above are raised to what that needs (3 clips, 5 notes, a user with a
    // player, a return track, the routing and the instrument).
    bool everyClass = false;
    // With `instrument`: after each instrument a delay device, an audio effect whose contents run
    // the track's audio through a delay atom (0.375 s, feedback 0.35, 30 % wet), as a user inserts
    // one.
    bool delayAfterInstrument = false;
};

// A document root whose track group owns the tracks (and lists them again as its shared "tracks");
// each track's timeline holds its instrument clips, each clip's content an instrument note
// timeline. Every object starts at its definition's defaults; times, lengths, pitches, velocities
// and names vary from object to object. Needs the engine's model (engineModel()).
base::core::SmartPtr<kvl::core::KavelDocument> syntheticDocument(const DocumentSize& size);

// One sub-task of a queued render: its file, its latency in frames, and whether its source is the
// document's preview destination (else the document itself, which has no outport).
struct RenderSubTaskSpec
{
    std::string outputFile;
    std::int32_t outputLatency = 0;
    bool fromPreviewDestination = true;
    bool fromFirstTrack = false; // the first track's output (before the two above)
};

// One queued render: its beat range, its "bit_depth" ordinal (int16, int24, float32), dither, the
// offset of its progress cell in the meter memory (-1: none) and its sub-tasks.
struct RenderTaskSpec
{
    double startBeat = 0;
    double endBeat = 4;
    std::int32_t bitDepth = 0;
    bool dither = false;
    std::int32_t cellOffset = -1;
    std::vector<RenderSubTaskSpec> subTasks;
};

// Checks with numpy a render of the first track of a synthetic document with the instrument
// (`left`: its left channel from beat 0 at 120 bpm, at `rate` frames per second): the first three
// notes start at their frames (within 1 ms), the first four sound at their keys' pitch (within 1 %),
// and the render is silent once the last note's release has ended. False with numpy's findings in
// `output` otherwise.
bool checkInstrumentRender(const std::vector<float>& left, double rate, std::int32_t notes,
                           std::string& output);

// The synthetic document of `size` with `tasks` in its render queue, every object with an id of its
// own (the document 1) so that the protocol can name it.
base::core::SmartPtr<kvl::core::KavelDocument> renderDocument(const DocumentSize& size,
                                                              const std::vector<RenderTaskSpec>& tasks);

// The objects of root's graph: its tree in tree order (root first), then the objects of their own
// that shared references hold, with their trees (the writer writes them where it first meets them;
// a document without users holds its transport so).
std::vector<olvest::core::ModelObject*> graphObjects(olvest::core::ModelObject* root);

// Gives each object of root's graph an id of its own, root 1, in the order of graphObjects (the
// protocol names objects by id).
void numberObjects(olvest::core::ModelObject* root);

class Builder;

// Makes objects as the synthetic documents are made: every property at its definition's default,
// every required strong relationship filled; link() then points the required weak and shared ones
// still empty at objects made by this maker. Needs the engine's model, which it loads.
class ObjectMaker
{
public:
    ObjectMaker();
    ~ObjectMaker();
    ObjectMaker(const ObjectMaker&) = delete;
    ObjectMaker& operator=(const ObjectMaker&) = delete;

    template <class T> base::core::SmartPtr<T> make()
    {
        base::core::SmartPtr<T> object = T::newInstance();
        prepare(object.get());
        return object;
    }
    void link();

    // Puts into the track's device chain the instrument device that `DocumentSize::instrument`
    // gives the first track (sine, 12 dB lowpass, AHDSR, 8 note voices) and sets the track's mixer
    // to unity gain.
    void addInstrument(kvl::core::Track& track);
    // The same instrument device alone at the end of `chain` (a nested chain's, say).
    void addInstrument(kvl::core::DeviceChain& chain);

    // An object of the engine's class named `className` (its schema name: "drum_pads").
    base::core::SmartPtr<olvest::core::ModelObject> make(const char* className);

    // The devices that `DocumentSize::everyClass` puts at the end of the last track's chain: one
    // whose contents hold a component of every atom class and of the routing and proxy components;
    // one of nested chains (drum pads with a choke, a parallel container, a slot); a plug-in device
    // that no host runs.
    void addEveryAtomDevice(kvl::core::DeviceChain& chain);
    void addNestedChainsDevice(kvl::core::DeviceChain& chain);
    void addPluginDevice(kvl::core::DeviceChain& chain);
    // An audio clip of 16 beats at beat 0 whose one note (4 beats at beat 0) plays the 2 seconds of
    // `file` in warp mode `mode` (an index of WarpMode's values: raw, stretch, stretch_subbands,
    // repitch), its warp events pinning beats 0 and 4 to seconds 0 and 2; linked.
    base::core::SmartPtr<kvl::core::AudioNoteClipEvent> audioClip(const base::core::String& file,
                                                                  std::int32_t mode);
    // Automation lanes on the track, each with its arrangement automation of 8 points: float (the
    // track's volume), bool, integer and enum, the first `kinds` of them.
    void addAutomationLanes(kvl::core::Track& track, std::int32_t kinds);

    // Routes the group as the application routes a new song: the master's input sums every main
    // track (not nested) and return track, `sender`'s mixer sends to each return track
    // (post-fader; the sends in return-track order), and every input summation point sums in stereo.
    std::vector<kvl::core::SendModule*> routeToMaster(kvl::core::TrackGroup& group, kvl::core::Track& sender);

private:
    void prepare(olvest::core::ModelObject* object);
    std::unique_ptr<Builder> builder_;
};

// Sets a one-to-one that the engine may not change (the reader's way in), or points a weak one,
// named by its relationship's name.
void setOwnedTarget(olvest::core::ModelObject* owner, const char* relationship,
                    olvest::core::ModelObject* target);
void setWeakTarget(olvest::core::ModelObject* owner, const char* relationship,
                   olvest::core::ModelObject* target);

// What a document holds, counted through the generated accessors (tracks, clips and notes of a
// document without nested groups).
DocumentSize countDocument(const kvl::core::KavelDocument& document);

} // namespace model::test
