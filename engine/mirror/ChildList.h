#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kvl::core {

class ComponentNode;
class PreparedSwap;

// One list of a module's child nodes, in processing order. The list owns its nodes: the nodes
// still in it when it is destroyed are deleted with it. Taking a node out (remove, clear) does not
// delete it; removed nodes go back to the model thread and are deleted there.
//
// Two views of one list. The live list is changed by the child commands on the audio thread (or
// directly while its module is not reachable). The planned list is the model thread's: the list as
// it will be once every command posted so far has been applied; run orders are built from it.
// The audio thread never grows the live list: for each batch the model thread sends larger storage
// ahead of the inserts that need it (prepareRoom), and the old storage comes back with the batch.
class ChildList
{
public:
    ChildList() = default;
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    ~ChildList();

    // Live list: audio thread, or the model thread while the module is not reachable.

    // At index, clamped to [0, size()]. Past the room, the storage grows, which only a list that
    // is not reachable may do: the queue's prepared room keeps the audio thread from it.
    void insert(std::int64_t index, ComponentNode* node);
    // Takes the node out; false when it is not in the list.
    bool remove(ComponentNode* node) noexcept;
    void clear() noexcept { size_ = 0; }

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    ComponentNode* operator[](std::size_t i) const noexcept { return nodes_[i]; }
    ComponentNode* const* begin() const noexcept { return nodes_.get(); }
    ComponentNode* const* end() const noexcept { return nodes_.get() + size_; }

    // Planned list: model thread.

    void planInsert(std::int64_t index, ComponentNode* node);
    void planRemove(ComponentNode* node);
    void planClear() noexcept { planned_.clear(); }
    std::span<ComponentNode* const> planned() const noexcept { return planned_; }
    // Storage for the most nodes the list holds while the batch posted since the last call is
    // applied, when that is more than the live list has room for; null when the room suffices.
    // The swap goes into the batch ahead of its commands.
    std::unique_ptr<PreparedSwap> prepareRoom();

private:
    class Room;

    void adopt(std::unique_ptr<ComponentNode*[]>& storage, std::size_t& capacity) noexcept;

    std::unique_ptr<ComponentNode*[]> nodes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;

    std::vector<ComponentNode*> planned_;
    std::size_t plannedPeak_ = 0;      // most planned nodes since the last prepareRoom
    std::size_t preparedCapacity_ = 0; // the live room once every prepared swap is applied
};

} // namespace kvl::core
