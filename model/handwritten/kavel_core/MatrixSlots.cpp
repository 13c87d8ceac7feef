/*
 * Builds the engine nodes of clip-launcher slots and of a track's slot list, and posts later
 * changes to them. At creation the clip's node or the slots' nodes go straight into the new node;
 * afterwards changes travel as messages. An insert is posted after the base class has changed the
 * list, while a removal or a clear is posted before, so that the item and its index still match
 * the list.
 */
#include "kavel_core/ChildNodes.h"
#include "kavel_core/MatrixSlot.h"
#include "kavel_core/MatrixTrackSlots.h"
#include "kavel_core/NoteClipEvent.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/tracks/MatrixSlotNode.h"
#include "engine/mirror/tracks/MatrixTrackSlotsNode.h"

namespace kvl::core {

EngineObjectNode* MatrixSlot::createEngineNode()
{
    NoteClipEvent* clip = getClip();
    return new MatrixSlotNode(this, clip ? nodeForInsert(*clip) : nullptr);
}

EngineObjectNode* MatrixTrackSlots::createEngineNode()
{
    auto* node = new MatrixTrackSlotsNode(this);
    createChildNodesFrom(*node, slotsRelation, slotsCount(), [this](std::int32_t i) { return slotAt(i); });
    return node;
}

void MatrixSlot::setClip(NoteClipEvent* target)
{
    MatrixSlotBase::setClip(target);
    if (!postsToNode(*this))
        return;
    // Read back after the base setter, so that the message carries the clip the slot now holds, or
    // null when it holds none.
    NoteClipEvent* held = getClip();
    postAttributeChange(clipMessage, engine::Arguments::withNodeRef(held ? nodeForInsert(*held) : nullptr));
}

void MatrixSlot::fireOneToOneChanged(olvest::core::Relationship* relationship,
                                     olvest::core::ModelObject* newTarget, bool deleteOld)
{
    MatrixSlotBase::fireOneToOneChanged(relationship, newTarget, deleteOld);
    // Only a release for a move keeps the old clip alive (deleteOld false).
    if (relationship == &clipHandle_ && !newTarget && !deleteOld && postsToNode(*this))
        postAttributeChange(clipMessage, engine::Arguments::withNodeRef(nullptr));
}

void MatrixTrackSlots::insertSlot(MatrixSlot* item, std::int32_t index)
{
    MatrixTrackSlotsBase::insertSlot(item, index);
    postChildInserted(slotsRelation, item, index);
}

void MatrixTrackSlots::removeSlot(MatrixSlot* item, std::int32_t index, bool deleted)
{
    // itemToRemove looks at the list through the count and the accessor, so it has to run before
    // the base class takes the slot out.
    postChildRemoved(slotsRelation,
                     itemToRemove(slotsCount(), index, item, [this](std::int32_t i) { return slotAt(i); }),
                     index);
    MatrixTrackSlotsBase::removeSlot(item, index, deleted);
}

void MatrixTrackSlots::clearSlots()
{
    postRelationCleared(slotsRelation);
    MatrixTrackSlotsBase::clearSlots();
}

} // namespace kvl::core
