#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/Event.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/PreparedSwap.h"
#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"
#include "engine/mirror/parameters/AutomationRecorder.h"
#include "engine/mirror/recording/TrackRecorderSampleWriter.h"
#include "engine/mirror/routing/AudioSourceNode.h"

#include "base/core/String.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class SampleWriter;
}

namespace kvl::mirror {

class EngineCommandQueue;
class ModelActionTarget;
class NoteSourceNode;
class RecordedFileNameProviderNode;
class TrackNode;

// What a track recorder's node is built from (model thread).
struct TrackRecorderNodeSetup
{
    EngineCommandQueue* queue = nullptr;
    ModelActionTarget* recorder = nullptr;            // the target of every action
    RecordedFileNameProviderNode* provider = nullptr; // the recorded files' names and numbers
    engine::SampleWriter* writerThread = nullptr;     // none: audio files are reported with 0 frames
    // The two recording modes' enumeration values, carried as pointers by the note actions.
    void* arrangementMode = nullptr;
    void* launcherMode = nullptr;
};

// The audio-thread half of a track's recording. Once per slice (after the graph ran) it watches
// the transport's recording flags, the track's clip events, arm state, note input, audio input and
// the parameters moved while automation is written; it decides when an arrangement recording, a
// launcher-slot recording, a launcher-clip overdub, an automation write or an audio file starts and
// ends, stamps notes, points and warp markers with positions in beats and posts them as actions
// (line::track_recorder) to its recorder on the model thread. Audio goes to two sample writers: a
// file keeps taking the input for its latency after the stop (its tail), and a new recording in
// that time uses the other writer.
//
// Notes played up to a tenth of a second before a recording starts are recorded at its first
// position (the note ring keeps them that long). Argument records come from the engine's block
// pools and sample blocks from the recording pool: the slice allocates nothing. Full rings and
// lists drop and count (droppedNotes, droppedTouches). Audio thread, apart from construction and
// destruction (model thread).
//
// What only an armed track records with (the note ring, the held notes, the two sample writers) is
// made on the model thread when the track is first armed and kept from then on (a writer may still
// write a file's tail after the disarm): a track that is never armed does not carry it. Until it is
// there the ring takes no notes and a recording has no writers.
//
// The touch lists (the parameters moved in a slice, and the atoms started or told of an override)
// are made the same way when the track can first be touched: a parameter of it is moved by the
// application, it gets an automation lane, its first clip, or its input live (armed or monitored).
// Until they are there a touch is dropped and counted.
class TrackRecorderNode final : public ComponentNode,
                                public AutomationRecorder,
                                private core::line::track_recorder::Messages
{
public:
    static constexpr std::int32_t noteRingSize = 1024;
    static constexpr std::size_t heldNoteRoom = 4096;
    static constexpr std::size_t touchRoom = 4096;
    static constexpr std::int32_t outportCapacity = 32;

    // Flags.
    static constexpr std::uint8_t recordingFlag = 1 << 0;
    static constexpr std::uint8_t arrangementPlayingFlag = 1 << 1;
    static constexpr std::uint8_t launcherOnArrangementFlag = 1 << 2;
    static constexpr std::uint8_t armedFlag = 1 << 3;
    static constexpr std::uint8_t armedValueFlag = 1 << 4;
    static constexpr std::uint8_t armChangeFlag = 1 << 5;
    static constexpr std::uint8_t inputChangeFlag = 1 << 6;
    static constexpr std::uint8_t trackAutomationFlag = 1 << 7;

    TrackRecorderNode(core::EngineObject* object, const TrackRecorderNodeSetup& setup);
    ~TrackRecorderNode() override;

    // The file-name provider's node (or none). Other messages are ignored.
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // Audio file ids are unique among the engine's recorders: they share its services' counter.
    void useServices(engine::EngineServices& services) override { services_ = &services; }
    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &outport_ : nullptr; }
    std::int32_t outportCount() override { return 1; }
    engine::PortKind outportKind(std::int32_t port) override
    {
        return port == 0 ? engine::PortKind::boolParameter : engine::PortKind::none;
    }

