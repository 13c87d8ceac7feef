#pragma once

#include "engine/mirror/PlannedNodeList.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kvl::mirror {

class ComponentNode;

// One list of a module's child nodes, in processing order: a node list (owning its nodes unless
// told otherwise), with the model thread's plan kept node by node as well, since run orders are
// built from it.
//
// Two views of one list. The live list is changed by the child commands on the audio thread (or
// directly while its module is not reachable). The planned list is the model thread's: the list as
// it will be once every command posted so far has been applied.
class ChildList : public PlannedNodeList<ComponentNode>
{
public:
    explicit ChildList(bool owning = true) : PlannedNodeList(owning, 0, minimumRoom) {}

    // Planned list: model thread.

    void planInsert(std::int64_t index, ComponentNode* node);
    void planRemove(ComponentNode* node);
    void planClear() noexcept
    {
        plannedNodes_.clear();
        PlannedNodeList::planClear();
    }
    std::span<ComponentNode* const> planned() const noexcept { return plannedNodes_; }

private:
    static constexpr std::size_t minimumRoom = 16;

    std::vector<ComponentNode*> plannedNodes_;
};

} // namespace kvl::mirror
