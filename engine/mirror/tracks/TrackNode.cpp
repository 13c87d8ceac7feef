#include "engine/mirror/tracks/TrackNode.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Event.h"
#include "engine/core/processors/delay/Handover.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EventRoomSwap.h"
#include "engine/mirror/PreparedSwap.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/MixerModuleNode.h"
#include "engine/mirror/chains/TrackPartNodes.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/parameters/AutomationLaneSequencerChain.h"
#include "engine/mirror/recording/TrackRecorderNode.h"
#include "engine/mirror/routing/AudioDestinationNode.h"
#include "engine/mirror/routing/AudioSourceNode.h"
#include "engine/mirror/routing/NoteDestinationNode.h"
#include "engine/mirror/routing/NoteSourceNode.h"
#include "engine/mirror/routing/SelectorNodes.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/timelines/TimelineNodes.h"
#include "engine/mirror/tracks/MatrixSlotNode.h"
#include "engine/mirror/tracks/MatrixTrackSlotsNode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace kvl::mirror {

namespace {

// Asks its function at each commit: the track's voices and note rooms.
class FunctionWatch final : public RoomWatch
{
public:
    explicit FunctionWatch(std::function<bool(EngineCommandBatch&)> prepare) : prepare_(std::move(prepare)) {}
    bool prepareWatchedRoom(EngineCommandBatch& batch) override { return prepare_(batch); }

private:
    std::function<bool(EngineCommandBatch&)> prepare_;
};

engine::ProcessorCreationRecord trackStereoRecord(const engine::ProcessingFormat& format,
                                                  std::initializer_list<engine::PortKind> inputs)
{
    engine::ProcessorCreationRecord record;
    record.format = format;
    record.inputs = engine::PortKindList(inputs);
    record.outputs = {engine::PortKind::audioStereo};
    return record;
}

engine::SequencedClip* asClip(engine::EngineNode* node)
{
    return dynamic_cast<engine::SequencedClip*>(node);
}

void runCached(engine::Processable& processable, const engine::BlockContext& context)
{
    processable.processFunction()(context);
}

bool holdsEvents(const engine::Outport* outport) noexcept
{
    const engine::EventBufferBase* events = outport ? engine::resolvedEventBuffer(outport) : nullptr;
    return events && events->count() > 0;
}

// Whether any sample of the first `frames` frames (the first frame only for a constant buffer) lies
// above `threshold` in magnitude; stops at the first one.
bool anySampleAbove(const engine::AudioBuffer* buffer, std::int32_t frames, float threshold) noexcept
{
    if (!buffer)
        return false;
    const std::int32_t count =
        buffer->channels * (buffer->stride == 0 ? 1 : std::min(frames, buffer->frames));
    const float* data = buffer->data();
    for (std::int32_t i = 0; i < count; ++i)
        if (std::fabs(data[i]) > threshold)
            return true;
    return false;
}

// An idle track's outports keep their last buffer, so only exact silence may be left standing.
bool holdsSound(const engine::Outport* outport, std::int32_t frames) noexcept
{
    return outport && anySampleAbove(engine::resolvedAudioBuffer(outport), frames, 0.0f);
}

} // namespace

TrackNode::TrackNode(core::EngineObject* object, bool ownActive, EngineObjectNode* timeline)
    : TrackNode(object, [&] {
          TrackNodeSetup setup;
          setup.active = ownActive;
          setup.timeline = timeline;
          return setup;
      }())
{
}

TrackNode::TrackNode(core::EngineObject* object, const TrackNodeSetup& setup)
    : TrackOrTrackGroupNode(object, setup.active, true), timeline_(setup.timeline), slots_(setup.slots),
      source_(setup.source), inputSummation_(setup.inputSummationPoint),
      noteDestination_(setup.noteDestination), deviceChain_(setup.deviceChain), mixer_(setup.mixer),
      midiParameters_(setup.midiParameters), previewNotes_(setup.previewNotes),
      sourceMeter_(setup.sourceMeter), noteObserver_(setup.noteObserver),
      preFaderSource_(setup.preFaderSource), postFaderSource_(setup.postFaderSource),
      postFaderSourceWithDelay_(setup.postFaderSourceWithDelay), postFxNoteSource_(setup.postFxNoteSource),
      postFxNoteSourceWithDelay_(setup.postFxNoteSourceWithDelay), recorder_(setup.recorder),
      summationNode_(dynamic_cast<AudioDestinationNode*>(setup.inputSummationPoint)),
      chainNode_(dynamic_cast<DeviceChainNode*>(setup.deviceChain)),
      mixerNode_(dynamic_cast<MixerModuleNode*>(setup.mixer)), queue_(setup.queue),
      actionTarget_(setup.actionTarget),
      laneChain_(std::make_unique<engine::NoteLaneSequencerChain>(setup.format, false)),
      inputDelay_(trackStereoRecord(setup.format, {engine::PortKind::audioStereo})),
      switcher_(trackStereoRecord(setup.format, {engine::PortKind::audioStereo, engine::PortKind::audioStereo,
                                                 engine::PortKind::boolParameter})),
      addition_(
          trackStereoRecord(setup.format, {engine::PortKind::audioStereo, engine::PortKind::audioStereo})),
      convertPitchBend_(setup.convertPitchBend), pitchBendUp_(setup.pitchBendRangeUp),
      pitchBendDown_(setup.pitchBendRangeDown), armed_(setup.arm), random_(setup.seed ? setup.seed : 1)
{
    prerequisites_.reserve(prerequisiteRoom);
    // Not reachable yet: an armed track's recorder gets its rooms here, an unarmed one's when the
    // track is first armed (prepareRoom).
    plannedArm_ = setup.arm;
    plannedRecorder_ = setup.recorder;
    if (recorder_ && armed_)
        recorder_->buildArmedRooms();
    // Likewise the touch lists of a track whose input is live from the start (or without a queue
    // to bring them later).
    if (recorder_ && (armed_ || setup.monitor || !queue_))
        recorder_->buildTouchRooms();
    watchForClips(setup.activeClip != nullptr);
    builtSource_ = setup.source;
    builtPreview_ = dynamic_cast<PreviewNotePlayerNode*>(setup.previewNotes);
    builtDestination_ = dynamic_cast<NoteDestinationNode*>(setup.noteDestination);
    plannedChain_ = chainNode_;
    plannedParameters_ = dynamic_cast<MidiParameterContainerNode*>(setup.midiParameters);
    // A destination with sources, or a sender of a kind that asks for no room of its own, can
    // send from the start.
    const auto* chainPreview = chainNode_ ? chainNode_->previewNotes() : nullptr;
    if (notesCanCome() || (builtDestination_ && builtDestination_->sourceCount() > 0) ||
        (setup.noteDestination && !builtDestination_) || (setup.previewNotes && !builtPreview_) ||
        (chainPreview && !dynamic_cast<const PreviewNotePlayerNode*>(chainPreview)))
        takeNoteRooms(nullptr);
    if (!voicesMade_ || !noteRoomsMade_) {
        roomsWatch_ = std::make_shared<FunctionWatch>([this](EngineCommandBatch& batch) {
            if (!voicesMade_)
                voicesMade_ = prepareVoices(batch);
            if (!noteRoomsMade_ && notesCanCome())
                takeNoteRooms(&batch);
            return voicesMade_ && noteRoomsMade_;
        });
        queue_->addRoomWatch(roomsWatch_);
    }
    if (source_)
        source_->setOwner(this);

    // The delays run while the track's input is active: always, once built.
    inputDelay_.setInputActive(true);
    inputNoteDelay_.setInputActive(true);
    outputNoteDelay_.setInputActive(true);
    inputDelay_.initDelay(setup.inputDelay);
    inputNoteDelay_.initDelay(setup.inputDelay);
    outputNoteDelay_.initDelay(setup.noteOutputDelay);

    // Sequencers: launcher mode by the arrangement and the active launcher clip.
    trackSequencer_.setHost(this);
    const auto mode = setup.arrangementActive ? engine::TrackSequencerProcessor::arrangementMode
                      : setup.activeClip      ? engine::TrackSequencerProcessor::clipMode
                                              : engine::TrackSequencerProcessor::stoppedMode;
    trackSequencer_.synchronise(mode, setup.activeClip, setup.arm);
    connectTimeline();
    laneSequencer_.connectInport(0, trackSequencer_.getOutport(0));
    clipSequencer_.connectInport(0, laneSequencer_.getOutport(0));
    automationLanes_.connectInport(0, clipSequencer_.getOutport(0));
    automationLanes_.connectInport(1, laneSequencer_.getOutport(0));
    laneChain_->connectInport(0, clipSequencer_.getOutport(0));
    inputDelay_.connectInport(0, laneChain_->getOutport(0));
    inputNoteDelay_.connectInport(0, laneChain_->getOutport(1));

    autoMonitor_.setActionTarget(queue_, actionTarget_);
    autoMonitor_.setAutomatic(setup.autoMonitor);
    autoMonitor_.setArmed(setup.arm);
    if (setup.autoMonitor)
        autoMonitor_.requestEvaluation();
    else
        autoMonitor_.setExplicitValue(setup.monitor);
    autoMonitor_.connectInport(0, clipSequencer_.getOutport(0));

    if (chainNode_)
        chainNode_->initInputDelay(setup.compensationLatency);
    compensationLatency_ = setup.compensationLatency;
    if (deviceChain_) {
        deviceChain_->connectInport(2, clipSequencer_.getOutport(1));
        if (mixer_)
            mixer_->connectInport(0, deviceChain_->getOutport(0));
    }

    for (engine::Processable* p : std::initializer_list<engine::Processable*>{
             &trackSequencer_, &laneSequencer_, &clipSequencer_, &automationLanes_, laneChain_.get(),
             &inputDelay_, &inputNoteDelay_, &outputNoteDelay_, &switcher_, &addition_, &noteMute_,
             &autoMonitor_, &inputMerge_, &chainMerge_})
        p->attach(this);
    if (noteObserver_)
        noteObserver_->connectInport(0, chainMerge_.getOutport(0));
    for (ComponentNode* node :
         {midiParameters_.get(), previewNotes_.get(), sourceMeter_.get(), noteObserver_.get()})
        if (node)
            node->attach(this);
}