    // The inputs, connected by the track's node: the track sequencer's clip events and the note
    // sequencer's loop restarts (engine::ClipEvent).
    void connectClipEvents(const engine::Outport* clipEvents) noexcept { clipEvents_ = clipEvents; }
    void connectLaneEvents(const engine::Outport* laneEvents) noexcept { laneEvents_ = laneEvents; }
    // The track's arm attribute changed: taken at the next slice's start (event 7).
    void requestArm(bool armed) noexcept;
    // The track's input changed: taken at the next slice's start (event 8).
    void requestInput(AudioSourceNode* audio, NoteSourceNode* notes) noexcept;
    // Where recordings go ("<project>/recordings/..."). Without one (or without a file-name
    // provider) a recording's file is refused: it is reported as written with no frames.
    void setProjectDirectory(const base::core::String& directory) noexcept { directory_ = directory; }
    // What the inputs' latencies are computed from: the document's switch of latency compensation
    // and the running device (processForTrack takes them from the track's document). A new file
    // starts as many frames late as its audio source lags the timeline, and keeps as many after the
    // stop; arrangement notes are placed back by their source's lag.
    void setRecordingLatency(const RecordingLatency& latency) noexcept { latency_ = latency; }

    // Model thread. Builds what an armed track records with in place, once; only while the node is
    // not reachable from the audio thread.
    void buildArmedRooms();
    // Model thread. The same built for a command batch, which swaps it in before its commands;
    // nothing when it is built or on its way already.
    std::unique_ptr<PreparedSwap> prepareArmedRooms();
    // Audio thread (or the model thread while the node is not reachable).
    bool hasArmedRooms() const noexcept { return rooms_ != nullptr; }
    // The touch lists, as the armed rooms above.
    void buildTouchRooms();
    std::unique_ptr<PreparedSwap> prepareTouchRooms() override;
    bool hasTouchRooms() const noexcept { return touchRooms_ != nullptr; }

    // The track's step after the slice: reads what changed on the track, then process.
    void processForTrack(TrackNode& track, const engine::BlockContext& context) noexcept;
    // The slice: the walk of its events, notes, touches and audio.
    void process(const engine::BlockContext& context) noexcept;
    // Whether the step after this slice may be left out for an idle track whose sequencers did not
    // run: the last slice found nothing to do (its outport is empty), and nothing of the
    // recorder's own or of the slice would give it anything now. Reads no other node: an idle
    // track's clip events are empty, and a change of its arm or source wakes it first.
    bool staysAtRest(const engine::BlockContext& context) const noexcept
    {
        return rested_ && restsIn(context);
    }
    // The part of staysAtRest that is the same for every recorder: the slice starts, stops,
    // records, wraps, jumps and writes nothing.
    static bool sliceLetsRest(const engine::BlockContext& context) noexcept
    {
        return !(context.writeArrangerAutomation || context.isRecording || context.recordStartFrame >= 0 ||
                 context.recordStopFrame >= 0 || (context.isPlaying && (context.looped || context.jumped)));
    }
    // staysAtRest but for the slice: the recorder's own part, which only its slice, the requests
    // above, a touch and rooms swapped in can change.
    bool restsOnItsOwn() const noexcept { return rested_ && ownRest(); }
    // Where the recorder's track keeps whether its group may pass it by after a slice that lets
    // every recorder rest (null for none): whatever gives the recorder work outside its slice (the
    // requests above, a touch, rooms swapped in) clears it. Set by the track; audio thread, or the
    // model thread while the node is not reachable.
    void setRestMark(bool* mark) noexcept { restMark_ = mark; }

    // A value atom node of the track reports a moved parameter; audio thread.
    void recordAutomationPoint(const AutomationRecordingPoint& point) noexcept override;

