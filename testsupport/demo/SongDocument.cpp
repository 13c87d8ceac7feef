/*
 * Generates the song's notes and automation points by arithmetic over a bar count, then turns them
 * into a document object graph and writes that out as JSON text. song() collects the plain data;
 * songDocumentText() makes one Track per entry, puts them in the track group, adds clips, volumes,
 * the bass lane and the pad's send, and queues a render task before serialising. One ObjectMaker
 * creates the objects and is passed through the helpers, and its link() runs after the graph is
 * assembled. File paths are written with the output placeholder, so songTextForFolder() has to run
 * on the text before the paths name a real folder.
 */
#include "testsupport/demo/SongDocument.h"

#include "model/tests/SyntheticDocument.h"

#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/AudioRenderingSubTask.h"
#include "kavel_core/DecimalValueEvent.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/FloatAutomationEventTimeline.h"
#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/InstrumentNoteEvent.h"
#include "kavel_core/InstrumentNoteEventTimeline.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/MixerModule.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/PermanentAutomationLane.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/SampleBitDepth.h"
#include "kavel_core/SendModule.h"
#include "kavel_core/SendValueAtom.h"
#include "kavel_core/TempoValueAtom.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackAudioDestination.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/TrackType.h"
#include "kavel_core/Transport.h"
#include "kavel_core/VolumeValueAtom.h"

#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include "base/core/String.h"

namespace tenvol::demo {

namespace {

using base::core::SmartPtr;
using namespace kvl::core;

base::core::String text(const std::string& value)
{
    return base::core::String::fromUtf8(value.c_str());
}

std::string underOutput(const std::string& file)
{
    // The placeholder is a string_view, which has no operator+ with a character literal here, so
    // it becomes a std::string first. For "mix.wav" the result is "@OUTPUT@/mix.wav".
    return std::string(outputPlaceholder) + "/" + file;
}

// A minor, F major, C major, G major: one chord a bar, round and round.
constexpr std::array<std::int32_t, 4> bassRoots = {45, 41, 48, 43};
// Indexed by bar % 4 in step with bassRoots, so a change to one table needs the same change in the
// other. Bar 5 takes entry 1: bass 41 under 53, 57, 60. The third chord has its G (55) lowest,
// which keeps the voices close to their neighbours.
constexpr std::array<std::array<std::int32_t, 3>, 4> padChords = {
    {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}}};

// Notes come out in ascending time, which addClip() relies on when it uses the vector position as
// the insert position. Bars count from 0, and an even bar gives 12 notes, an odd one 13.
std::vector<SongNote> drumNotes(std::int32_t bars)
{
    std::vector<SongNote> notes;
    for (std::int32_t bar = 0; bar < bars; ++bar) {
        const double at = double(bar) * beatsPerBar;
        for (std::int32_t eighth = 0; eighth < 8; ++eighth) {
            const double beat = at + 0.5 * eighth;
            // The extra kick falls on the sixth eighth of odd bars: in bar 1 that is beat 4 + 2.5
            // = 6.5.
            if (eighth == 0 || eighth == 4 || (eighth == 5 && bar % 2 == 1))
                notes.push_back({beat, 0.25, kick, 1.0});
            if (eighth == 2 || eighth == 6)
                notes.push_back({beat, 0.25, snare, 0.9});
            notes.push_back({beat, 0.125, hat, eighth % 2 == 0 ? 0.6 : 0.4});
        }
    }
    return notes;
}

// Each note lasts 0.4 of its 0.5 beat slot, so a repeated pitch ends 0.1 beat before it is struck
// again.
std::vector<SongNote> bassNotes(std::int32_t bars)
{
    std::vector<SongNote> notes;
    for (std::int32_t bar = 0; bar < bars; ++bar)
        for (std::int32_t eighth = 0; eighth < 8; ++eighth)
            notes.push_back({double(bar) * beatsPerBar + 0.5 * eighth, 0.4, bassRoots[std::size_t(bar % 4)],
                             eighth % 2 == 0 ? 0.9 : 0.7});
    return notes;
}

// The three notes of a chord share one start time and last 3.9 beats, ending just before the next
// bar's chord, which can contain the same pitches (60 is in the first three).
std::vector<SongNote> padNotes(std::int32_t bars)
{
    std::vector<SongNote> notes;
    for (std::int32_t bar = 0; bar < bars; ++bar)
        for (std::int32_t pitch : padChords[std::size_t(bar % 4)])
            notes.push_back({double(bar) * beatsPerBar, beatsPerBar - 0.1, pitch, 0.6});
    return notes;
}

// The bass's volume: low in the first bar of every two, higher in the second (under unity, so
// that the mix stays below 0 dBFS).
std::vector<SongPoint> bassVolumeLane(std::int32_t bars)
{
    constexpr double low = 0.14;
    constexpr double high = 0.4;
    constexpr double edge = 1.0 / 1024; // a step as steep as the lane allows
    std::vector<SongPoint> points;
    // Each pass covers two bars with four points. For bar 0 they are 0 and 3.9990234375 at 0.14,
    // then 4 and 7.9990234375 at 0.4; the next pass drops back to 0.14 at beat 8. With an odd bar
    // count the last pass still writes both bars, so its final point lies beyond the song's end.
    for (std::int32_t bar = 0; bar < bars; bar += 2) {
        const double at = double(bar) * beatsPerBar;
        points.push_back({at, low});
        points.push_back({at + beatsPerBar - edge, low});
        points.push_back({at + beatsPerBar, high});
        points.push_back({at + 2 * beatsPerBar - edge, high});
    }
    return points;
}

SmartPtr<Track> makeTrack(model::test::ObjectMaker& maker, const std::string& name)
{
    SmartPtr<Track> track = maker.make<Track>();
    track->getTimeline()->applyTitle(text(name));
    // Points the timeline back at the track it belongs to.
    model::test::setOwnedTarget(track->getTimeline(), "track", track.get());
    return track;
}

// Puts the notes in a single clip starting at beat 0, so the song's beat times serve unchanged as
// times inside the clip. The clip takes its name from the track's title, which makeTrack() has
// already set.
void addClip(model::test::ObjectMaker& maker, Track& track, const std::vector<SongNote>& notes, double length)
{
    SmartPtr<InstrumentNoteClipEvent> clip = maker.make<InstrumentNoteClipEvent>();
    clip->applyTime(0);
    clip->applyDuration(length);
    clip->applyName(track.getTimeline()->getTitle());
    clip->applyBPM(tempo);
    // The cast is unchecked: it depends on the clip's content timeline being of the instrument
    // note kind.
    auto* content = static_cast<InstrumentNoteClipContentTimeline*>(clip->getContentTimeline());
    NoteEventTimeline* timeline = content->getNoteTimeline();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SmartPtr<InstrumentNoteEvent> note = maker.make<InstrumentNoteEvent>();
        note->applyTime(notes[i].time);
        note->applyDuration(notes[i].duration);
        note->applyPitch(notes[i].pitch);
        note->applyNoteOnVelocity(notes[i].velocity);
        note->applyNoteOffVelocity(0.5);
        // The loop index is the insert position, so the events keep the order of the vector.
        timeline->insertEvent(note.get(), std::int32_t(i));
    }
    NoteClipEventTimeline* clips = track.getTimeline()->getClipTimeline();
    clips->insertEvent(clip.get(), clips->eventsCount());
}

