/*
 * Keeps a model track and its audio engine node in step. Creation gathers the nodes of the track's
 * parts into one setup record, builds the track node from it, hangs lanes and prerequisite tracks
 * beneath it and then connects the value atoms below to the node's recorder. After that, the
 * setters store in the model first and post a message carrying whatever the node needs ready-made.
 * Reports from the engine arrive at handleEngineAction and change the model. The removal hooks
 * tell the recorder about strong members before the base class lets go of them.
 */
#include "kavel_core/Track.h"
#include "kavel_core/DelayBounds.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/ClipEvent.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainMixerModule.h"
#include "kavel_core/LaunchClipFromBeatTimeQueuedMatrixAction.h"
#include "kavel_core/LaunchClipQuantizedQueuedMatrixAction.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/MatrixSlot.h"
#include "kavel_core/MatrixTrackSlots.h"
#include "kavel_core/MidiParameterContainer.h"
#include "kavel_core/NodeFormat.h"
#include "kavel_core/NoteClipEvent.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/NoteObserverAtom.h"
#include "kavel_core/PermanentAutomationLane.h"
#include "kavel_core/PreviewNotePlayer.h"
#include "kavel_core/RecordIntoSlotQueuedMatrixAction.h"
#include "kavel_core/SourceSelector.h"
#include "kavel_core/StopTrackQueuedMatrixAction.h"
#include "kavel_core/TrackAudioDestination.h"
#include "kavel_core/TrackAudioSourceWithCompensationDelay.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/TrackNoteDestination.h"
#include "kavel_core/TrackNoteSource.h"
#include "kavel_core/TrackNoteSourceWithCompensationDelay.h"
#include "kavel_core/TrackPostFaderAudioSource.h"
#include "kavel_core/TrackPreFaderAudioSource.h"
#include "kavel_core/TrackRecorder.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/ValueAtom.h"
#include "kavel_core/VuMeterAtom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/sequencing/SequencedEvent.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/recording/TrackRecorderNode.h"
#include "engine/mirror/routing/SelectorNodes.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "engine/mirror/tracks/MatrixTrackSlotsNode.h"
#include "engine/mirror/tracks/TrackNode.h"

#include "olvest/core/relationships/Relationship.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

#include "base/core/ThreadHeap.h"

#include <algorithm>
#include <vector>