    std::uint8_t flags() const noexcept { return flags_; }
    std::int32_t arrangementState() const noexcept { return arrangementState_; }
    std::int32_t launcherState() const noexcept { return launcherState_; }
    std::int32_t overdubState() const noexcept { return overdubState_; }
    bool audioFileActive() const noexcept { return audioFileActive_; }
    std::int64_t droppedNotes() const noexcept { return droppedNotes_; }
    std::int64_t droppedTouches() const noexcept { return droppedTouches_; }
    std::int64_t droppedActions() const noexcept { return actions_.dropped; }
    const TrackRecorderSampleWriter* writer(std::int32_t index) const noexcept
    {
        return rooms_ ? rooms_->writers[std::size_t(index)].get() : nullptr;
    }

private:
    struct HeldNote
    {
        double length;
        double position;
        std::int32_t key;
    };
    struct Touch
    {
        double value;
        double previous;
        core::EngineObject* atom;
        EngineObjectNode* node;
        ModelActionTarget* target;
        std::uint8_t state;
    };
    enum Mode { arrangement = 0, launcher = 1 };
    // What an armed track records with (about 300 kB).
    struct ArmedRooms
    {
        std::array<engine::NoteEvent, noteRingSize> noteRing{};
        std::array<std::vector<HeldNote>, 2> held; // by Mode, heldNoteRoom each
        std::array<std::unique_ptr<TrackRecorderSampleWriter>, 2> writers;
    };
    // What a track that can be touched records automation with (about 260 kB).
    struct TouchRooms
    {
        std::vector<Touch> touches; // this slice's, touchRoom
        std::vector<core::EngineObject*> started;
        std::vector<core::EngineObject*> reported; // atoms told once that they are moved outside a write
    };
    template <class Rooms> class RoomsSwap;
    std::unique_ptr<ArmedRooms> makeArmedRooms() const;
    static std::unique_ptr<TouchRooms> makeTouchRooms();
    // Rooms are made once (`planned`: built, or on their way): in place while the node is not
    // reachable, or for a batch that swaps them in. Model thread.
    template <class Rooms, class Make>
    static void buildOnce(std::unique_ptr<Rooms>& place, bool& planned, Make make);
    template <class Rooms, class Make>
    std::unique_ptr<PreparedSwap> prepareOnce(std::unique_ptr<Rooms>& place, bool& planned, Make make);

    // Where the recorder's actions go: the queue's pool. One that is dropped (no queue or recorder,
    // no record in the pool, no room in the ring) is counted.
    struct ActionPost
    {
        EngineCommandQueue* queue;
        std::int64_t dropped = 0;
        template <typename... Values>
        bool postAction(ModelActionTarget* target, std::int32_t code, Values... values) noexcept;
    };
    void onFileNameProvider(EngineObjectNode* provider) override;
    // A held note's expression change (note event kinds 2 to 6).
    void postExpression(std::int32_t kind, void* mode, double beats, std::int32_t key, float value) noexcept;
    void* modePointer(Mode mode) const noexcept
    {
        return mode == arrangement ? arrangementMode_ : launcherMode_;
    }
    void writeOutport(bool value) noexcept;
    bool shouldRecord() const noexcept;
    // A slice of an idle recorder: the walk would do nothing, so process returns after the outport.
    bool hasNothingToDo(const engine::BlockContext& context) const noexcept;
    // hasNothingToDo but for the clip events.
    bool restsIn(const engine::BlockContext& context) const noexcept
    {
        return ownRest() && sliceLetsRest(context);
    }
    // restsIn but for the slice.
    bool ownRest() const noexcept;
    // Something gave the recorder work outside its slice: its track must not be passed by.
    void stir() noexcept
    {
        if (restMark_)
            *restMark_ = false;
    }
    bool overdubCondition(const engine::BlockContext& context) const noexcept;
    double songPosition(const engine::BlockContext& context, std::int32_t frame) const noexcept;
    // The song position `back` frames before the newest entry of the position history.
    double historyPosition(const engine::BlockContext& context, std::int32_t back) const noexcept;

    void handleEvent(std::int32_t event, std::int32_t frame, const engine::BlockContext& context) noexcept;
    void handleClipEvent(const engine::ClipEvent& event, double p,
                         const engine::BlockContext& context) noexcept;
    void startLauncherOnArrangement(double p) noexcept;
    void stopLauncherOnArrangement(double p, const engine::BlockContext& context) noexcept;

    void startArrangement(double p, const engine::BlockContext& context) noexcept;
    void stopArrangement(double p) noexcept;
    void startLauncher(engine::EngineNode* slot, double p, const engine::BlockContext& context) noexcept;
    void stopLauncher() noexcept;
    void endHeldNotes(Mode mode) noexcept;

