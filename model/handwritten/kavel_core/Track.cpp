#include "kavel_core/Track.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/ClipEvent.h"
#include "kavel_core/LaunchClipFromBeatTimeQueuedMatrixAction.h"
#include "kavel_core/LaunchClipQuantizedQueuedMatrixAction.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/MatrixSlot.h"
#include "kavel_core/NoteClipEvent.h"
#include "kavel_core/PermanentAutomationLane.h"
#include "kavel_core/RecordIntoSlotQueuedMatrixAction.h"
#include "kavel_core/StopTrackQueuedMatrixAction.h"
#include "kavel_core/TrackRecorder.h"
#include "kavel_core/TrackTimeline.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/tracks/TrackNode.h"

#include "olvest/core/relationships/Relationship.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

namespace kvl::core {

using engine::Arguments;

EngineObjectNode* Track::createEngineNode()
{
    TrackTimeline* timeline = getTimeline();
    return new TrackNode(this, getActive(), timeline ? timeline->getEngineNode() : nullptr);
}

void Track::aboutToRemoveLauncherClip(NoteClipEvent* clip)
{
    postAttributeChange(removeLauncherClipMessage,
                        Arguments::withNodeRef(clip ? clip->engineNodeIfCreated() : nullptr));
}

void Track::handleEngineAction(std::int32_t code, Arguments* arguments)
{
    const std::int32_t count = arguments ? arguments->count() : 0;
    switch (code) {
    case launchedAction:
        if (ClipEvent* clip = count > 0 ? objectAt<ClipEvent>(*arguments, 0) : nullptr)
            launchedOnEngine(clip);
        else
            stoppedOnEngine();
        break;
    case slotRecordAction:
        slotRecordOnEngine();
        break;
    case returnToArrangementAction:
        returnToArrangementOnEngine();
        break;
    case monitorAction:
        if (count > 0 && arguments->tag(0) == Arguments::Tag::boolean)
            setMonitor(arguments->boolAt(0));
        break;
    default:
        break;
    }
}

void Track::applyActive(bool value)
{
    storeAndPostAlways(activeMessage, active_, value);
}

void Track::applyCompensationLatencyInSamples(std::int32_t value)
{
    storeAndPostAlways(compensationLatencyMessage, compensationLatencyInSamples_, value);
}

void Track::applyConvertPitchBendToPitchExpressions(bool value)
{
    storeAndPostAlways(convertPitchBendMessage, convertPitchBendToPitchExpressions_, value);
}

void Track::applyPitchBendRangeUp(std::int32_t value)
{
    storeAndPostAlways(pitchBendUpMessage, pitchBendRangeUp_, value);
}

void Track::applyPitchBendRangeDown(std::int32_t value)
{
    storeAndPostAlways(pitchBendDownMessage, pitchBendRangeDown_, value);
}

void Track::applyDelayAtInputRelativeToSequencer(std::int32_t value)
{
    storeAndPostAlways(inputDelayMessage, delayAtInputRelativeToSequencer_, value);
}

void Track::applyNoteOutputCompensationDelay(std::int32_t value)
{
    storeAndPostAlways(noteOutputDelayMessage, noteOutputCompensationDelay_, value);
}

void Track::applyIsArrangementActive(bool value)
{
    TrackBase::applyIsArrangementActive(value);
    if (value)
        postAttributeChange(arrangementActiveMessage, new Arguments);
}

void Track::setQueuedMatrixAction(QueuedMatrixAction* target)
{
    TrackBase::setQueuedMatrixAction(target);
    if (!engineNodeIfCreated())
        return;
    const auto nodeFor = [](EngineObject& object) { return nodeForInsert(object); };
    if (auto* launch = dynamic_cast<LaunchClipQuantizedQueuedMatrixAction*>(target);
        launch && launch->getClip()) {
        postAttributeChange(launchQuantizedMessage, Arguments::withNodeRef(nodeFor(*launch->getClip())));
    } else if (auto* fromBeat = dynamic_cast<LaunchClipFromBeatTimeQueuedMatrixAction*>(target);
               fromBeat && fromBeat->getClip()) {
        Arguments* arguments = Arguments::withNodeRef(nodeFor(*fromBeat->getClip()));
        arguments->appendDouble(fromBeat->getBeatTime());
        arguments->appendBool(fromBeat->getShouldQuantize());
        postAttributeChange(launchFromBeatMessage, arguments);
    } else if (auto* record = dynamic_cast<RecordIntoSlotQueuedMatrixAction*>(target);
               record && record->getSlot()) {
        postAttributeChange(recordIntoSlotMessage, Arguments::withNodeRef(nodeFor(*record->getSlot())));
    } else if (dynamic_cast<StopTrackQueuedMatrixAction*>(target)) {
        postAttributeChange(stopMessage, new Arguments);
    } else {
        postAttributeChange(noActionMessage, new Arguments);
    }
}

void Track::insertAutomationLane(PermanentAutomationLane* item, std::int32_t index)
{
    TrackBase::insertAutomationLane(item, index);
    if (item && postsToNode(*this) && nodeForInsert(*item))
        postChildInserted(automationLanesRelation, item, index);
}

void Track::removeAutomationLane(PermanentAutomationLane* item, std::int32_t index, bool deleted)
{
    postChildRemoved(automationLanesRelation,
                     itemToRemove(automationLanesCount(), index, item,
                                  [this](std::int32_t i) { return automationLaneAt(i); }),
                     index);
    TrackBase::removeAutomationLane(item, index, deleted);
}

void Track::clearAutomationLanes()
{
    postRelationCleared(automationLanesRelation);
    TrackBase::clearAutomationLanes();
}

void Track::insertPrerequisiteTrack(Track* item, std::int32_t index)
{
    TrackBase::insertPrerequisiteTrack(item, index);
    // The listed track's node belongs to its group; this node only refers to it.
    if (item && postsToNode(*this) && nodeForInsert(*item))
        postChildInserted(prerequisiteTracksRelation, item, index);
}

void Track::removePrerequisiteTrack(Track* item, std::int32_t index, bool deleted)
{
    postChildRemoved(prerequisiteTracksRelation,
                     itemToRemove(prerequisiteTracksCount(), index, item,
                                  [this](std::int32_t i) { return prerequisiteTrackAt(i); }),
                     index);
    TrackBase::removePrerequisiteTrack(item, index, deleted);
}

void Track::clearPrerequisiteTracks()
{
    postRelationCleared(prerequisiteTracksRelation);
    TrackBase::clearPrerequisiteTracks();
}

void Track::tellRecorderDeleted(olvest::core::ModelObject* object)
{
    if (TrackRecorder* recorder = getTrackRecorder(); recorder && object)
        recorder->onObjectDeleted(object);
}

void Track::fireOneToOneChanged(olvest::core::Relationship* relationship,
                                olvest::core::ModelObject* newTarget, bool deleteOld)
{
    if (deleteOld && relationship->getDefinition()->isStrong()) {
        std::vector<olvest::core::ModelObject*> targets = relationship->currentTargets();
        if (!targets.empty() && targets.front() != newTarget)
            tellRecorderDeleted(targets.front());
    }
    TrackBase::fireOneToOneChanged(relationship, newTarget, deleteOld);
}

void Track::fireItemRemoved(olvest::core::Relationship* relationship, olvest::core::ModelObject* item,
                            std::int32_t index, bool deleteItem)
{
    if (deleteItem && relationship->getDefinition()->isStrong())
        tellRecorderDeleted(item);
    TrackBase::fireItemRemoved(relationship, item, index, deleteItem);
}

void Track::fireAllItemsRemoved(olvest::core::Relationship* relationship)
{
    if (relationship->getDefinition()->isStrong()) {
        for (olvest::core::ModelObject* item : relationship->currentTargets())
            tellRecorderDeleted(item);
    }
    TrackBase::fireAllItemsRemoved(relationship);
}

} // namespace kvl::core