namespace kvl::core {

namespace {

// A held one-to-one target replaced, after the generated setter: the track's node swaps in the
// node of `target` (made and prepared here when missing; null for none) as its held node `slot`
// (see postHeldTargetReplaced).
void replaceHeldTarget(Track& track, mirror::TrackNode::HeldNode slot, EngineObject* target)
{
    // While the track does not post, no node is made for the target either; a track node created
    // later finds the target through the getters in createEngineNode.
    if (postsToNode(track))
        line::track::postReplaceHeld(track, static_cast<std::int32_t>(slot),
                                     target ? nodeForInsert(*target) : nullptr);
}

} // namespace

// The parts' nodes are made first and the track's node last, because its constructor takes them
// all from the setup. Only the lanes and prerequisite tracks come after it, since they are
// attached to the finished node.
mirror::EngineObjectNode* Track::createEngineNode()
{
    // A document's tracks are built one after another, megabytes each: the thread's allocations may
    // have moved on to a fresh heap since the last track.
    base::core::offerHugePagesToThreadHeap();
    // With automatic monitoring the track monitors while armed, from the start.
    if (getAutoMonitor() && getMonitor() != getArm())
        setMonitor(getArm());

    mirror::TrackNodeSetup setup;
    setup.active = getActive();
    if (TrackTimeline* timeline = getTimeline())
        setup.timeline = timeline->getEngineNode();
    if (MatrixTrackSlots* slots = getMatrixSlots())
        setup.slots = static_cast<mirror::MatrixTrackSlotsNode*>(slots->getEngineNode());
    if (SourceSelector* source = getTrackSource())
        setup.source = static_cast<mirror::SourceSelectorNode*>(source->getEngineNode());
    if (TrackAudioDestination* summation = getInputSummationPoint())
        setup.inputSummationPoint = static_cast<mirror::ComponentNode*>(summation->getEngineNode());
    // The signal path: the track node holds these nodes from now on.
    const auto componentNode = [](EngineObject* related) {
        // A part that is missing and a part whose node is of another class both give null.
        return related ? dynamic_cast<mirror::ComponentNode*>(related->getEngineNode()) : nullptr;
    };
    setup.noteDestination = componentNode(getNoteDestination());
    setup.deviceChain = componentNode(getDeviceChain());
    setup.mixer = componentNode(getMixer());
    setup.midiParameters = componentNode(getMidiParameterContainer());
    setup.previewNotes = componentNode(getPreviewNotePlayer());
    setup.sourceMeter = componentNode(getSourceVuMeter());
    setup.noteObserver = componentNode(getNoteObserver());
    setup.compensationLatency = getCompensationLatencyInSamples();
    takeOutputSources(setup);
    setup.arm = getArm();
    setup.monitor = getMonitor();
    setup.autoMonitor = getAutoMonitor();
    setup.arrangementActive = getIsArrangementActive();
    // nodeForInsert makes the clip's node when it has none yet. An active clip that is not a note
    // clip leaves the field at its default.
    if (auto* clip = dynamic_cast<NoteClipEvent*>(getActiveMatrixClip()))
        setup.activeClip = dynamic_cast<engine::SequencedClip*>(nodeForInsert(*clip));
    setup.inputDelay = getDelayAtInputRelativeToSequencer();
    setup.noteOutputDelay = getNoteOutputCompensationDelay();
    setup.convertPitchBend = getConvertPitchBendToPitchExpressions();
    setup.pitchBendRangeUp = getPitchBendRangeUp();
    setup.pitchBendRangeDown = getPitchBendRangeDown();
    // Without an engine context, queue and format keep the defaults of the setup record.
    if (mirror::EngineContext* context = engineContext()) {
        setup.queue = context->queue();
        setup.format = context->format();
    }
    setup.actionTarget = this;
    // Random follow actions: each track its own sequence, the same in every run of the document.
    setup.seed = (static_cast<std::uint32_t>(getObjectId()) + 1u) * 0x9e3779b9u;
    // Fetched before the lanes are attached, because the touch lists below are built through this
    // pointer; it stays unset when the track has no recorder.
    if (TrackRecorder* recorder = getTrackRecorder())
        setup.recorder = dynamic_cast<mirror::TrackRecorderNode*>(recorder->getEngineNode());
    auto* node = new mirror::TrackNode(this, setup);
    // The lanes made after the parameters' nodes, so that each finds its parameter's.
    createChildNodesFrom(*node, line::track::relation::automationLanes, automationLanesCount(),
                         [this](std::int32_t i) { return automationLaneAt(i); });
    // A track with lanes can be touched from the start: its recorder's touch lists are made here,
    // where nothing is reachable yet, instead of with a later batch.
    if (automationLanesCount() > 0 && setup.recorder)
        setup.recorder->buildTouchRooms();
    // Likewise the note rooms: a lane may make the MIDI parameters send.
    if (automationLanesCount() > 0)
        node->buildNoteRooms();
    // The tracks that must run first (those sending to this one), as a read document lists them.
    createChildNodesFrom(*node, line::track::relation::prerequisiteTracks, prerequisiteTracksCount(),
                         [this](std::int32_t i) { return prerequisiteTrackAt(i); });
    return node;
}

// Atoms whose nodes were made while createEngineNode was still collecting parts could not know the
// track's recorder, as the track node did not exist yet. This walk hands it to them afterwards.
void Track::engineNodeCreated(mirror::EngineObjectNode* node)
{
    TrackBase::engineNodeCreated(node);
    // The cast goes from the general node to its recording side. A node without that side, or one
    // that has no recorder, ends the method before any walk.
    auto* host = dynamic_cast<mirror::AutomationRecorderHost*>(node);
    mirror::AutomationRecorder* recorder = host ? host->automationRecorder() : nullptr;
    if (!recorder)
        return;
    // The clips and their notes hold no parameters: the walk leaves the timeline and the slots out.
    std::vector<olvest::core::ModelObject*> pending;
    getChildren(pending);
    // Compared with the track's direct children only, before the walk goes deeper, so whole
    // subtrees are cut off at their root. If the track has no timeline or slots, null entries
    // match as well, which the loop would skip anyway.
    std::erase_if(pending, [this](const olvest::core::ModelObject* child) {
        return child == getTimeline() || child == getMatrixSlots();
    });
    // An explicit stack instead of recursion; it relies on getChildren appending to the vector.
    // With children A and B, where B holds C, the visits are B, C, A.
    while (!pending.empty()) {
        olvest::core::ModelObject* object = pending.back();
        pending.pop_back();
        if (!object)
            continue;
        if (auto* atom = dynamic_cast<ValueAtom*>(object))
            atom->trackNodeCreated(recorder);
        // Also for an atom, so that atoms nested below other atoms are reached.
        object->getChildren(pending);
    }
}

// Each field becomes null when the source is missing or its node cannot be selected as audio or as
// notes, whichever the field asks for.
void Track::takeOutputSources(mirror::TrackNodeSetup& setup)
{
    const auto audio = [](EngineObject* source) {
        return source ? dynamic_cast<mirror::SelectableAudioSourceNode*>(source->getEngineNode()) : nullptr;
    };
    const auto notes = [](EngineObject* source) {
        return source ? dynamic_cast<mirror::SelectableNoteSourceNode*>(source->getEngineNode()) : nullptr;
    };
    setup.preFaderSource = audio(getPreFaderSource());
    setup.postFaderSource = audio(getPostFaderSource());
    setup.postFaderSourceWithDelay = audio(getPostFaderSourceWithDelay());
    setup.postFxNoteSource = notes(getPostFxNoteSource());
    setup.postFxNoteSourceWithDelay = notes(getPostFxNoteSourceWithDelay());
}

// Searches the launcher slots first and the timeline second, and returns the first match.
ClipEvent* Track::launcherClipOfNode(const engine::EngineNode* node) const
{
    // Needed for more than speed: a clip whose node was never made also reports null, so a null
    // `node` would match the first such clip.
    if (!node)
        return nullptr;
    // Compared by address only: a clip deleted since the notice was queued is simply not found.
    const auto ofNode = [node](TemporalEvent* event) {
        // The cast also takes care of empty slots, since casting null gives null.
        // engineNodeIfCreated keeps the search from making nodes for the clips it passes.
        auto* clip = dynamic_cast<ClipEvent*>(event);
        return clip && clip->engineNodeIfCreated() == node ? clip : nullptr;
    };
    if (MatrixTrackSlots* slots = getMatrixSlots()) {
        for (std::int32_t i = 0; i < slots->slotsCount(); ++i) {
            MatrixSlot* slot = slots->slotAt(i);
            if (ClipEvent* clip = slot ? ofNode(slot->getClip()) : nullptr)
                return clip;
        }
    }
    // The clips of the track's own timeline.
    TrackTimeline* timeline = getTimeline();
    if (NoteClipEventTimeline* clips = timeline ? timeline->getClipTimeline() : nullptr) {
        for (std::int32_t i = 0; i < clips->eventsCount(); ++i) {
            if (ClipEvent* clip = ofNode(clips->eventAt(i)))
                return clip;
        }
    }
    return nullptr;
}

// The stop has to be caught before the dispatch, which drops an action whose arguments do not fit,
// and a launch without a node would be one.
void Track::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    // A launch report without a clip's node is a stop.
    if (code == line::track::action::launchedOrStopped && !line::holds<engine::EngineNode*>(arguments, 0))
        stoppedOnEngine();
    else
        line::track::dispatchAction(*this, code, arguments);
}