// The lane that plays points into the track mixer's volume.
void addVolumeLane(model::test::ObjectMaker& maker, Track& track, const std::vector<SongPoint>& points)
{
    VolumeValueAtom* volume = track.getMixer()->getVolume();
    SmartPtr<FloatAutomationEventTimeline> events = maker.make<FloatAutomationEventTimeline>();
    for (std::size_t i = 0; i < points.size(); ++i) {
        SmartPtr<DecimalValueEvent> point = maker.make<DecimalValueEvent>();
        point->applyTime(points[i].time);
        point->applyValue(points[i].value);
        events->insertEvent(point.get(), std::int32_t(i));
    }
    SmartPtr<ArrangementAutomationTimeline> timeline = maker.make<ArrangementAutomationTimeline>();
    // The automation timeline owns the point events but refers to the volume atom only weakly, as
    // the atom belongs to the mixer.
    model::test::setOwnedTarget(timeline.get(), "automation_event_timeline", events.get());
    model::test::setWeakTarget(timeline.get(), "value_atom", volume);
    track.getTimeline()->insertAutomationTimeline(timeline.get(), 0);

    // The lane and the timeline must name the same volume atom, and the lane also refers to the
    // timeline just inserted in the track.
    SmartPtr<PermanentAutomationLane> lane = maker.make<PermanentAutomationLane>();
    model::test::setWeakTarget(lane.get(), "value_atom", volume);
    model::test::setWeakTarget(lane.get(), "arrangement_track_automation_timeline", timeline.get());
    track.insertAutomationLane(lane.get(), 0);
}

// tracks must run parallel to song.tracks and be no longer, since stem i takes its file name from
// song.tracks[i] and its source from tracks[i].
SmartPtr<RenderingTask> makeRenderTask(model::test::ObjectMaker& maker, const Song& song, TrackGroup& group,
                                       const std::vector<Track*>& tracks)
{
    SmartPtr<RenderingTask> task = maker.make<RenderingTask>();
    task->applyStartBeatTime(0);
    task->applyEndBeatTime(song.endBeat());
    task->applyBitDepth(&SampleBitDepth::values[1]); // 24-bit
    task->applyDither(false);
    task->getEngineSharedMemoryHelper()->applyOffsetIntoSharedMemory(progressCell);
    // Appends at the current count, so subtasks keep the order of the calls: the mix from the
    // whole group first, then the stems in track order.
    const auto addSubTask = [&](const std::string& file, EngineObject* source) {
        SmartPtr<AudioRenderingSubTask> sub = maker.make<AudioRenderingSubTask>();
        sub->applyOutputFile(text(underOutput(file)));
        sub->applyOutputLatency(0);
        model::test::setWeakTarget(sub.get(), "source_object", source);
        task->insertSubTask(sub.get(), task->subTasksCount());
    };
    addSubTask(mixFile, &group);
    for (std::size_t i = 0; i < tracks.size(); ++i)
        addSubTask(song.tracks[i].stemFile, tracks[i]);
    return task;
}

} // namespace

