/*
 * Keeps a column's slot nodes in order and answers neighbour, wrap-around, pick and first or last
 * queries by walking them. Inserts admit only slot nodes under the slots relation, which lets
 * slotAt cast without a check. The planning methods run apart from the list changes: they link
 * each slot to its column and gather whether a clip was ever planned, so a later clip message on a
 * slot can reach the column.
 */
#include "engine/mirror/tracks/MatrixTrackSlotsNode.h"

#include "engine/core/sequencing/SequencedEvent.h"
#include "engine/mirror/tracks/MatrixSlotNode.h"

namespace kvl::mirror {

bool MatrixTrackSlotsNode::acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    return relation == core::line::matrix_track_slots::relation::slots &&
           dynamic_cast<MatrixSlotNode*>(child) != nullptr;
}

void MatrixTrackSlotsNode::planChildInserted(std::int32_t relation, EngineObjectNode* child,
                                             std::int64_t index)
{
    ModuleNode::planChildInserted(relation, child, index);
    if (auto* slot = dynamic_cast<MatrixSlotNode*>(child);
        slot && relation == core::line::matrix_track_slots::relation::slots) {
        slot->setPlannedColumn(this);
        // Only ever goes from false to true: a slot that had a clip planned before it came here
        // marks the column, and removing the slot doesn't unmark it.
        plannedClip_ = plannedClip_ || slot->plannedClip();
    }
}

void MatrixTrackSlotsNode::planChildRemoved(std::int32_t relation, EngineObjectNode* child,
                                            std::int64_t index)
{
    ModuleNode::planChildRemoved(relation, child, index);
    // A slot already planned into another column keeps that link; only the column it still names
    // may clear it.
    if (auto* slot = dynamic_cast<MatrixSlotNode*>(child); slot && slot->plannedColumn() == this)
        slot->setPlannedColumn(nullptr);
}

// Does for slots already in the list what planChildInserted does for later ones; without the link,
// a clip planned for such a slot would not reach this column.
void MatrixTrackSlotsNode::adoptSlots() noexcept
{
    for (std::int32_t i = 0; i < slotCount(); ++i)
        if (MatrixSlotNode* slot = slotAt(i)) {
            slot->setPlannedColumn(this);
            plannedClip_ = plannedClip_ || slot->plannedClip();
        }
}

void MatrixTrackSlotsNode::insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    auto* slot = dynamic_cast<MatrixSlotNode*>(child);
    if (relation != core::line::matrix_track_slots::relation::slots || !slot) {
        ++unknownChildCommands_;
        return;
    }
    slots_.insert(index, slot);
}

void MatrixTrackSlotsNode::removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    // The relation is tested first, so a command for another relation never touches the list; a
    // child that isn't in the list is counted as well.
    if (relation != core::line::matrix_track_slots::relation::slots ||
        !slots_.remove(static_cast<ComponentNode*>(child)))
        ++unknownChildCommands_;
}

void MatrixTrackSlotsNode::clearChildren(std::int32_t relation)
{
    if (relation != core::line::matrix_track_slots::relation::slots) {
        ++unknownChildCommands_;
        return;
    }
    slots_.clear();
}

void MatrixTrackSlotsNode::removed()
{
    for (std::int32_t i = 0; i < slotCount(); ++i)
        slotAt(i)->removed();
}

MatrixSlotNode* MatrixTrackSlotsNode::slotAt(std::int32_t index) const noexcept
{
    // An index outside 0 to slotCount() - 1 gives null, so callers that dereference the result
    // directly must stay within the range, as the loops here do.
    return index >= 0 && index < slotCount() ? static_cast<MatrixSlotNode*>(slots_[std::size_t(index)])
                                             : nullptr;
}

std::int32_t MatrixTrackSlotsNode::indexOf(const engine::SequencedClip* clip) const noexcept
{
    // Empty slots also return a null clip, so without this test a null argument would match the
    // first empty slot.
    if (!clip)
        return -1;
    for (std::int32_t i = 0; i < slotCount(); ++i)
        if (slotAt(i)->clip() == clip)
            return i;
    return -1;
}

engine::SequencedClip* MatrixTrackSlotsNode::previousClip(const engine::SequencedClip* clip) const noexcept
{
    const std::int32_t i = indexOf(clip);
    // Covers both the first slot (0) and a clip that isn't found (-1).
    return i > 0 ? slotAt(i - 1)->clip() : nullptr;
}

engine::SequencedClip* MatrixTrackSlotsNode::nextClip(const engine::SequencedClip* clip) const noexcept
{
    const std::int32_t i = indexOf(clip);
    // The test for i >= 0 matters: for a clip in no slot, -1 + 1 would otherwise select slot 0.
    return i >= 0 && i + 1 < slotCount() ? slotAt(i + 1)->clip() : nullptr;
}

engine::SequencedClip*
MatrixTrackSlotsNode::nextClipWrapping(const engine::SequencedClip* clip) const noexcept
{
    const std::int32_t i = indexOf(clip);
    if (i < 0)
        return nullptr;
    // With four slots and the clip in slot 2, the search visits 3, then 0 and 1. The clip's own
    // slot is left out, so a lone clip yields null.
    for (std::int32_t j = i + 1; j < slotCount(); ++j)
        if (engine::SequencedClip* c = slotAt(j)->clip())
            return c;
    for (std::int32_t j = 0; j < i; ++j)
        if (engine::SequencedClip* c = slotAt(j)->clip())
            return c;
    return nullptr;
}

engine::SequencedClip* MatrixTrackSlotsNode::clipAmong(std::uint32_t pick,
                                                       const engine::SequencedClip* excluded) const noexcept
{
    // Two passes over the slots instead of a collected index list: nothing to allocate.
    std::uint32_t count = 0;
    for (std::int32_t i = 0; i < slotCount(); ++i)
        if (const engine::SequencedClip* c = slotAt(i)->clip(); c && c != excluded)
            ++count;
    // Also keeps the modulo below from dividing by zero.
    if (count == 0)
        return nullptr;
    // With three eligible clips, a pick of 5 gives 5 % 3 = 2, the third of them in slot order.
    std::uint32_t wanted = pick % count;
    for (std::int32_t i = 0; i < slotCount(); ++i) {
        engine::SequencedClip* c = slotAt(i)->clip();
        // The short-circuit order is needed: wanted counts down only for eligible clips, so empty
        // slots and the excluded clip use up no position. Both passes must apply the same test, or
        // the count and the walk would disagree.
        if (c && c != excluded && wanted-- == 0)
            return c;
    }
    return nullptr;
}

engine::SequencedClip* MatrixTrackSlotsNode::firstClip() const noexcept
{
    for (std::int32_t i = 0; i < slotCount(); ++i)
        if (engine::SequencedClip* c = slotAt(i)->clip())
            return c;
    return nullptr;
}

engine::SequencedClip* MatrixTrackSlotsNode::lastClip() const noexcept
{
    for (std::int32_t i = slotCount() - 1; i >= 0; --i)
        if (engine::SequencedClip* c = slotAt(i)->clip())
            return c;
    return nullptr;
}

MatrixSlotNode* MatrixTrackSlotsNode::emptySlotAfter(const MatrixSlotNode* slot) const noexcept
{
    // Stops one short of the end so that slot i + 1 exists; the last slot therefore finds nothing.
    for (std::int32_t i = 0; i + 1 < slotCount(); ++i)
        if (slotAt(i) == slot)
            return slotAt(i + 1)->clip() ? nullptr : slotAt(i + 1);
    return nullptr;
}

} // namespace kvl::mirror