// A node that no longer belongs to any clip of the track changes nothing: the report is neither a
// launch nor a stop.
void Track::onLaunchedOrStopped(engine::EngineNode* clip)
{
    if (!clip)
        stoppedOnEngine();
    else if (ClipEvent* launched = launcherClipOfNode(clip))
        launchedOnEngine(launched);
}

void Track::onSlotRecordStarted()
{
    slotRecordOnEngine();
}

// The flag in the report is not used; its arrival alone returns the track to the arrangement.
void Track::onReturnedToArrangement(bool)
{
    returnToArrangementOnEngine();
}

// Goes through the model's setter, so the model's monitor state follows what the node reports.
void Track::onMonitorChanged(bool on)
{
    setMonitor(on);
}

// Called while the clip still exists, so its node can be named. A clip without a node does not get
// one just to be forgotten.
void Track::aboutToRemoveLauncherClip(NoteClipEvent* clip)
{
    line::track::postForgetLauncherClip(*this, clip ? clip->engineNodeIfCreated() : nullptr);
}

// Without a node the value is only stored, and createEngineNode reads it later. With one, the
// number travels with storage built from the same stored value. The posted number has a floor of
// zero: a stored 512 goes out as 512, a stored -64 would go out as 0.
void Track::applyCompensationLatencyInSamples(std::int32_t value)
{
    checkDelayFrames(*this, "compensation_latency_in_samples", value);
    // The device chain's input delay: its lines are made here, on the model thread.
    olvest::core::storeIfChanged(compensationLatencyInSamples_, value);
    // Tested apart from the store, so an unchanged value is posted again with fresh lines.
    if (engineNodeIfCreated())
        line::track::postCompensationLatency(*this, std::max(compensationLatencyInSamples_, 0),
                                             mirror::TrackNode::delayLineFor(compensationLatencyInSamples_),
                                             mirror::TrackNode::noteQueueFor(compensationLatencyInSamples_));
}