Song song(std::int32_t bars)
{
    Song made;
    made.bars = bars;
    // The order is a contract with songDocumentText(), which takes the bass at index 1, the pad at
    // index 2 and the return track as the last entry.
    made.tracks = {{"Drums", "stem-drums.wav", drumNotes(bars), 0.5},
                   {"Bass", "stem-bass.wav", bassNotes(bars), 0.4},
                   {"Pad", "stem-pad.wav", padNotes(bars), 0.15},
                   {"Delay return", "stem-delay-return.wav", {}, 0.5}};
    made.bassVolume = bassVolumeLane(bars);
    made.sendAmount = 0.5;
    return made;
}

std::string songDocumentText(std::int32_t bars)
{
    const Song made = song(bars);
    model::test::ObjectMaker maker;
    SmartPtr<KavelDocument> document = maker.make<KavelDocument>();
    // The maker filled the required track group with its master track: the tracks go there.
    TrackGroup* group = document->getTrackGroup();

    // These pointers hold the tracks while the rest of the function works on them through
    // references and raw pointers.
    std::vector<SmartPtr<Track>> tracks;
    for (const SongTrack& spec : made.tracks)
        tracks.push_back(makeTrack(maker, spec.name));
    Track& returnTrack = *tracks.back();
    returnTrack.applyTrackType(&TrackType::values[1]); // audio: it plays what the send brings
    // Stops before the last entry, the return track, which gets no clip and goes into the effect
    // list below. Writing i + 1 < size avoids the unsigned wrap that size - 1 would give on an
    // empty vector.
    for (std::size_t i = 0; i + 1 < tracks.size(); ++i) {
        group->insertOwnedMainTrack(tracks[i].get(), group->ownedMainTracksCount());
        // Each track is entered twice: in an owning list, main or effect, and in the group's
        // overall list, which ends up as drums, bass, pad, return.
        group->insertTrack(tracks[i].get(), group->tracksCount());
        addClip(maker, *tracks[i], made.tracks[i].notes, made.endBeat());
    }
    group->insertOwnedEffectTrack(&returnTrack, 0);
    group->insertTrack(&returnTrack, group->tracksCount());
    // Bass and pad play the atom instrument; every mixer below unity keeps the mix under 0 dBFS.
    maker.addInstrument(*tracks[1]);
    maker.addInstrument(*tracks[2]);
    // Static mixer levels, matched by index with the song's tracks. The bass's 0.4 equals the high
    // level of its lane.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        tracks[i]->getMixer()->getVolume()->applyValue(made.tracks[i].volume);
    group->getMasterTrack()->getMixer()->getVolume()->applyValue(1.0);
    addVolumeLane(maker, *tracks[1], made.bassVolume);
    // Routes the group's tracks to the master with the pad as the sending track, and gives each
    // send that comes back the same amount.
    for (SendModule* send : maker.routeToMaster(*group, *tracks[2]))
        send->getSendAmount()->applyValue(made.sendAmount);

    std::vector<Track*> raw;
    for (const SmartPtr<Track>& track : tracks)
        raw.push_back(track.get());
    SmartPtr<RenderingTask> task = makeRenderTask(maker, made, *group, raw);
    document->insertQueuedRenderingTask(task.get(), 0);

    maker.link();
    if (Transport* transport = document->getTransport(); transport && transport->getTempo())
        transport->getTempo()->applyValue(tempo);
    // Numbering comes after the last insertion, so that the render task and its subtasks are
    // already part of the document.
    model::test::numberObjects(document.get());
    return olvest::json_io::writeObjectToText(document.get(), olvest::core::allPropertiesWriteOptions())
        .toUtf8();
}

std::string songTextForFolder(const std::string& text, const std::string& folder)
{
    std::string escaped;
    // The folder lands inside JSON string literals, so quotes and backslashes get a backslash in
    // front: C:\out becomes C:\\out.
    for (char c : folder) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    std::string result;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(outputPlaceholder, from)) != std::string::npos;) {
        result.append(text, from, at - from);
        result += escaped;
        // The search resumes after the placeholder in the source text, not in the result, so a
        // folder name that itself contains "@OUTPUT@" is not expanded again.
        from = at + outputPlaceholder.size();
    }
    // Copies what follows the last placeholder, or the whole text when there was none.
    result.append(text, from);
    return result;
}

} // namespace tenvol::demo