TrackNode::~TrackNode()
{
    // The lanes still listed are this node's, as a child list's nodes are its module's: they go
    // with it (a lane taken out first goes back with its own component).
    for (std::int32_t i = automationLanes_.laneCount(); i-- > 0;)
        delete dynamic_cast<EngineObjectNode*>(automationLanes_.lane(i));
}

void TrackNode::postProcess(const engine::BlockContext& context)
{
    // An inactive track's sequencer did not run: its outport still holds an older slice's events.
    // An idle one's holds none (it only idles after an empty slice), so its recorder still runs,
    // unless it rests: then the sequencers of a track that does not run ahead gave it nothing.
    if (recorder_ && isChannelActive() && !(idle_ && !runsAhead_ && recorder_->staysAtRest(context)))
        recorder_->processForTrack(*this, context);
    if (!idle_)
        settleAfterSlice(context);
    // Until it wakes, runs ahead or its recorder is given work, the step above would do nothing
    // in a slice that lets every recorder rest.
    restsWithRecorder_ = idle_ && !runsAhead_ && recorder_ && recorder_->restsOnItsOwn();
}

void TrackNode::settleAfterSlice(const engine::BlockContext& context)
{
    // Here rather than in the slice: the track's parent is told of its new routine while no
    // worker runs (a preview player's track: on the thread running the player, the only one that
    // runs the player's group).
    if (!idle_ && idleAllowed_ && isChannelActive() && canIdle(context)) {
        idle_ = true;
        // From the slice's start: a clip starting in it would still be playing.
        nextEvent_ = firstEventFrom(context.beatAtFrame(0));
        // Inside a playing clip its sequencers go on running in the step before each slice.
        inClip_ = clipSequencer_.recordCount() > 0;
        // Inside a clip, or with automation lanes while playing, they run in that step too.
        runsAhead_ = inClip_ || (context.isPlaying && automationLanes_.laneCount() > 0);
        // Its group looks at it before a slice only when something may be due; without a recorder
        // to run after each slice, it passes the track by after the slice too.
        resting_ = true;
        parked_ = !recorder_;
        awaitsEvent_ = runsAhead_ || (laneWatch_.lane() && nextEvent_ < laneWatch_.lane()->eventCount());
        refreshProcessFunction(nullptr);
    }
}

void TrackNode::setIdleAllowed(bool allowed) noexcept
{
    idleAllowed_ = allowed;
    if (!allowed)
        wake();
}