    void recordNotes(std::int32_t l, std::int32_t u, const engine::BlockContext& context) noexcept;
    void recordNote(Mode mode, const engine::NoteEvent& event, double position, double o) noexcept;
    void handleTouches(const engine::BlockContext& context) noexcept;
    bool isStarted(const core::EngineObject* atom) const noexcept;
    void markStarted(core::EngineObject* atom) noexcept;
    void clearStarted(const core::EngineObject* atom) noexcept;

    void startAudioClip(bool slot, engine::EngineNode* slotNode, double p,
                        const engine::BlockContext& context) noexcept;
    void endAudioClip(bool slot, double p, bool keepFile) noexcept;
    void endAudioFile() noexcept;
    void appendAudio(std::int32_t l, std::int32_t u) noexcept;
    std::int32_t audioInputLatency(const engine::BlockContext& context) const noexcept;
    std::int32_t noteInputLatency(const engine::BlockContext& context) const noexcept;
    TrackRecorderSampleWriter* currentWriter() noexcept
    {
        return rooms_ ? rooms_->writers[std::size_t(currentWriter_)].get() : nullptr;
    }

    EngineCommandQueue* queue_;
    ModelActionTarget* recorder_;
    ActionPost actions_;
    RecordedFileNameProviderNode* provider_;
    void* arrangementMode_;
    void* launcherMode_;
    engine::SampleWriter* writerThread_; // none: audio files are reported with 0 frames
    std::unique_ptr<ArmedRooms> rooms_;
    bool roomsPlanned_ = false; // model thread: built, or on their way in a batch
    std::int32_t currentWriter_ = 0;
    base::core::String directory_;
    RecordingLatency latency_;

    const engine::Outport* clipEvents_ = nullptr;
    const engine::Outport* laneEvents_ = nullptr;
    AudioSourceNode* audioSource_ = nullptr;
    NoteSourceNode* noteSource_ = nullptr;
    AudioSourceNode* pendingAudio_ = nullptr;
    NoteSourceNode* pendingNotes_ = nullptr;
    engine::DiscreteParameterOutport outport_;
    engine::AudioBuffer::Ptr silence_; // what a recording without an audio source writes
    // The engine's services (file ids, the recording correction); the node's own until it is given
    // the engine's.
    // The engine's services; until an engine gives them (a node on its own), file ids count from 1
    // in the node and no correction applies. A node holds no services of its own: they reserve
    // megabytes of block pools.
    engine::EngineServices* services_ = nullptr;
    std::int32_t ownAudioFileIds_ = 0;
    // The track's state as last seen by processForTrack.
    bool seenArm_ = false;
    const engine::EngineNode* seenSource_ = nullptr;
    bool seenTrack_ = false;
    // The last slice returned at hasNothingToDo.
    bool rested_ = false;
    bool* restMark_ = nullptr;

    std::uint8_t flags_ = 0;
    std::int32_t arrangementState_ = 0;
    std::int32_t launcherState_ = 0;
    std::int32_t overdubState_ = 0;
    bool launcherAutomation_ = false;
    bool audioFileActive_ = false;
    bool audioSlot_ = false; // the open file belongs to a launcher audio slot
    engine::EngineNode* launcherClip_ = nullptr;
    bool launcherClipIsAudio_ = false;
    double clipOffset_ = 0;
    double clipSongPosition_ = 0;
    double arrangementStart_ = 0;
    double arrangementEnd_ = 0;
    double lastPosition_ = 0;
    double slotPosition_ = 0;
    double overdubPosition_ = 0;
    double audioPosition_ = 0;
    std::int32_t audioClipNoteId_ = 0;
    std::int32_t audioFileId_ = 0;

    std::int32_t noteRead_ = 0;
    std::int32_t noteWrite_ = 0;
    std::unique_ptr<TouchRooms> touchRooms_;
    bool touchRoomsPlanned_ = false; // model thread, as roomsPlanned_

    std::int64_t droppedNotes_ = 0;
    std::int64_t droppedTouches_ = 0;
};

} // namespace kvl::mirror
