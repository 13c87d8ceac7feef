#pragma once

#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/arithmetic/AdditionProcessor22.h"
#include "engine/core/processors/delay/FixedDelayProcessor.h"
#include "engine/core/processors/delay/NotePdcDelayProcessor.h"
#include "engine/core/processors/notes/NoteMuteProcessor.h"
#include "engine/core/processors/routing/AudioSwitcherProcessor.h"
#include "engine/core/processors/routing/NoteMergeProcessor.h"
#include "engine/core/sequencing/ClipSequencerProcessor.h"
#include "engine/core/sequencing/NoteLaneSequencerChain.h"
#include "engine/core/sequencing/TrackLaneSequencerProcessor.h"
#include "engine/core/sequencing/TrackSequencerHost.h"
#include "engine/core/sequencing/TrackSequencerProcessor.h"
#include "engine/mirror/chains/DeviceChainMixerModuleNode.h"
#include "engine/mirror/messages/kavel_core/TrackLine.h"
#include "engine/mirror/parameters/AutomationLanesProcessor.h"
#include "engine/mirror/parameters/AutomationRecorder.h"
#include "engine/mirror/routing/SelectorNodes.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "engine/mirror/tracks/AutoMonitorProcessor.h"
#include "engine/mirror/tracks/TrackOrTrackGroupNode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
struct AudioBuffer;
class SequencedTimeline;
} // namespace engine

