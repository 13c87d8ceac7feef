/*
 * Keeps the node of a track's slot column in step with the model's list. A new node gets the nodes
 * of the slots already listed; later edits are posted as an insert, a removal or a clear on that
 * same relation.
 */
#include "kavel_core/MatrixTrackSlots.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/MatrixSlot.h"

#include "engine/mirror/messages/kavel_core/MatrixTrackSlotsLine.h"
#include "engine/mirror/tracks/MatrixTrackSlotsNode.h"

namespace kvl::core {

mirror::EngineObjectNode* MatrixTrackSlots::createEngineNode()
{
    auto* node = new mirror::MatrixTrackSlotsNode(this);
    createChildNodesFrom(*node, line::matrix_track_slots::relation::slots, slotsCount(),
                         [this](std::int32_t i) { return slotAt(i); });
    return node;
}

void MatrixTrackSlots::insertSlot(MatrixSlot* item, std::int32_t index)
{
    MatrixTrackSlotsBase::insertSlot(item, index);
    postChildInserted(line::matrix_track_slots::relation::slots, item, index);
}

void MatrixTrackSlots::removeSlot(MatrixSlot* item, std::int32_t index, bool deleted)
{
    // Posted while the slot is still listed: itemToRemove reads the unchanged list, and the index
    // posted is the slot's place before the removal.
    postChildRemoved(line::matrix_track_slots::relation::slots,
                     itemToRemove(slotsCount(), index, item, [this](std::int32_t i) { return slotAt(i); }),
                     index);
    MatrixTrackSlotsBase::removeSlot(item, index, deleted);
}

void MatrixTrackSlots::clearSlots()
{
    postRelationCleared(line::matrix_track_slots::relation::slots);
    MatrixTrackSlotsBase::clearSlots();
}

} // namespace kvl::core