std::int32_t TrackNode::firstEventFrom(double beat) const noexcept
{
    const engine::SequencedTimeline* lane = laneWatch_.lane();
    if (!lane)
        return 0;
    // The lane is sorted by start.
    std::int32_t low = 0;
    std::int32_t high = lane->eventCount();
    while (low < high) {
        const std::int32_t middle = low + (high - low) / 2;
        if (lane->eventAt(middle)->start() < beat)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void TrackNode::wakeIfDue(const engine::BlockContext& context)
{
    // What ran ahead in an earlier slice's step is done with.
    sequencedAhead_ = false;
    automatedAhead_ = false;
    if (!idle_)
        return;
    // A new position or a restart: what plays is read afresh from this slice on.
    if (context.started || context.stopped || context.jumped || context.looped || context.resyncRequested) {
        wake();
        return;
    }
    if (!context.isPlaying)
        return;
    const bool automates = automationLanes_.laneCount() > 0;
    if (clipDue(context, nextEvent_) ||
        (automates && beatDue(context, context.beatAtFrame(0) + automationLanes_.beatsToNextPoint()))) {
        wake();
        return;
    }
    // Inside a playing clip, or with automation lanes, the sequencers run on (and the lanes follow
    // their points between two of them), so that the slice the track wakes in plays on from the
    // very positions and values it would have reached awake. An edit of the clip's notes or loop,
    // or a note due, wakes the track before they run: they then run in its routine.
    engine::NoteSequencerProcessor& notes = laneChain_->sequencer();
    if (inClip_ && (notes.editPending() || clipSequencer_.playingClipChanged() ||
                    beatDue(context, context.beatAtFrame(0) + notes.beatsToNextStart()))) {
        wake();
        return;
    }
    if (!runsAhead_) {
        awaitsEvent_ = automates || (laneWatch_.lane() && nextEvent_ < laneWatch_.lane()->eventCount());
        return;
    }
    sequencedAhead_ = true;
    runCached(trackSequencer_, context);
    runCached(laneSequencer_, context);
    runCached(clipSequencer_, context);
    // The clip may end here: the monitoring decided when the track wakes must know.
    autoMonitor_.followClips();
    if (automates) {
        automatedAhead_ = true;
        runCached(automationLanes_, context);
        // A parameter the lanes moved woke the track: its routine plays the rest of the slice.
        if (!idle_)
            return;
    }
    if (inClip_)
        notes.process(context);
    // What the track sequencer told the model goes out as it would from the routine.
    flushEngineNotices(context);
    // The clip ended: from here on the track waits for the next clip as between clips.
    if (inClip_ && (clipSequencer_.recordCount() == 0 || !notes.isPlaying())) {
        inClip_ = false;
        runsAhead_ = automates;
        nextEvent_ = firstEventFrom(context.beatAtFrame(0));
        // One more look before the next slice, whatever comes: it lets go of what ran ahead here,
        // which a routine of a later slice must not take for its own.
        awaitsEvent_ = true;
    }
}

bool TrackNode::clipDue(const engine::BlockContext& context, std::int32_t next) const noexcept
{
    const engine::SequencedTimeline* lane = laneWatch_.lane();
    return lane && next < lane->eventCount() && beatDue(context, lane->eventAt(next)->start());
}

bool TrackNode::beatDue(const engine::BlockContext& context, double beat) const noexcept
{
    if (context.frames <= 0)
        return false;
    // Early rather than late: two slices, twice the delays at this slice's tempo (a tempo ramp),
    // and an eighth of a beat for the groove's shift of a start.
    const double beatsPerFrame = context.beatsInSlice / context.frames;
    const double ahead = 2.0 * (context.beatsInSlice + double(tailFrames()) * beatsPerFrame) + 0.125;
    return beat < context.beatAtFrame(0) + ahead;
}

std::int64_t TrackNode::tailFrames() const noexcept
{
    return std::int64_t(std::max(
        {inputDelay_.delay(), inputNoteDelay_.delay(), outputNoteDelay_.delay(), compensationLatency_}));
}

void TrackNode::wake() noexcept
{
    quietFrames_ = 0;
    if (!idle_)
        return;
    idle_ = false;
    resting_ = false;
    parked_ = false;
    awaitsEvent_ = false;
    restsWithRecorder_ = false;
    // What passed while the sequencers did not run (transport starts, jumps) is read afresh; those
    // that ran on in the step before each slice are where they would be awake.
    if (!runsAhead_)
        trackSequencer_.requestResync();
    inClip_ = false;
    runsAhead_ = false;
    autoMonitor_.requestEvaluation();
    refreshProcessFunction(nullptr);
}

void TrackNode::refreshProcessFunction(engine::Processable* child)
{
    if (child)
        wake();
    TrackOrTrackGroupNode::refreshProcessFunction(child);
}

bool TrackNode::canIdle(const engine::BlockContext& context) const noexcept
{
    const std::int32_t frames = context.frames;
    // Tails: what the delays still hold comes out within their lengths.
    if (quietFrames_ <= tailFrames() || !prepared_)
        return false;
    // Inputs that could bring something without waking the track: armed, or a live input heard
    // (monitored; a change of monitoring comes as a message, which wakes the track) or waiting in
    // the selector's compensation delay. A source inside the graph reaches the track only through
    // its summation point or note destination: the selector runs nothing for it.
    if (armed_)
        return false;
    if ((audioInputLive_ || noteInputLive_) &&
        (autoMonitor_.output() || (source_ && source_->compensationDelay() > 0)))
        return false;
    if (inputSummation_ && !(summationNode_ && !summationNode_->hasOutput()))
        return false;
    if (noteDestination_) {
        const auto* destination = dynamic_cast<const NoteDestinationNode*>(noteDestination_.get());
        if (!destination || destination->sourceCount() > 0)
            return false;
    }
    // Sequencers: no clip playing from the lane (the step before each slice wakes the track for the
    // next one), nothing launched or waiting to be, no automation lane.
    if (laneWatch_.lane()) {
        if ((clipSequencer_.recordCount() > 0 && !canIdleInClip(context)) ||
            (context.isPlaying && clipDue(context, firstEventFrom(context.beatAtFrame(0)))))
            return false;
    } else if (timeline_ != nullptr) {
        return false;
    }
    const auto mode = trackSequencer_.mode();
    if ((mode != engine::TrackSequencerProcessor::arrangementMode &&
         mode != engine::TrackSequencerProcessor::stoppedMode) ||
        trackSequencer_.pendingAction() || pendingNotices() > 0)
        return false;
    // Automation lanes: no point due (the step before each slice follows the lanes between their
    // points while playing); stopped, none may play at all.
    if (automationLanes_.laneCount() > 0) {
        const double ahead = automationLanes_.beatsToNextPoint();
        if (context.isPlaying ? beatDue(context, context.beatAtFrame(0) + context.beatsInSlice + ahead)
                              : ahead != std::numeric_limits<double>::infinity())
            return false;
    }
    if (previewNotes_ && !previewNotes_->processFunction().isNone())
        return false;
    // What the outports show stays as it is: empty event lists and exact silence.
    auto* self = const_cast<TrackNode*>(this);
    for (const engine::Outport* events :
         {self->trackSequencer_.getOutport(0), self->laneSequencer_.getOutport(0),
          self->clipSequencer_.getOutport(0), self->chainMerge_.getOutport(0),
          self->outputNoteDelay_.getOutport(0), deviceChain_ ? deviceChain_->getOutport(1) : nullptr})
        if (holdsEvents(events))
            return false;
    return !holdsSound(self->addition_.getOutport(0), frames) && !holdsSound(self->getOutport(0), frames);
}

bool TrackNode::canIdleInClip(const engine::BlockContext& context) const noexcept
{
    // Only a note clip whose notes have all ended (none deferred across a loop seam) and whose
    // next note is not due; an audio clip plays elsewhere and keeps the track awake.
    const engine::NoteSequencerProcessor& notes = laneChain_->sequencer();
    if (!context.isPlaying || !notes.isPlaying() || notes.recordCount() > 0 || notes.editPending() ||
        clipSequencer_.playingClipChanged())
        return false;
    return !beatDue(context, context.beatAtFrame(0) + context.beatsInSlice + notes.beatsToNextStart());
}

const engine::Outport* TrackNode::getOutport(std::int32_t port)
{
    if (mixer_)
        return mixer_->getOutport(port);
    if (deviceChain_)
        return port == 0 ? deviceChain_->getOutport(0) : nullptr;
    return port == 0 ? addition_.getOutport(0) : nullptr;
}

engine::ProcessFunction TrackNode::getProcessFunction()
{
    return isChannelActive() && !idle_ ? engine::ProcessFunction::of<&TrackNode::process>(this)
                                       : engine::ProcessFunction{};
}

void TrackNode::prepare()
{
    if (prepared_)
        return;
    if (midiParameters_)
        midiParameters_->prepare();
    if (sourceMeter_)
        sourceMeter_->prepare();
    wireHeld();
    prepared_ = true;
    refreshProcessFunction(nullptr);
}

void TrackNode::connectTimeline()
{
    // A timeline without lanes leaves the sequencers without one: they play nothing.
    engine::SequencedTimeline* lane = nullptr;
    if (auto* trackTimeline = dynamic_cast<TrackTimelineNode*>(timeline_.get()))
        lane = trackTimeline->clipTimeline();
    laneSequencer_.setLaneTimeline(lane);
    clipSequencer_.setArrangementTimeline(lane);
    laneWatch_.watch(lane);
}

void TrackNode::LaneWatch::watch(engine::SequencedTimeline* lane) noexcept
{
    if (lane_) {
        for (engine::EventSequencerProcessor*& slot : lane_->sequencerSlots())
            if (slot == this)
                slot = nullptr;
    }
    lane_ = nullptr;
    if (!lane)
        return;
    for (engine::EventSequencerProcessor*& slot : lane->sequencerSlots()) {
        if (!slot) {
            slot = this;
            lane_ = lane;
            return;
        }
    }
}

void TrackNode::wireHeld()
{
    if (recorder_)
        recorder_->setRestMark(&restsWithRecorder_);
    summationNode_ = dynamic_cast<AudioDestinationNode*>(inputSummation_.get());
    chainNode_ = dynamic_cast<DeviceChainNode*>(deviceChain_.get());
    mixerNode_ = dynamic_cast<MixerModuleNode*>(mixer_.get());
    if (source_)
        source_->setOwner(this);
    for (ComponentNode* node : {inputSummation_.get(), noteDestination_.get(), midiParameters_.get(),
                                previewNotes_.get(), sourceMeter_.get(), noteObserver_.get()})
        if (node)
            node->attach(this);
    addition_.connectInport(1, inputSummation_ ? inputSummation_->getOutport(0) : nullptr);
    if (deviceChain_) {
        deviceChain_->connectInport(0, addition_.getOutport(0));
        deviceChain_->connectInport(2, clipSequencer_.getOutport(1));
        deviceChain_->connectInport(3, inputDelay_.getOutport(0));
        deviceChain_->attach(this);
    }
    if (mixer_) {
        mixer_->connectInport(0, deviceChain_ ? deviceChain_->getOutport(0) : addition_.getOutport(0));
        mixer_->attach(this);
    }
    if (noteObserver_)
        noteObserver_->connectInport(0, chainMerge_.getOutport(0));
    updateInputRouting();
    outputNoteDelay_.connectInport(0, deviceChain_ ? deviceChain_->getOutport(1) : nullptr);
    pointOutputSources();
    bindSoloAsCue();
}

namespace {

// Lets go of the held node (its model object keeps it) and holds `node` when it is a T.
template <class T> void takeHeld(std::unique_ptr<T>& held, EngineObjectNode* node) noexcept
{
    if (T* old = held.release())
        old->attach(nullptr);
    held.reset(dynamic_cast<T*>(node));
}

} // namespace

void TrackNode::replaceHeld(HeldNode slot, EngineObjectNode* node) noexcept
{
    using held = HeldNode;
    switch (slot) {
    case held::timeline:
        takeHeld(timeline_, node);
        connectTimeline();
        trackSequencer_.requestResync();
        break;
    case held::matrixSlots:
        takeHeld(slots_, node);
        break;
    case held::trackSource:
        takeHeld(source_, node);
        break;
    case held::inputSummationPoint:
        takeHeld(inputSummation_, node);
        break;
    case held::noteDestination:
        takeHeld(noteDestination_, node);
        break;
    case held::deviceChain:
        takeHeld(deviceChain_, node);
        break;
    case held::mixer:
        takeHeld(mixer_, node);
        break;
    case held::midiParameterContainer:
        takeHeld(midiParameters_, node);
        break;
    case held::previewNotePlayer:
        takeHeld(previewNotes_, node);
        break;
    case held::sourceVuMeter:
        takeHeld(sourceMeter_, node);
        break;
    case held::noteObserver:
        takeHeld(noteObserver_, node);
        break;
    case held::preFaderSource:
        takeHeld(preFaderSource_, node);
        break;
    case held::postFaderSource:
        takeHeld(postFaderSource_, node);
        break;
    case held::postFaderSourceWithDelay:
        takeHeld(postFaderSourceWithDelay_, node);
        break;
    case held::postFxNoteSource:
        takeHeld(postFxNoteSource_, node);
        break;
    case held::postFxNoteSourceWithDelay:
        takeHeld(postFxNoteSourceWithDelay_, node);
        break;
    case held::trackRecorder:
        if (recorder_)
            recorder_->setRestMark(nullptr);
        takeHeld(recorder_, node);
        break;
    default:
        return;
    }
    wireHeld();
}

// Without a chain the summed input stands for the chain's output, without a mixer the chain's
// output for the mixer's.
void TrackNode::pointOutputSources()
{
    const engine::Outport* preFader = deviceChain_ ? deviceChain_->getOutport(0) : addition_.getOutport(0);
    const engine::Outport* postFaderDelayed = mixer_ ? mixer_->getOutport(0) : preFader;
    const engine::Outport* postFader = mixer_ ? mixer_->getOutport(1) : preFader;
    if (preFaderSource_)
        preFaderSource_->setForwardedOutport(preFader);
    if (postFaderSource_)
        postFaderSource_->setForwardedOutport(postFader ? postFader : postFaderDelayed);
    if (postFaderSourceWithDelay_)
        postFaderSourceWithDelay_->setForwardedOutport(postFaderDelayed);
    if (postFxNoteSource_)
        postFxNoteSource_->setForwardedOutport(deviceChain_ ? deviceChain_->getOutport(1)
                                                            : chainMerge_.getOutport(0));
    if (postFxNoteSourceWithDelay_)
        postFxNoteSourceWithDelay_->setForwardedOutport(outputNoteDelay_.getOutport(0));
}

void TrackNode::selectedSourceChanged()
{
    wake();
    if (prepared_)
        updateInputRouting();
}

void TrackNode::updateInputRouting()
{
    engine::EngineNode* selected = source_ ? source_->source() : nullptr;
    const AudioSourceNode* audio = source_ ? source_->audioSource() : nullptr;
    const NoteSourceNode* notes = source_ ? source_->noteSource() : nullptr;
    audioInputLive_ = audio && audio->isExternalInput();
    noteInputLive_ = notes && notes->isExternalInput();
    lastSource_ = selected;

    autoMonitor_.setAudioInputLive(audioInputLive_);
    autoMonitor_.requestEvaluation();

    // Audio: the delayed sequenced audio, switched against the live input while it is live.
    if (audioInputLive_) {
        switcher_.connectInport(0, inputDelay_.getOutport(0));
        switcher_.connectInport(1, source_->selectedAudioOutport());
        switcher_.connectInport(2, autoMonitor_.getOutport(0));
        addition_.connectInport(0, switcher_.getOutport(0));
    } else {
        addition_.connectInport(0, inputDelay_.getOutport(0));
    }
    if (sourceMeter_)
        sourceMeter_->connectInport(0, audioInputLive_ ? source_->selectedAudioOutport() : nullptr);

    // Notes: live notes pass the mute while monitoring; then the merge of all note inputs.
    noteMute_.connectInport(0, noteInputLive_ ? source_->expandedNoteOutport() : nullptr);
    noteMute_.connectInport(1, autoMonitor_.getOutport(0));
    inputMerge_.connectInport(0, inputNoteDelay_.getOutport(0));
    inputMerge_.connectInport(1, noteMute_.getOutport(0));
    const engine::Outport* trackNotes = inputMerge_.getOutport(0);
    if (midiParameters_) {
        midiParameters_->connectInport(0, trackNotes);
        trackNotes = midiParameters_->getOutport(0);
    }
    chainMerge_.connectInport(0, trackNotes);
    chainMerge_.connectInport(1, previewNotes_ ? previewNotes_->getOutport(0) : nullptr);
    chainMerge_.connectInport(2, noteDestination_ ? noteDestination_->getOutport(0) : nullptr);
    if (deviceChain_)
        deviceChain_->connectInport(1, chainMerge_.getOutport(0));
}

std::span<ComponentNode* const> TrackNode::getDependencies()
{
    return plannedPrerequisites_;
}

namespace {

// A prerequisite list's insert and remove: false for what the list does not take (a node that is
// no component, a full list) or does not hold.
bool insertPrerequisite(std::vector<ComponentNode*>& list, EngineObjectNode* child, std::int64_t index)
{
    auto* track = dynamic_cast<ComponentNode*>(child);
    if (!track || list.size() >= TrackNode::prerequisiteRoom)
        return false;
    const auto at = std::clamp<std::int64_t>(index, 0, std::int64_t(list.size()));
    list.insert(list.begin() + at, track);
    return true;
}

bool removePrerequisite(std::vector<ComponentNode*>& list, EngineObjectNode* child)
{
    const auto found = std::find(list.begin(), list.end(), dynamic_cast<ComponentNode*>(child));
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

} // namespace

void TrackNode::planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (relation == core::line::track::relation::automationLanes &&
        dynamic_cast<AutomationLaneBinding*>(child)) {
        automationLanes_.planInsert();
        touchRoomsWanted_ = true; // a lane in write mode records its parameter every slice
        lanePlanned_ = true;
    }
    if (relation == core::line::track::relation::prerequisiteTracks)
        insertPrerequisite(plannedPrerequisites_, child, index);
    else
        ModuleNode::planChildInserted(relation, child, index);
}

void TrackNode::planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (relation == core::line::track::relation::automationLanes)
        automationLanes_.planRemove(std::int32_t(std::clamp<std::int64_t>(index, -1, INT32_MAX)));
    if (relation == core::line::track::relation::prerequisiteTracks)
        removePrerequisite(plannedPrerequisites_, child);
    else
        ModuleNode::planChildRemoved(relation, child, index);
}

void TrackNode::planRelationCleared(std::int32_t relation)
{
    if (relation == core::line::track::relation::automationLanes)
        automationLanes_.planClear();
    if (relation == core::line::track::relation::prerequisiteTracks)
        plannedPrerequisites_.clear();
    else
        ModuleNode::planRelationCleared(relation);
}

namespace {

// What planning reads of a track's message: a held node replaced, the arm or the monitor (the rest
// is left to the audio thread).
struct TrackPlan final : core::line::track::Messages
{
    enum class Read { nothing, held, arm, monitor };

    void onReplaceHeld(std::int32_t slot, EngineObjectNode* node) override
    {
        read = Read::held;
        heldSlot = slot;
        held = node;
    }
    void onArm(bool value) override
    {
        read = Read::arm;
        on = value;
    }
    void onMonitor(bool value) override
    {
        read = Read::monitor;
        on = value;
    }

    void onActive(bool) override {}
    void onAutoMonitor(bool) override {}
    void onConvertPitchBendToPitchExpressions(bool) override {}
    void onPitchBendRangeUp(std::int64_t) override {}
    void onPitchBendRangeDown(std::int64_t) override {}
    void onLaunchClip(engine::EngineNode*) override {}
    void onLaunchClipFromBeatTime(engine::EngineNode*, double, bool) override {}
    void onRecordIntoSlot(engine::EngineNode*) override {}
    void onStopTrack() override {}
    void onReturnToArrangement() override {}
    void onClearQueuedAction() override {}
    void onForgetLauncherClip(engine::EngineNode*) override {}
    void onForgetLauncherSlot(engine::EngineNode*) override {}
    void onCompensationLatency(std::int32_t, engine::OwnedObject*, engine::OwnedObject*) override {}
    void onInputDelay(std::int32_t, engine::OwnedObject*, engine::OwnedObject*) override {}
    void onNoteOutputDelay(std::int32_t, engine::OwnedObject*) override {}

    Read read = Read::nothing;
    std::int32_t heldSlot = 0;
    EngineObjectNode* held = nullptr;
    bool on = false;
};

} // namespace

bool TrackNode::planMessage(std::int32_t messageId, const engine::Arguments* arguments)
{
    TrackPlan plan;
    // Read only: the record applies unchanged later.
    core::line::track::dispatchMessage(plan, messageId, const_cast<engine::Arguments*>(arguments));
    if (plan.read == TrackPlan::Read::held) {
        const auto slot = HeldNode(plan.heldSlot);
        auto* node = plan.held;
        if (slot == HeldNode::timeline || slot == HeldNode::matrixSlots)
            heldReplanned_ = true; // the watch reads no further: the next commit brings the voices
        if (slot == HeldNode::deviceChain)
            plannedChain_ = dynamic_cast<DeviceChainNode*>(node);
        else if (slot == HeldNode::midiParameterContainer)
            plannedParameters_ = dynamic_cast<MidiParameterContainerNode*>(node);
        else if (slot == HeldNode::noteDestination)
            builtDestination_ = dynamic_cast<NoteDestinationNode*>(node);
        // The note rooms come now: what the new node brings is not read before it applies.
        if (slot == HeldNode::deviceChain || slot == HeldNode::midiParameterContainer ||
            slot == HeldNode::trackSource || slot == HeldNode::previewNotePlayer ||
            slot == HeldNode::noteDestination) {
            notePathReplanned_ = true;
            return true;
        }
        if (slot == HeldNode::trackRecorder) {
            plannedRecorder_ = dynamic_cast<TrackRecorderNode*>(node);
            return (plannedArm_ || touchRoomsWanted_) && plannedRecorder_;
        }
        return false;
    }
    if (plan.read == TrackPlan::Read::arm) {
        plannedArm_ = plan.on;
        touchRoomsWanted_ = touchRoomsWanted_ || plannedArm_;
        return plannedArm_;
    }
    // Live input monitored reaches the MIDI parameters, which record what it moves.
    if (plan.read == TrackPlan::Read::monitor && plan.on) {
        touchRoomsWanted_ = true;
        return true;
    }
    return false;
}

void TrackNode::prepareRoom(EngineCommandBatch& batch)
{
    TrackOrTrackGroupNode::prepareRoom(batch);
    if (auto room = automationLanes_.prepareRoom())
        batch.swapBefore(std::move(room));
    // Before the commands, so that the arm finds them in place.
    if (plannedArm_ && plannedRecorder_)
        if (auto rooms = plannedRecorder_->prepareArmedRooms())
            batch.swapBefore(std::move(rooms));
    if (touchRoomsWanted_ && plannedRecorder_)
        if (auto rooms = plannedRecorder_->prepareTouchRooms())
            batch.swapBefore(std::move(rooms));
    if (notesCanCome())
        takeNoteRooms(&batch);
}

void TrackNode::buildNoteRooms()
{
    takeNoteRooms(nullptr);
}

bool TrackNode::notesCanCome() const noexcept
{
    // Voices come with the first clip planned: its notes take the same path.
    if (!queue_ || noteRoomsMade_ || voicesMade_ || notePathReplanned_ || lanePlanned_)
        return true;
    const auto* chainPreview =
        plannedChain_ ? dynamic_cast<const PreviewNotePlayerNode*>(plannedChain_->previewNotes()) : nullptr;
    return (builtSource_ && builtSource_->expandedRoomPrepared()) ||
           (builtPreview_ && builtPreview_->roomPrepared()) ||
           (chainPreview && chainPreview->roomPrepared()) ||
           (builtDestination_ && builtDestination_->sourcePlanned());
}

void TrackNode::takeNoteRooms(EngineCommandBatch* batch)
{
    const auto take = [batch](std::unique_ptr<PreparedSwap> swap) {
        if (!swap)
            return;
        if (batch)
            batch->swapBefore(std::move(swap));
        else
            swap->swapIn();
    };
    if (!std::exchange(noteRoomsMade_, true)) {
        for (engine::NoteMergeProcessor* merge : {&inputMerge_, &chainMerge_})
            take(std::make_unique<EventRoomSwap>(merge->outputRoom(), engine::PortKind::note,
                                                 engine::NoteMergeProcessor::outputCapacity));
    }
    // Once each: a chain or container handed over later gets its own here.
    if (plannedParameters_)
        take(plannedParameters_->prepareOutputRoom());
    if (builtDestination_)
        take(builtDestination_->prepareOutputRoom());
    if (plannedChain_)
        take(plannedChain_->prepareNoteRoom());
}

namespace {

// The note lane's voices, swapped in ahead of the commands that bring the lane its first clip; the
// lane's empty place comes back with the batch.
class VoicesSwap final : public PreparedSwap
{
public:
    VoicesSwap(engine::NoteLaneSequencerChain& chain, std::unique_ptr<engine::NoteLaneVoices> voices)
        : chain_(chain), voices_(std::move(voices))
    {
    }
    void swapIn() noexcept override { voices_ = chain_.swapVoices(std::move(voices_)); }

private:
    engine::NoteLaneSequencerChain& chain_;
    std::unique_ptr<engine::NoteLaneVoices> voices_;
};

} // namespace

void TrackNode::watchForClips(bool clipNow)
{
    // Nothing is reachable yet: the timeline and the slots read what they hold now.
    plannedTimeline_ = dynamic_cast<TrackTimelineNode*>(timeline_.get());
    plannedSlots_ = slots_.get();
    if (slots_)
        slots_->adoptSlots();
    if (!queue_ || clipNow || clipsPlanned()) {
        laneChain_->swapVoices(laneChain_->makeVoices());
        touchRoomsWanted_ = true;
        if (recorder_)
            recorder_->buildTouchRooms();
        voicesMade_ = true;
    }
}

bool TrackNode::clipsPlanned() noexcept
{
    return heldReplanned_ || (plannedTimeline_ && plannedTimeline_->plansClips()) ||
           (plannedSlots_ && plannedSlots_->plannedClip());
}

bool TrackNode::prepareVoices(EngineCommandBatch& batch)
{
    if (!clipsPlanned())
        return false;
    batch.swapBefore(std::make_unique<VoicesSwap>(*laneChain_, laneChain_->makeVoices()));
    // A clip's notes reach the MIDI parameters, which record what they move.
    touchRoomsWanted_ = true;
    if (plannedRecorder_)
        if (auto rooms = plannedRecorder_->prepareTouchRooms())
            batch.swapBefore(std::move(rooms));
    return true;
}

void TrackNode::resetState()
{
    inputDelay_.reset();
    inputNoteDelay_.reset();
    outputNoteDelay_.reset();
    if (deviceChain_)
        deviceChain_->resetState();
    if (mixer_)
        mixer_->resetState();
}

void TrackNode::insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    wake();
    if (relation == core::line::track::relation::automationLanes) {
        if (auto* lane = dynamic_cast<AutomationLaneBinding*>(child)) {
            automationLanes_.insertLane(lane, std::int32_t(std::clamp<std::int64_t>(index, 0, INT32_MAX)));
            return;
        }
    } else if (relation == core::line::track::relation::prerequisiteTracks &&
               insertPrerequisite(prerequisites_, child, index)) {
        return;
    }
    ++unknownChildCommands_;
}

