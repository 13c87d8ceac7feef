/*
 * Keeps child nodes as raw owning pointers in one vector, so inserting or removing a node shifts
 * the later ones.
 */
#include "engine/core/graph/ChildList.h"

#include "engine/core/graph/ComponentNode.h"

#include <algorithm>

namespace kvl::core {

ChildList::~ChildList()
{
    // Deleting needs the complete node type, hence the ComponentNode.h include.
    for (ComponentNode* node : nodes_)
        delete node;
}

void ChildList::insert(std::int64_t index, ComponentNode* node)
{
    // In a list of three, index -1 becomes 0 and index 9 becomes 3, an append.
    const auto at = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(nodes_.size()));
    nodes_.insert(nodes_.begin() + at, node);
}

bool ChildList::remove(ComponentNode* node) noexcept
{
    const auto found = std::find(nodes_.begin(), nodes_.end(), node);
    if (found == nodes_.end())
        return false;
    nodes_.erase(found);
    return true;
}

} // namespace kvl::core