namespace kvl::mirror {

class AudioDestinationNode;
class DeviceChainNode;
class EngineCommandQueue;
class MatrixTrackSlotsNode;
class MidiParameterContainerNode;
class MixerModuleNode;
class NoteDestinationNode;
class PreviewNotePlayerNode;
class SelectableAudioSourceNode;
class SelectableNoteSourceNode;
class ModelActionTarget;
class SelectableAudioSourceNode;
class SelectableNoteSourceNode;
class SourceSelectorNode;
class RoomWatch;
class TrackTimelineNode;
class TrackRecorderNode;

// What a track node is built from (model thread): the nodes of the track's related objects, which
// the track node owns from then on, and the track's settings.
struct TrackNodeSetup
{
    bool active = true;
    EngineObjectNode* timeline = nullptr;         // the track's timeline; its first lane is played
    MatrixTrackSlotsNode* slots = nullptr;        // the clip-launcher column
    SourceSelectorNode* source = nullptr;         // the track's input selector
    ComponentNode* inputSummationPoint = nullptr; // outport 0: what other tracks sum into the input
    ComponentNode* noteDestination = nullptr;     // outport 0: notes other tracks send here
    // The device chain (inputs 0 audio, 1 notes, 2 instrument switch, 3 sequenced audio; outputs 0
    // audio, 1 notes) and the mixer (input 0 audio; outport 0 with and 1 without output delay).
    // Without a chain the summed input goes to the mixer, without a mixer to the track's outport.
    ComponentNode* deviceChain = nullptr;
    ComponentNode* mixer = nullptr;
    // Notes: the MIDI parameter container (inport 0, outport 0), the preview note player (outport
    // 0), the note observer; the source meter (inport 0: the live input while armed). Each may be
    // null.
    ComponentNode* midiParameters = nullptr;
    ComponentNode* previewNotes = nullptr;
    ComponentNode* sourceMeter = nullptr;
    ComponentNode* noteObserver = nullptr; // inport 0: the notes the device chain receives
    // The sources others select: before the fader (the chain's audio), after it without and with
    // the output alignment delay (the mixer's outports 1 and 0), the chain's notes without and with
    // the output note delay. Each may be null.
    SelectableAudioSourceNode* preFaderSource = nullptr;
    SelectableAudioSourceNode* postFaderSource = nullptr;
    SelectableAudioSourceNode* postFaderSourceWithDelay = nullptr;
    SelectableNoteSourceNode* postFxNoteSource = nullptr;
    SelectableNoteSourceNode* postFxNoteSourceWithDelay = nullptr;
    bool arm = false;
    bool monitor = false;
    bool autoMonitor = true;
    bool arrangementActive = true;
    engine::SequencedClip* activeClip = nullptr; // the launcher clip playing at sync
    std::int32_t inputDelay = 0;                 // frames (delay_at_input_relative_to_sequencer)
    std::int32_t noteOutputDelay = 0;            // frames
    std::int32_t compensationLatency = 0;        // frames: the device chain's input delay
    bool convertPitchBend = true;
    std::int32_t pitchBendRangeUp = 2;
    std::int32_t pitchBendRangeDown = -2;
    EngineCommandQueue* queue = nullptr;       // where actions for the model go
    ModelActionTarget* actionTarget = nullptr; // the track
    engine::ProcessingFormat format;
    TrackRecorderNode* recorder = nullptr; // the track recorder's node, run after each slice
    std::uint32_t seed = 0x9e3779b9u;      // the random follow actions' generator
};

// The node of a track: plays the track's sequencers, routes its input (monitoring decided by the
// auto-monitor processor), runs its device chain and mixer, and tells the model through delayed
// notices what was launched when it is heard.
//
// Per slice, in this order: track, lane and clip sequencers, automation lanes, preview notes;
// input delays; source selector, auto-monitor; switcher (live audio only); note mute, the merge of
// the sequenced and live notes, MIDI parameters, note destination, the merge with the preview and
// sent notes, note observer, input summation, addition; the input-activity test; device chain; mixer
// (switched active while input was heard or the chain ran); output note delay; source meter (live audio while
// armed); notices.
//
// Child relations: 0 automation lanes (their bindings go to the automation lanes processor; the
// lanes still listed are deleted with this node), 1
// prerequisite tracks (this node's dependencies, room for 256). A child command for another
// relation, or with a node of the wrong kind, is ignored and counted (unknownChildCommands). The
// prerequisites are kept twice: as planned on the model thread, which the run orders are built from
// (getDependencies), and as applied on the audio thread (prerequisites).
//
// Built and prepared on the model thread; messages, child commands and the slice on the audio
// thread. The slice allocates nothing.
class TrackNode : public TrackOrTrackGroupNode,
                  public engine::TrackSequencerHost,
                  public TrackMuteProvider,
                  public SourceSelectorOwner,
                  public AutomationRecorderHost,
                  private core::line::track::Messages
{
public:
    // The track's related objects whose nodes the node holds, as message replace_held names them.
    enum class HeldNode : std::int32_t {
        timeline = 0,
        matrixSlots = 1,
        trackSource = 2,
        inputSummationPoint = 3,
        noteDestination = 4,
        deviceChain = 5,
        mixer = 6,
        midiParameterContainer = 7,
        previewNotePlayer = 8,
        sourceVuMeter = 9,
        noteObserver = 10,
        preFaderSource = 11,
        postFaderSource = 12,
        postFaderSourceWithDelay = 13,
        postFxNoteSource = 14,
        postFxNoteSourceWithDelay = 15,
        trackRecorder = 16,
    };
    static constexpr std::int32_t noticeCapacity = 128;
    static constexpr std::size_t prerequisiteRoom = 256;
    // A sample counts as input above this magnitude (a little above 2^-16).
    static constexpr float inputThreshold = 1.5259e-05f;

    TrackNode(core::EngineObject* object, const TrackNodeSetup& setup);
    TrackNode(core::EngineObject* object, bool ownActive, EngineObjectNode* timeline = nullptr);
    ~TrackNode() override;

    // The mixer's outport (the summed input's without a mixer).
    const engine::Outport* getOutport(std::int32_t port) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // The per-slice routine while the track and all enclosing groups are active; none otherwise.
    engine::ProcessFunction getProcessFunction() override;
    void prepare() override;
    // The planned prerequisite tracks (model thread).
    std::span<ComponentNode* const> getDependencies() override;
    void resetState() override;
    bool acceptsChild(std::int32_t, EngineObjectNode*, std::int64_t) override { return false; }
    bool listsDependencies(std::int32_t relation) override
    {
        return relation == core::line::track::relation::prerequisiteTracks;
    }
    void planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planRelationCleared(std::int32_t relation) override;
    // Arming (or a recorder given to an armed track) calls for the recorder's armed rooms; a node
    // of the note path handed over calls for the note rooms (see buildNoteRooms).
    bool planMessage(std::int32_t messageId, const engine::Arguments* arguments) override;
    // Hands over larger storage for the automation lanes the posted commands add, the recorder's
    // armed rooms once the track is first armed, and the note rooms of a chain or MIDI parameter
    // container handed over.
    void prepareRoom(EngineCommandBatch& batch) override;
    // The note path's rooms: the two merges, the MIDI parameters' output and the device chain's
    // merge hold one event each until notes can first reach the track, then their full rooms,
    // made on the model thread and swapped in ahead of the batch that first lets notes come: a clip
    // planned (with the note lane's voices), a note source selected, a preview note of the track
    // or its chain, a source inserted at the note destination, an automation lane (the MIDI
    // parameters may then send), a node of the note path handed over. A track built with any of
    // these (or without a queue) has them from the start. This builds them in place: model thread,
    // while the node is not reachable (the model's track, once it made its automation lanes).
    void buildNoteRooms();
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void clearChildren(std::int32_t relation) override;

    // Stores the document and binds the track mixer's mute to the document's solo-as-cue (none
    // without a document).
    void setDocumentNode(KavelDocumentNode* documentNode) override;
    // Stores the state; once prepared, reroutes the input, re-caches the process function, makes
    // the sequencer resynchronise and, when the track is now inactive, resets its state.
    void setParentActive(bool active) override;
    // The track was removed (audio thread): letGoOnRemoval.
    void removed() override { letGoOnRemoval(); }
    void letGoOnRemoval() noexcept override;
    // The recorder's step while the track and all enclosing groups are active (nothing without a
    // recorder), then settleAfterSlice.
    void postProcess(const engine::BlockContext& context) override;
    // Takes the routine of a track that may idle now away (see isIdle).
    void settleAfterSlice(const engine::BlockContext& context) override;
    // A held node or one of the track's processors changed its routine: an idle track wakes.
    void refreshProcessFunction(engine::Processable* child) override;

    // Idle: once nothing has sounded or moved for longer than the track's delays and nothing can
    // reach the track but what wakes it (no live input monitored, nothing summed or sent into it,
    // no clip playing from its lane or launched, no automation point due, not armed, no notice waiting), the
    // step after the slice takes its routine away; its outports keep the silence and empty event lists of its
    // last slice. Any message or child command, a new source at its summation point or note destination, a
    // preview note, a clip put on its lane and any held node changing its routine wake it; the sequencers
    // then resynchronise. Audio thread.
    //
    // Clips on the played lane keep it awake only while one is due or one of their notes sounds or
    // is due: an idle track notes where the next clip on the lane starts, and the step before each
    // slice wakes it when that start lies before the slice's end plus the track's largest delay, or
    // when the transport started, stopped, jumped, looped or asked for a resynchronisation in the
    // slice. Inside a playing note clip that step also runs the track's sequencers (not its voices,
    // devices or mixer), so that they stay where they would be awake, and wakes the track first
    // when the clip's next note (its loop and play range followed) is due by the same rule or the
    // clip's notes or loop were edited.
    //
    // Automation lanes keep it awake only while a point of theirs is due (by the same rule, their
    // loops followed) or a value waits behind a parameter's delay; while it idles and the transport
    // plays, the step before each slice runs the lanes, so that every parameter takes the values it
    // would take awake (and the sequencers run there as inside a clip). Stopped, no lane may play.
    bool isIdle() const noexcept { return idle_; }
    void wake() noexcept;
    void wakeIfDue(const engine::BlockContext& context) override;
    // Whether the track may go idle at all (on by default); off, it runs every slice as it did
    // before idling existed, which renders the same samples.
    void setIdleAllowed(bool allowed) noexcept;

    // Re-reads the selected source: whether live audio and notes come in, and the wiring for them.
    // Model thread in prepare; audio thread when the selection or activity changes.
    void updateInputRouting();
    // Takes `node` (null for none) as the held node `slot` in place of
    // the one held, and rewires the track around it; a node of another class leaves the slot empty.
    // The node let go is not deleted: it stays with its model object, whose removal hands it back
    // to the model thread once this slice has let go of it. The new node was built and prepared on
    // the model thread. Audio thread (message replaceHeld); allocates nothing.
    void replaceHeld(HeldNode slot, EngineObjectNode* node) noexcept;
    void process(const engine::BlockContext& context);

    // What the delay messages hand over, built on the model thread: the stereo audio line and the
    // note queue of a delay of `delay` frames (holding none for no delay).
    static engine::OwnedObject* delayLineFor(std::int32_t delay);
    static engine::OwnedObject* noteQueueFor(std::int32_t delay);

    // Notices and lookups for the track sequencer (audio thread).
    void queueLaunchedOnEngine(engine::SequencedClip* clip) override;
    void queueSlotRecordOnEngine(engine::LauncherSlot* slot) override;
    void queueReturnToArrangementOnEngine() override;
    // Delivers the notices whose frame lies before the slice's end less the processing delay, as
    // actions for the model; the others wait, re-timed to the next slice.
    void flushEngineNotices(const engine::BlockContext& context) noexcept;
    engine::SequencedClip* nextLauncherClip(engine::SequencedClip* current) override;
    engine::SequencedClip* previousLauncherClip(engine::SequencedClip* current) override;
    engine::SequencedClip* randomLauncherClip(engine::SequencedClip* current) override;
    engine::SequencedClip* randomOtherLauncherClip(engine::SequencedClip* current) override;
    engine::SequencedClip* nextLauncherClipWrapping(engine::SequencedClip* current) override;
    engine::SequencedClip* firstLauncherClip() override;
    engine::SequencedClip* lastLauncherClip() override;
    engine::LauncherSlot* emptySlotAfter(engine::LauncherSlot* slot) override;
    std::int32_t documentLaunchQuantization() override;
    // The document's post-recording action and its delay (none without a document).
    std::int32_t postRecordingAction() override;
    double postRecordingActionTime() override;

    // The input selector's: a new selection reroutes the input once prepared; live notes expand
    // pitch bends by the track's settings.
    void selectedSourceChanged() override;
    engine::PitchBendConversion pitchBendConversion() const noexcept override
    {
        return {convertPitchBend_, pitchBendDown_, pitchBendUp_};
    }

    // The track mixer's mute as its device chains' sends follow it; null without a mixer node.
    const engine::Outport* trackMuteSource() override;
    // The track recorder's node, where the parameters under the track record; null without one.
    AutomationRecorder* automationRecorder() noexcept override;

    KavelDocumentNode* documentNode() const noexcept { return documentNode_; }
    EngineObjectNode* timeline() const noexcept { return timeline_.get(); }
    MatrixTrackSlotsNode* slots() const noexcept { return slots_.get(); }
    SourceSelectorNode* sourceSelector() const noexcept { return source_.get(); }
    SelectableAudioSourceNode* postFaderSourceWithDelay() const noexcept
    {
        return postFaderSourceWithDelay_.get();
    }
    ComponentNode* deviceChain() const noexcept { return deviceChain_.get(); }
    ComponentNode* mixer() const noexcept { return mixer_.get(); }
    ComponentNode* noteObserver() const noexcept { return noteObserver_.get(); }
    SelectableAudioSourceNode* postFaderSource() const noexcept { return postFaderSource_.get(); }
    engine::TrackSequencerProcessor& trackSequencer() noexcept { return trackSequencer_; }
    AutoMonitorProcessor& autoMonitor() noexcept { return autoMonitor_; }
    const AutomationLanesProcessor& automationLanes() const noexcept { return automationLanes_; }
    const engine::FixedDelayProcessor& inputDelay() const noexcept { return inputDelay_; }
    engine::NoteLaneSequencerChain& laneChain() noexcept { return *laneChain_; }
    const engine::NotePdcDelayProcessor& outputNoteDelay() const noexcept { return outputNoteDelay_; }
    // The merge of the sequenced and the live notes, and the merge feeding the device chain.
    const engine::NoteMergeProcessor& inputNoteMerge() const noexcept { return inputMerge_; }
    const engine::NoteMergeProcessor& chainNoteMerge() const noexcept { return chainMerge_; }
    bool isArmed() const noexcept { return armed_; }
    bool audioInputLive() const noexcept { return audioInputLive_; }
    bool noteInputLive() const noexcept { return noteInputLive_; }
    // What the last slice's input-activity test found.
    bool inputAudioPresent() const noexcept { return audioPresent_; }
    bool inputNotesPresent() const noexcept { return notesPresent_; }
    bool convertsPitchBend() const noexcept { return convertPitchBend_; }
    std::int32_t pitchBendRangeUp() const noexcept { return pitchBendUp_; }
    std::int32_t pitchBendRangeDown() const noexcept { return pitchBendDown_; }
    std::int32_t compensationLatency() const noexcept { return compensationLatency_; }
    std::int32_t pendingNotices() const noexcept
    {
        return (noticeWrite_ - noticeRead_) & (noticeCapacity - 1);
    }
    std::uint32_t unknownChildCommands() const noexcept { return unknownChildCommands_; }
    std::span<ComponentNode* const> prerequisites() const noexcept { return prerequisites_; }
    void seedRandom(std::uint32_t seed) noexcept { random_ = seed ? seed : 1; }

    // Whether any sample of the first `frames` frames lies above the threshold (the first frame
    // only for a constant buffer); stops at the first one.
    static bool hasInputAbove(const engine::AudioBuffer* buffer, std::int32_t frames) noexcept;

private:
    struct Notice
    {
        std::int32_t time = 0; // frame × 256, relative to the current slice
        engine::EngineNode* clip = nullptr;
        std::int32_t code = 0;
    };

    void queueNotice(engine::EngineNode* clip, std::int32_t code) noexcept;
    void deliver(const Notice& notice) noexcept;

    // The messages of line::track: the schema's members, then the hand-written half's.
    void onActive(bool value) override;
    void onArm(bool value) override;
    void onMonitor(bool value) override;
    void onAutoMonitor(bool value) override;
    void onConvertPitchBendToPitchExpressions(bool value) override;
    // The pitch-bend ranges come as the int64 of the generated hooks.
    void onPitchBendRangeUp(std::int64_t value) override;
    void onPitchBendRangeDown(std::int64_t value) override;
    void onLaunchClip(engine::EngineNode* clip) override;
    void onLaunchClipFromBeatTime(engine::EngineNode* clip, double beatTime, bool quantize) override;
    void onRecordIntoSlot(engine::EngineNode* slot) override;
    void onStopTrack() override;
    void onReturnToArrangement() override;
    void onClearQueuedAction() override;
    void onForgetLauncherClip(engine::EngineNode* clip) override;
    void onForgetLauncherSlot(engine::EngineNode* slot) override;
    void onCompensationLatency(std::int32_t frames, engine::OwnedObject* line,
                               engine::OwnedObject* queue) override;
    void onInputDelay(std::int32_t frames, engine::OwnedObject* line, engine::OwnedObject* queue) override;
    void onNoteOutputDelay(std::int32_t frames, engine::OwnedObject* queue) override;
    void onReplaceHeld(std::int32_t slot, EngineObjectNode* held) override;
    std::uint32_t nextRandom() noexcept;
    void runChild(ComponentNode* child, const engine::BlockContext& context);
    void pointOutputSources();
    // Connects the held nodes to the track's processors and to each other, and attaches them; the
    // same whatever was connected before. Model thread in prepare, audio thread after a
    // replacement.
    void wireHeld();
    // The lane sequencer and the clip sequencer play the timeline's first lane (none without one).
    void connectTimeline();
    void bindSoloAsCue();
    // Whether nothing can reach the track but what wakes it, and its last slice left only silence
    // and empty event lists on its outports.
    bool canIdle(const engine::BlockContext& context) const noexcept;
    // The largest of the track's delays, in frames: what it still plays out after its input.
    std::int64_t tailFrames() const noexcept;
    // Index of the first event on the watched lane starting at or after `beat` (the count when none).
    std::int32_t firstEventFrom(double beat) const noexcept;
    // Whether the lane's event at `next` starts before this slice's end plus the track's delays
    // (with room for tempo changes and groove).
    bool clipDue(const engine::BlockContext& context, std::int32_t next) const noexcept;
    // Whether `beat` (of the track's timeline) lies before this slice's end plus the track's delays,
    // with that room.
    bool beatDue(const engine::BlockContext& context, double beat) const noexcept;
    // Whether the clip playing leaves the track nothing to do until after the wake margin: a note
    // clip with no note sounding, no edit pending and its next note further away.
    bool canIdleInClip(const engine::BlockContext& context) const noexcept;

    // Watches the played lane for clips put on it (a sequencer slot of its own): they wake the
    // track. Registered while it has a free slot; a lane without one keeps the track awake.
    class LaneWatch final : public engine::EventSequencerProcessor
    {
    public:
        explicit LaneWatch(TrackNode& track) noexcept : track_(track) {}
        ~LaneWatch() override { watch(nullptr); }
        LaneWatch(const LaneWatch&) = delete;
        LaneWatch& operator=(const LaneWatch&) = delete;

        // Leaves the lane watched (unless it was removed) and takes a free slot of `lane`.
        void watch(engine::SequencedTimeline* lane) noexcept;
        bool watching() const noexcept { return lane_ != nullptr; }
        engine::SequencedTimeline* lane() const noexcept { return lane_; }

        const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
        engine::Inport* getInport(std::int32_t) override { return nullptr; }
        std::int32_t inportCount() override { return 0; }
        std::int32_t outportCount() override { return 0; }
        void timelineRemoved() override { lane_ = nullptr; }
        // Any edit of the lane wakes the track: the start it waits for may have moved.
        void unmuteEvent(engine::SequencedEvent*) override { track_.wake(); }
        void muteEvent(engine::SequencedEvent*) override { track_.wake(); }
        void muteAllEvents() override { track_.wake(); }
        void eventTimeChanged(engine::SequencedEvent*, bool) override { track_.wake(); }

    private:
        TrackNode& track_;
        engine::SequencedTimeline* lane_ = nullptr;
    };

    // Held nodes of the track's related objects.
    std::unique_ptr<EngineObjectNode> timeline_;
    std::unique_ptr<MatrixTrackSlotsNode> slots_;
    std::unique_ptr<SourceSelectorNode> source_;
    std::unique_ptr<ComponentNode> inputSummation_;
    std::unique_ptr<ComponentNode> noteDestination_;
    std::unique_ptr<ComponentNode> deviceChain_;
    std::unique_ptr<ComponentNode> mixer_;
    std::unique_ptr<ComponentNode> midiParameters_;
    std::unique_ptr<ComponentNode> previewNotes_;
    std::unique_ptr<ComponentNode> sourceMeter_;
    std::unique_ptr<ComponentNode> noteObserver_;
    std::unique_ptr<SelectableAudioSourceNode> preFaderSource_;
    std::unique_ptr<SelectableAudioSourceNode> postFaderSource_;
    std::unique_ptr<SelectableAudioSourceNode> postFaderSourceWithDelay_;
    std::unique_ptr<SelectableNoteSourceNode> postFxNoteSource_;
    std::unique_ptr<SelectableNoteSourceNode> postFxNoteSourceWithDelay_;
    std::unique_ptr<TrackRecorderNode> recorder_;
    bool idle_ = false; // beside the recorder: the step after the slice reads both
    AudioDestinationNode* summationNode_ = nullptr; // inputSummation_ when it is a destination
    DeviceChainNode* chainNode_ = nullptr;          // deviceChain_ when it is a DeviceChainNode
    MixerModuleNode* mixerNode_ = nullptr;          // mixer_ when it is a MixerModuleNode
    KavelDocumentNode* documentNode_ = nullptr;
    EngineCommandQueue* queue_ = nullptr;
    ModelActionTarget* actionTarget_ = nullptr;

    engine::TrackSequencerProcessor trackSequencer_;
    engine::TrackLaneSequencerProcessor laneSequencer_;
    engine::ClipSequencerProcessor clipSequencer_;
    AutomationLanesProcessor automationLanes_;
    // The notes of the playing clips with their voices: its audio feeds the input delay, its notes
    // the input note delay.
    std::unique_ptr<engine::NoteLaneSequencerChain> laneChain_;
    engine::FixedDelayProcessor inputDelay_;
    engine::NotePdcDelayProcessor inputNoteDelay_;
    engine::NotePdcDelayProcessor outputNoteDelay_;
    engine::AudioSwitcherProcessor switcher_;
    engine::AdditionProcessor22 addition_;
    engine::NoteMuteProcessor noteMute_;
    AutoMonitorProcessor autoMonitor_;
    engine::NoteMergeProcessor inputMerge_{2, 1};      // input note delay, note mute
    engine::NoteMergeProcessor chainMerge_{3, 1};      // MIDI parameters, preview notes, note destination
    std::vector<ComponentNode*> prerequisites_;        // audio thread
    std::vector<ComponentNode*> plannedPrerequisites_; // model thread
    // Model thread: the arm and the recorder as the posted messages leave them.
    // The note lane's voices come with the node when the track holds a clip then (or has no queue
    // to hand them over later), else with the first batch that plans a clip onto the lane or into
    // a launcher slot (or replaces the timeline or the slots): the commit asks roomsWatch_ until
    // then. What it reads, model thread only: the clips planned for the track's timeline and for
    // the slots.
    void watchForClips(bool clipNow);
    bool clipsPlanned() noexcept;
    bool prepareVoices(EngineCommandBatch& batch);
    // Whether notes can reach the track as the posted commands leave it (model thread).
    bool notesCanCome() const noexcept;
    // The note rooms not made yet: into `batch`, or swapped in at once without one.
    void takeNoteRooms(EngineCommandBatch* batch);
    // Asked at each commit until the voices and the note rooms are on their way.
    std::shared_ptr<RoomWatch> roomsWatch_;
    bool voicesMade_ = false;
    bool noteRoomsMade_ = false;
    bool lanePlanned_ = false;       // an automation lane: the MIDI parameters may send
    bool notePathReplanned_ = false; // a node of the note path handed over
    // The note path's nodes as built (read until one is handed over; the destination follows its
    // hand-over) and as planned.
    SourceSelectorNode* builtSource_ = nullptr;
    PreviewNotePlayerNode* builtPreview_ = nullptr;
    NoteDestinationNode* builtDestination_ = nullptr;
    DeviceChainNode* plannedChain_ = nullptr;
    MidiParameterContainerNode* plannedParameters_ = nullptr;
    TrackTimelineNode* plannedTimeline_ = nullptr;
    MatrixTrackSlotsNode* plannedSlots_ = nullptr;
    bool heldReplanned_ = false;

    bool plannedArm_ = false;
    TrackRecorderNode* plannedRecorder_ = nullptr;
    // Model thread: the track can be touched from now on (automation lanes, live input monitored),
    // so its recorder's touch lists come with the next commit.
    bool touchRoomsWanted_ = false;

    bool convertPitchBend_;
    std::int32_t pitchBendUp_;
    std::int32_t pitchBendDown_;
    std::int32_t compensationLatency_ = 0;
    bool armed_;
    bool audioInputLive_ = false;
    bool noteInputLive_ = false;
    bool audioPresent_ = false;
    bool notesPresent_ = false;
    bool prepared_ = false;
    engine::EngineNode* lastSource_ = nullptr;
    std::uint32_t unknownChildCommands_ = 0;
    std::uint32_t random_;

    std::int64_t quietFrames_ = 0; // frames since anything sounded, moved or changed
    bool idleAllowed_ = true;
    // While idle: the index on the watched lane of the first clip starting after the position the
    // track went idle at (edits of the lane wake the track, so it stays valid while idle).
    std::int32_t nextEvent_ = 0;
    // Idle inside a playing note clip: the sequencers run on in the step before each slice.
    bool inClip_ = false;
    // Idle inside a clip or with automation lanes while playing: the sequencers (and the lanes)
    // run on in the step before each slice, and stay where they would be awake.
    bool runsAhead_ = false;
    // The step before this slice ran the track's sequencers (inside a clip) or its automation
    // lanes, and a parameter moved there woke the track: its routine does not run them again.
    bool sequencedAhead_ = false;
    bool automatedAhead_ = false;
    LaneWatch laneWatch_{*this};

    std::array<Notice, noticeCapacity> notices_{};
    std::int32_t noticeRead_ = 0;
    std::int32_t noticeWrite_ = 0;
};

} // namespace kvl::mirror