void TrackNode::removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    wake();
    if (relation == core::line::track::relation::automationLanes) {
        automationLanes_.removeLane(std::int32_t(std::clamp<std::int64_t>(index, -1, INT32_MAX)));
        return;
    }
    if (relation == core::line::track::relation::prerequisiteTracks &&
        removePrerequisite(prerequisites_, child))
        return;
    ++unknownChildCommands_;
}

void TrackNode::clearChildren(std::int32_t relation)
{
    wake();
    if (relation == core::line::track::relation::automationLanes)
        automationLanes_.clearLanes();
    else if (relation == core::line::track::relation::prerequisiteTracks)
        prerequisites_.clear();
    else
        ++unknownChildCommands_;
}

void TrackNode::setParentActive(bool active)
{
    wake();
    TrackOrTrackGroupNode::setParentActive(active);
    if (!prepared_) {
        refreshProcessFunction(nullptr);
        return;
    }
    updateInputRouting();
    noteMute_.releaseAtNextSlice();
    refreshProcessFunction(nullptr);
    trackSequencer_.requestResync();
    if (!isChannelActive())
        resetState();
}

void TrackNode::letGoOnRemoval() noexcept
{
    laneChain_->letNotesGo();
    trackSequencer_.letGoOfHeld();
    automationLanes_.letGoOfClip();
    if (timeline_)
        timeline_->removed();
    if (slots_)
        slots_->removed();
}

