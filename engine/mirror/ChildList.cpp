/*
 * Keeps a node-by-node plan in step with the base list's plan, so every edit updates both.
 */
#include "engine/mirror/ChildList.h"

#include <algorithm>

namespace kvl::mirror {

void ChildList::planInsert(std::int64_t index, ComponentNode* node)
{
    // With three nodes planned, index 9 becomes 3 and appends; -2 becomes 0.
    const auto at = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(plannedNodes_.size()));
    plannedNodes_.insert(plannedNodes_.begin() + at, node);
    PlannedNodeList::planInsert();
}

void ChildList::planRemove(ComponentNode* node)
{
    const auto found = std::find(plannedNodes_.begin(), plannedNodes_.end(), node);
    if (found == plannedNodes_.end())
        return;
    // The position is taken first, because erase invalidates found.
    PlannedNodeList::planRemoved(found - plannedNodes_.begin());
    plannedNodes_.erase(found);
}

} // namespace kvl::mirror