// Follows the same steps as the compensation latency: check, store, then post if there is a node.
// An audio delay line and a note queue are both built from the one value, because the track's
// input can carry either.
void Track::applyDelayAtInputRelativeToSequencer(std::int32_t value)
{
    checkDelayFrames(*this, "delay_at_input_relative_to_sequencer", value);
    // The delay line is made here, on the model thread; the node takes it over.
    olvest::core::storeIfChanged(delayAtInputRelativeToSequencer_, value);
    if (engineNodeIfCreated())
        line::track::postInputDelay(*this, std::max(delayAtInputRelativeToSequencer_, 0),
                                    mirror::TrackNode::delayLineFor(delayAtInputRelativeToSequencer_),
                                    mirror::TrackNode::noteQueueFor(delayAtInputRelativeToSequencer_));
}

// Only a note queue goes along here, with no audio line, as this delay concerns notes alone.
void Track::applyNoteOutputCompensationDelay(std::int32_t value)
{
    checkDelayFrames(*this, "note_output_compensation_delay", value);
    // The note queue is made here, on the model thread; the node takes it over.
    olvest::core::storeIfChanged(noteOutputCompensationDelay_, value);
    if (engineNodeIfCreated())
        line::track::postNoteOutputDelay(*this, std::max(noteOutputCompensationDelay_, 0),
                                         mirror::TrackNode::noteQueueFor(noteOutputCompensationDelay_));
}

// False is stored without a message; only true has the node go back to the arrangement.
void Track::applyIsArrangementActive(bool value)
{
    TrackBase::applyIsArrangementActive(value);
    if (value)
        line::track::postReturnToArrangement(*this);
}

