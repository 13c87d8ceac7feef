#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvl::core {

class ComponentNode;

// One list of a module's child nodes, in processing order. The list owns its nodes: the nodes
// still in it when it is destroyed are deleted with it. Taking a node out (remove, clear) does not
// delete it; removed nodes go back to the model thread and are deleted there.
//
// Changed only on the audio thread while its module is reachable. Inserting beyond the reserved
// capacity allocates, so modules reserve for their expected children on the model thread.
class ChildList
{
public:
    ChildList() = default;
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    ~ChildList();

    // At index, clamped to [0, size()].
    void insert(std::int64_t index, ComponentNode* node);
    // Takes the node out; false when it is not in the list.
    bool remove(ComponentNode* node) noexcept;
    void clear() noexcept { nodes_.clear(); }
    void reserve(std::size_t count) { nodes_.reserve(count); }

    std::size_t size() const noexcept { return nodes_.size(); }
    bool empty() const noexcept { return nodes_.empty(); }
    ComponentNode* operator[](std::size_t i) const noexcept { return nodes_[i]; }
    auto begin() const noexcept { return nodes_.begin(); }
    auto end() const noexcept { return nodes_.end(); }

private:
    std::vector<ComponentNode*> nodes_;
};

} // namespace kvl::core