engine::OwnedObject* TrackNode::delayLineFor(std::int32_t delay)
{
    return new engine::Handover<engine::DelayLine>(delay > 0 ? engine::makeDelayLine(delay, 2) : nullptr);
}

engine::OwnedObject* TrackNode::noteQueueFor(std::int32_t delay)
{
    return new engine::Handover<engine::NoteDelayQueue>(delay > 0 ? std::make_unique<engine::NoteDelayQueue>()
                                                                  : nullptr);
}

namespace {

template <class T> std::unique_ptr<T>* handedOver(engine::OwnedObject* object) noexcept
{
    auto* handover = dynamic_cast<engine::Handover<T>*>(object);
    return handover ? &handover->object : nullptr;
}

} // namespace

void TrackNode::onLaunchClip(engine::EngineNode* clip)
{
    trackSequencer_.queueLaunchClip(asClip(clip));
}

void TrackNode::onLaunchClipFromBeatTime(engine::EngineNode* clip, double beatTime, bool quantize)
{
    trackSequencer_.queueLaunchClipFromBeatTime(asClip(clip), beatTime, quantize ? 1 : 0);
}

void TrackNode::onRecordIntoSlot(engine::EngineNode* slot)
{
    if (auto* launcherSlot = dynamic_cast<engine::LauncherSlot*>(slot))
        trackSequencer_.queueRecordIntoSlot(launcherSlot);
}