// The action object stays in the model. It is translated here into one message by its class, with
// the node and values the engine needs, so each call posts exactly one message once the track has
// a node.
void Track::setQueuedMatrixAction(QueuedMatrixAction* target)
{
    TrackBase::setQueuedMatrixAction(target);
    if (!engineNodeIfCreated())
        return;
    const auto nodeFor = [](EngineObject& object) { return nodeForInsert(object); };
    // Both the class and the clip are required. A quantized launch whose clip is null fails here,
    // matches none of the later branches and ends in the clear at the bottom.
    if (auto* launch = dynamic_cast<LaunchClipQuantizedQueuedMatrixAction*>(target);
        launch && launch->getClip()) {
        line::track::postLaunchClip(*this, nodeFor(*launch->getClip()));
    } else if (auto* fromBeat = dynamic_cast<LaunchClipFromBeatTimeQueuedMatrixAction*>(target);
               fromBeat && fromBeat->getClip()) {
        // Beat time and quantize flag are read from the action now, on the model thread, and
        // travel inside the message.
        line::track::postLaunchClipFromBeatTime(*this, nodeFor(*fromBeat->getClip()), fromBeat->getBeatTime(),
                                                fromBeat->getShouldQuantize());
    } else if (auto* record = dynamic_cast<RecordIntoSlotQueuedMatrixAction*>(target);
               record && record->getSlot()) {
        line::track::postRecordIntoSlot(*this, nodeFor(*record->getSlot()));
    } else if (dynamic_cast<StopTrackQueuedMatrixAction*>(target)) {
        line::track::postStopTrack(*this);
    } else {
        // A null target arrives here too, because every cast of null fails; setting no action
        // therefore cancels the one the node has queued.
        line::track::postClearQueuedAction(*this);
    }
}

// A chain that already has a node skips the preparation, and so does a null target; both still go
// through the swap at the end.
void Track::setDeviceChain(DeviceChain* target)
{
    TrackBase::setDeviceChain(target);
    // A chain new to the engine gets its input delay lines and its select's switcher here, before
    // it is reachable: the track node wires it on the audio thread.
    if (target && !target->engineNodeIfCreated() && postsToNode(*this)) {
        // This call makes the node, so the preparation must come before replaceHeldTarget posts
        // it. The delay is the track's own compensation latency.
        if (auto* chain = dynamic_cast<mirror::DeviceChainNode*>(nodeForInsert(*target))) {
            chain->initInputDelay(getCompensationLatencyInSamples());
            chain->prepareSelect();
        }
    }
    replaceHeldTarget(*this, mirror::TrackNode::HeldNode::deviceChain, target);
}

// Besides the swap, every chain mixer below the track has to be bound again, because it follows
// the mute of the track's mixer. The base setter runs first so that the track already names the
// new mixer by then.
void Track::setMixer(TrackMixerModule* target)
{
    TrackBase::setMixer(target);
    replaceHeldTarget(*this, mirror::TrackNode::HeldNode::mixer, target);
    if (!postsToNode(*this))
        return;
    std::vector<olvest::core::ModelObject*> pending;
    // Unlike the walk in engineNodeCreated, this one leaves no child out.
    getChildren(pending);
    while (!pending.empty()) {
        olvest::core::ModelObject* object = pending.back();
        pending.pop_back();
        if (!object)
            continue;
        if (auto* chainMixer = dynamic_cast<DeviceChainMixerModule*>(object))
            chainMixer->bindToTrack(this);
        // Goes on below a chain mixer's siblings and devices, so chains nested inside other chains
        // are bound as well.
        object->getChildren(pending);
    }
}

// A plain swap, as in the four setters that follow: the target is stored in the model and then
// handed to its own slot of the node, with nothing to prepare or bind.
void Track::setInputSummationPoint(TrackAudioDestination* target)
{
    TrackBase::setInputSummationPoint(target);
    replaceHeldTarget(*this, mirror::TrackNode::HeldNode::inputSummationPoint, target);
}

void Track::setNoteDestination(TrackNoteDestination* target)
{
    TrackBase::setNoteDestination(target);
    replaceHeldTarget(*this, mirror::TrackNode::HeldNode::noteDestination, target);
}

void Track::setPreviewNotePlayer(PreviewNotePlayer* target)
{
    TrackBase::setPreviewNotePlayer(target);
    replaceHeldTarget(*this, mirror::TrackNode::HeldNode::previewNotePlayer, target);
}

void Track::setNoteObserver(NoteObserverAtom* target)
{
    TrackBase::setNoteObserver(target);
    replaceHeldTarget(*this, mirror::TrackNode::HeldNode::noteObserver, target);
}

void Track::setSourceVuMeter(VuMeterAtom* target)
{
    TrackBase::setSourceVuMeter(target);
    replaceHeldTarget(*this, mirror::TrackNode::HeldNode::sourceVuMeter, target);
}

