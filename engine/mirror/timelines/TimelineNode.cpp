/*
 * Keeps a timeline's rows of child nodes in step with the model, one row per relation. The plan
 * calls count coming changes on the model thread and prepareRoom sends the storage they need; the
 * child calls then edit the rows, set or drop the child's parent, and tell both the child and the
 * subclass's hook. A removal of the whole component is passed on to the nodes in the rows.
 */
#include "engine/mirror/timelines/TimelineNode.h"

#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/PreparedSwap.h"

#include <algorithm>

namespace kvl::mirror {

TimelineNode::TimelineNode(core::EngineObject* object, std::int32_t rowCount)
    : EngineObjectNode(object), rowCount_(rowCount),
      rows_(rowCount > 0
                ? std::make_unique<PlannedNodeList<EngineObjectNode>[]>(static_cast<std::size_t>(rowCount))
                : nullptr)
{
}

void TimelineNode::childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (!hasRow(relation) || !accepts(relation, child))
        return;
    PlannedNodeList<EngineObjectNode>& row = rows_[relation];
    // In a row of three, index 7 becomes 3 and appends, and index -1 becomes 0. The hook gets this
    // clamped index.
    const std::int64_t at = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(row.size()));
    row.insert(at, child);
    child->attach(this);
    insertionHook(relation, child, at);
    child->inserted(this);
}

void TimelineNode::childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (!hasRow(relation))
        return;
    PlannedNodeList<EngineObjectNode>& row = rows_[relation];
    std::int64_t at = index;
    // The index is only tried first: when another child stands there, the row is searched for the
    // pointer, and the hook and the erase use the place found.
    if (at < 0 || at >= static_cast<std::int64_t>(row.size()) || row[static_cast<std::size_t>(at)] != child)
        at = row.indexOf(child);
    if (at < 0)
        return;
    // The child is told while it still has its parent. The hook runs before the erase, so the row
    // still holds the child at that index.
    child->removing(this);
    child->attach(nullptr);
    removalHook(relation, child, at);
    row.eraseAt(at);
}

void TimelineNode::relationCleared(std::int32_t relation)
{
    if (!hasRow(relation))
        return;
    PlannedNodeList<EngineObjectNode>& row = rows_[relation];
    // Going from last to first gives the hook the same indexes as removing the entries one by one
    // from the end, though the row stays whole until clear().
    for (auto i = static_cast<std::int64_t>(row.size()) - 1; i >= 0; --i) {
        EngineObjectNode* child = row[static_cast<std::size_t>(i)];
        child->removing(this);
        child->attach(nullptr);
        removalHook(relation, child, i);
    }
    row.clear();
}

void TimelineNode::planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    if (hasRow(relation) && child) {
        rows_[relation].planInsert();
        // Rows 31 and 40 both set bit 31, since shifting a 32-bit value by 32 or more is
        // undefined. No bit is reset, so a later planned removal leaves hadPlannedInsert true.
        plannedInsertRows_ |= 1u << std::min(relation, 31);
    }
}

void TimelineNode::planChildRemoved(std::int32_t relation, EngineObjectNode*, std::int64_t index)
{
    if (hasRow(relation))
        rows_[relation].planRemoved(index);
}

void TimelineNode::planRelationCleared(std::int32_t relation)
{
    if (hasRow(relation))
        rows_[relation].planClear();
}

void TimelineNode::prepareRoom(EngineCommandBatch& batch)
{
    for (std::int32_t r = 0; r < rowCount_; ++r)
        if (auto room = rows_[r].prepareRoom())
            batch.swapBefore(std::move(room));
}

OwnedNode::~OwnedNode()
{
    delete node_;
}

void TimelineNode::removed()
{
    for (std::int32_t r = 0; r < rowCount_; ++r) {
        for (EngineObjectNode* node : rows_[r])
            if (node)
                node->removed();
    }
}

} // namespace kvl::mirror