void TrackNode::onStopTrack()
{
    trackSequencer_.queueLaunchClip(nullptr);
}

void TrackNode::onReturnToArrangement()
{
    trackSequencer_.queueLaunchArrangement();
}

void TrackNode::onClearQueuedAction()
{
    trackSequencer_.cancelPendingAction();
}

void TrackNode::onForgetLauncherClip(engine::EngineNode* clip)
{
    if (engine::SequencedClip* sequenced = asClip(clip))
        trackSequencer_.clipRemoved(sequenced);
}

void TrackNode::onForgetLauncherSlot(engine::EngineNode* slot)
{
    if (auto* launcherSlot = dynamic_cast<engine::LauncherSlot*>(slot))
        trackSequencer_.slotRemoved(launcherSlot);
}

void TrackNode::onInputDelay(std::int32_t frames, engine::OwnedObject* line, engine::OwnedObject* queue)
{
    const std::int32_t delay = std::max(frames, 0);
    inputDelay_.setDelay(delay, handedOver<engine::DelayLine>(line));
    inputNoteDelay_.setDelay(delay, handedOver<engine::NoteDelayQueue>(queue));
}

// The device chain's input delay, with its lines as the input delay's.
void TrackNode::onCompensationLatency(std::int32_t frames, engine::OwnedObject* line,
                                      engine::OwnedObject* queue)
{
    compensationLatency_ = std::max(frames, 0);
    if (chainNode_)
        chainNode_->setInputDelay(compensationLatency_, handedOver<engine::DelayLine>(line),
                                  handedOver<engine::NoteDelayQueue>(queue));
}

