#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvl::mirror {

class PreparedSwap;

// One ordered list of nodes that a node keeps (a module's children in processing order, a row of a
// timeline, the timelines of a shared container), with its reserved room. The audio thread inserts
// and takes out; it never grows the storage: the model thread counts what the posted commands will
// hold (planInsert, planRemoved, planClear) and, at commit, sends larger storage ahead of the inserts
// that need it (prepareRoom). The old storage goes back with the applied batch.
//
// An owning list deletes the nodes still in it when it is destroyed; taking nodes out (remove,
// eraseAt, clear) deletes nothing: a node taken out goes back to the model thread and is deleted
// there. Built for ComponentNode and EngineObjectNode (PlannedNodeList.cpp).
template <class Node> class PlannedNodeList
{
public:
    // Storage grows to twice the entries planned, and to at least `minimumRoom`.
    explicit PlannedNodeList(bool owning = true, std::size_t reserved = 0, std::size_t minimumRoom = 8);
    PlannedNodeList(const PlannedNodeList&) = delete;
    PlannedNodeList& operator=(const PlannedNodeList&) = delete;
    ~PlannedNodeList();

    // Live list: audio thread, or the model thread while the holder is not reachable.

    // At index, clamped to [0, size()]. Past the room the storage grows, which only a list that is
    // not reachable does: the prepared room keeps the audio thread from it.
    void insert(std::int64_t index, Node* node);
    // Takes `node` out; false when it is not in the list.
    bool remove(const Node* node) noexcept { return eraseAt(indexOf(node)); }
    // Takes entry `index` out; false when there is none.
    bool eraseAt(std::int64_t index) noexcept;
    // The index of `node`, -1 when it is not in the list.
    std::int64_t indexOf(const Node* node) const noexcept;
    void clear() noexcept { size_ = 0; }

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    Node* operator[](std::size_t i) const noexcept { return nodes_[i]; }
    Node* const* begin() const noexcept { return nodes_.get(); }
    Node* const* end() const noexcept { return nodes_.get() + size_; }

    // Planned size: model thread, as the commands are posted.

    void planInsert() noexcept;
    // A removal of planned entry `index`; one outside the planned entries removes nothing.
    void planRemoved(std::int64_t index) noexcept;
    void planClear() noexcept { planned_ = 0; }
    // Storage for the most entries the list holds while the batch posted since the last call is
    // applied, when that passes the room the list will have; null when the room suffices. The swap
    // goes into the batch ahead of its commands.
    std::unique_ptr<PreparedSwap> prepareRoom();

private:
    class Room;

    std::size_t roomFor(std::size_t count) const noexcept;
    void adopt(std::unique_ptr<Node*[]>& storage, std::size_t& capacity) noexcept;

    std::unique_ptr<Node*[]> nodes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t minimumRoom_;
    bool owning_;

    std::size_t planned_ = 0;
    std::size_t plannedPeak_ = 0;      // most planned entries since the last prepareRoom
    std::size_t preparedCapacity_ = 0; // the live room once every prepared swap is applied
};

class ComponentNode;
class EngineObjectNode;
extern template class PlannedNodeList<ComponentNode>;
extern template class PlannedNodeList<EngineObjectNode>;

} // namespace kvl::mirror