// The lane enters the model list before the message, so `index` means the same place on both
// sides. nodeForInsert makes the lane's node as part of the condition; if it yields none, nothing
// is posted.
void Track::insertAutomationLane(PermanentAutomationLane* item, std::int32_t index)
{
    TrackBase::insertAutomationLane(item, index);
    if (item && postsToNode(*this) && nodeForInsert(*item))
        postChildInserted(line::track::relation::automationLanes, item, index);
}

// The reverse order of the insertion: itemToRemove looks the lane up in the list, and with
// `deleted` set the lane may be gone once the base class returns.
void Track::removeAutomationLane(PermanentAutomationLane* item, std::int32_t index, bool deleted)
{
    postChildRemoved(line::track::relation::automationLanes,
                     itemToRemove(automationLanesCount(), index, item,
                                  [this](std::int32_t i) { return automationLaneAt(i); }),
                     index);
    TrackBase::removeAutomationLane(item, index, deleted);
}

// Posted before the base class empties the list, in the same order as a single removal.
void Track::clearAutomationLanes()
{
    postRelationCleared(line::track::relation::automationLanes);
    TrackBase::clearAutomationLanes();
}

void Track::insertPrerequisiteTrack(Track* item, std::int32_t index)
{
    TrackBase::insertPrerequisiteTrack(item, index);
    // The listed track's node belongs to its group; this node only refers to it.
    if (item && postsToNode(*this) && nodeForInsert(*item))
        postChildInserted(line::track::relation::prerequisiteTracks, item, index);
}

// Posts first for the same reason as with the lanes: the list must still hold the track when
// itemToRemove looks for it.
void Track::removePrerequisiteTrack(Track* item, std::int32_t index, bool deleted)
{
    postChildRemoved(line::track::relation::prerequisiteTracks,
                     itemToRemove(prerequisiteTracksCount(), index, item,
                                  [this](std::int32_t i) { return prerequisiteTrackAt(i); }),
                     index);
    TrackBase::removePrerequisiteTrack(item, index, deleted);
}

void Track::clearPrerequisiteTracks()
{
    postRelationCleared(line::track::relation::prerequisiteTracks);
    TrackBase::clearPrerequisiteTracks();
}

// Does nothing without a recorder or without an object. Callers must come here before the base
// class acts, while the object is still alive.
void Track::tellRecorderDeleted(olvest::core::ModelObject* object)
{
    if (TrackRecorder* recorder = getTrackRecorder(); recorder && object)
        recorder->onObjectDeleted(object);
}

// The old target is read from the relationship before the base class replaces it.
void Track::fireOneToOneChanged(olvest::core::Relationship* relationship,
                                olvest::core::ModelObject* newTarget, bool deleteOld)
{
    // Only a strong relationship owns its target; replacing a weak one, or replacing without
    // deletion, leaves the recorder's references valid.
    if (deleteOld && relationship->getDefinition()->isStrong()) {
        std::vector<olvest::core::ModelObject*> targets = relationship->currentTargets();
        // Setting the same target again deletes nothing, so it is not reported.
        if (!targets.empty() && targets.front() != newTarget)
            tellRecorderDeleted(targets.front());
    }
    TrackBase::fireOneToOneChanged(relationship, newTarget, deleteOld);
}

// An item taken out without deletion, as when it is moved elsewhere, lives on and is not reported.
void Track::fireItemRemoved(olvest::core::Relationship* relationship, olvest::core::ModelObject* item,
                            std::int32_t index, bool deleteItem)
{
    if (deleteItem && relationship->getDefinition()->isStrong())
        tellRecorderDeleted(item);
    TrackBase::fireItemRemoved(relationship, item, index, deleteItem);
}

// There is no deletion flag here, so every member of a strong relationship is reported, and this
// must happen before the base class clears the list.
void Track::fireAllItemsRemoved(olvest::core::Relationship* relationship)
{
    if (relationship->getDefinition()->isStrong()) {
        for (olvest::core::ModelObject* item : relationship->currentTargets())
            tellRecorderDeleted(item);
    }
    TrackBase::fireAllItemsRemoved(relationship);
}

} // namespace kvl::core