void TrackNode::onNoteOutputDelay(std::int32_t frames, engine::OwnedObject* queue)
{
    outputNoteDelay_.setDelay(frames, handedOver<engine::NoteDelayQueue>(queue));
}

void TrackNode::onReplaceHeld(std::int32_t slot, EngineObjectNode* held)
{
    replaceHeld(HeldNode(slot), held);
}

void TrackNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    wake();
    core::line::track::dispatchMessage(*this, messageId, arguments);
}

void TrackNode::onActive(bool value)
{
    if (value != ownActive_) {
        ownActive_ = value;
        setParentActive(parentActive_);
    }
}

void TrackNode::onArm(bool value)
{
    armed_ = value;
    trackSequencer_.setTrackArmed(value);
    autoMonitor_.setArmed(value);
    if (autoMonitor_.isAutomatic())
        autoMonitor_.requestEvaluation();
}

void TrackNode::onMonitor(bool value)
{
    autoMonitor_.setExplicitValue(value);
}

void TrackNode::onAutoMonitor(bool value)
{
    autoMonitor_.setAutomatic(value);
    autoMonitor_.requestEvaluation();
}

void TrackNode::onConvertPitchBendToPitchExpressions(bool value)
{
    convertPitchBend_ = value;
    updateInputRouting();
}

void TrackNode::onPitchBendRangeUp(std::int64_t value)
{
    pitchBendUp_ = static_cast<std::int32_t>(value);
    updateInputRouting();
}

void TrackNode::onPitchBendRangeDown(std::int64_t value)
{
    pitchBendDown_ = static_cast<std::int32_t>(value);
    updateInputRouting();
}

bool TrackNode::hasInputAbove(const engine::AudioBuffer* buffer, std::int32_t frames) noexcept
{
    return anySampleAbove(buffer, frames, inputThreshold);
}

void TrackNode::runChild(ComponentNode* child, const engine::BlockContext& context)
{
    if (child)
        child->processFunction()(context);
}

void TrackNode::process(const engine::BlockContext& context)
{
    // The step before the slice ran them when a parameter the lanes moved there woke the track.
    if (!std::exchange(sequencedAhead_, false)) {
        runCached(trackSequencer_, context);
        runCached(laneSequencer_, context);
        runCached(clipSequencer_, context);
    }
    if (!std::exchange(automatedAhead_, false))
        runCached(automationLanes_, context);
    runChild(previewNotes_.get(), context);

    runCached(*laneChain_, context);
    runCached(inputDelay_, context);
    runCached(inputNoteDelay_, context);

    if (source_)
        source_->process(context);
    runCached(autoMonitor_, context);
    if (audioInputLive_)
        runCached(switcher_, context);

    runCached(noteMute_, context);
    runCached(inputMerge_, context);
    runChild(midiParameters_.get(), context);
    runChild(noteDestination_.get(), context);
    runCached(chainMerge_, context);
    runChild(noteObserver_.get(), context);
    // The input summation point: what other tracks and sends sum into this track's input.
    if (summationNode_)
        summationNode_->mixDown(context);
    else
        runChild(inputSummation_.get(), context);
    runCached(addition_, context);

    notesPresent_ = chainMerge_.output().count() > 0;
    audioPresent_ = hasInputAbove(engine::resolvedAudioBuffer(addition_.getOutport(0)), context.frames);

    bool chainRan = false;
    if (deviceChain_) {
        if (chainNode_)
            chainNode_->setInputActivity(audioPresent_, notesPresent_);
        chainRan = !deviceChain_->processFunction().isNone();
        runChild(deviceChain_.get(), context);
    }
    if (mixerNode_) {
        mixerNode_->setActive(audioPresent_ || chainRan);
        runChild(mixer_.get(), context);
    } else if (mixer_) {
        if (audioPresent_ || chainRan)
            mixer_->activate();
        else
            mixer_->deactivate();
        runChild(mixer_.get(), context);
    }
    runCached(outputNoteDelay_, context);
    if (audioInputLive_ && armed_)
        runChild(sourceMeter_.get(), context);
    flushEngineNotices(context);

    const bool mixerRuns = mixer_ && !mixer_->processFunction().isNone();
    // Notes the lane played count now, not when the input note delay lets them out.
    const bool notesPlayed = laneChain_->instrumentEvents().count() > 0;
    if (audioPresent_ || notesPresent_ || notesPlayed || chainRan || mixerRuns)
        quietFrames_ = 0;
    else
        quietFrames_ += context.frames;
}

void TrackNode::deliver(const Notice& notice) noexcept
{
    if (!queue_ || !actionTarget_)
        return;
    switch (notice.code) {
    case core::line::track::action::launchedOrStopped:
        core::line::track::postLaunchedOrStopped(*queue_, actionTarget_, notice.clip); // null: stopped
        return;
    case core::line::track::action::slotRecordStarted:
        core::line::track::postSlotRecordStarted(*queue_, actionTarget_);
        return;
    case core::line::track::action::returnedToArrangement:
        core::line::track::postReturnedToArrangement(*queue_, actionTarget_, false);
        return;
    default:
        return;
    }
}

void TrackNode::queueNotice(engine::EngineNode* clip, std::int32_t code) noexcept
{
    constexpr std::int32_t mask = noticeCapacity - 1;
    if (((noticeWrite_ + 1) & mask) == noticeRead_) {
        // Full: the oldest notice goes out now rather than being overwritten.
        deliver(notices_[std::size_t(noticeRead_)]);
        noticeRead_ = (noticeRead_ + 1) & mask;
    }
    notices_[std::size_t(noticeWrite_)] = {0, clip, code};
    noticeWrite_ = (noticeWrite_ + 1) & mask;
}

void TrackNode::queueLaunchedOnEngine(engine::SequencedClip* clip)
{
    queueNotice(clip ? clip->node() : nullptr, core::line::track::action::launchedOrStopped);
}

void TrackNode::queueSlotRecordOnEngine(engine::LauncherSlot*)
{
    queueNotice(nullptr, core::line::track::action::slotRecordStarted);
}

void TrackNode::queueReturnToArrangementOnEngine()
{
    queueNotice(nullptr, core::line::track::action::returnedToArrangement);
}

void TrackNode::flushEngineNotices(const engine::BlockContext& context) noexcept
{
    constexpr std::int32_t mask = noticeCapacity - 1;
    // In 64 bits: the delay is the application's number, and a notice waiting under a huge one
    // keeps its time at the lowest int32 rather than wrapping round.
    const std::int64_t due = std::int64_t(context.frames) - context.processingDelay;
    while (noticeRead_ != noticeWrite_ && notices_[std::size_t(noticeRead_)].time / 256 < due) {
        deliver(notices_[std::size_t(noticeRead_)]);
        noticeRead_ = (noticeRead_ + 1) & mask;
    }
    const std::int64_t elapsed = std::int64_t(context.frames) * 256;
    for (std::int32_t i = noticeRead_; i != noticeWrite_; i = (i + 1) & mask) {
        std::int32_t& time = notices_[std::size_t(i)].time;
        time = std::int32_t(std::max<std::int64_t>(time - elapsed, INT32_MIN));
    }
}

std::uint32_t TrackNode::nextRandom() noexcept
{
    // xorshift32: the track's own sequence, seedable, nothing shared between tracks or engines.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

engine::SequencedClip* TrackNode::nextLauncherClip(engine::SequencedClip* current)
{
    return slots_ ? slots_->nextClip(current) : nullptr;
}

engine::SequencedClip* TrackNode::previousLauncherClip(engine::SequencedClip* current)
{
    return slots_ ? slots_->previousClip(current) : nullptr;
}

engine::SequencedClip* TrackNode::randomLauncherClip(engine::SequencedClip*)
{
    return slots_ ? slots_->clipAmong(nextRandom(), nullptr) : nullptr;
}

engine::SequencedClip* TrackNode::randomOtherLauncherClip(engine::SequencedClip* current)
{
    return slots_ ? slots_->clipAmong(nextRandom(), current) : nullptr;
}

engine::SequencedClip* TrackNode::nextLauncherClipWrapping(engine::SequencedClip* current)
{
    return slots_ ? slots_->nextClipWrapping(current) : nullptr;
}

engine::SequencedClip* TrackNode::firstLauncherClip()
{
    return slots_ ? slots_->firstClip() : nullptr;
}

engine::SequencedClip* TrackNode::lastLauncherClip()
{
    return slots_ ? slots_->lastClip() : nullptr;
}

engine::LauncherSlot* TrackNode::emptySlotAfter(engine::LauncherSlot* slot)
{
    return slots_ ? slots_->emptySlotAfter(dynamic_cast<MatrixSlotNode*>(slot)) : nullptr;
}

std::int32_t TrackNode::documentLaunchQuantization()
{
    return documentNode_ ? documentNode_->launchQuantization() : 0;
}

std::int32_t TrackNode::postRecordingAction()
{
    return documentNode_ ? documentNode_->postRecordingAction() : 0;
}

double TrackNode::postRecordingActionTime()
{
    return documentNode_ ? documentNode_->postRecordingActionTime() : 0;
}

void TrackNode::setDocumentNode(KavelDocumentNode* documentNode)
{
    documentNode_ = documentNode;
    bindSoloAsCue();
}

void TrackNode::bindSoloAsCue()
{
    if (auto* mixer = dynamic_cast<TrackMixerModuleNode*>(mixerNode_)) {
        engine::BoolAttributeProcessor* cue = documentNode_ ? documentNode_->soloAsCueProcessor() : nullptr;
        mixer->bindSoloAsCue(cue ? cue->getOutport(0) : nullptr);
    }
}

const engine::Outport* TrackNode::trackMuteSource()
{
    return mixerNode_ ? mixerNode_->muteSource() : nullptr;
}

AutomationRecorder* TrackNode::automationRecorder() noexcept
{
    return recorder_.get();
}

} // namespace kvl::mirror
