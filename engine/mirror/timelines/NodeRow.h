#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvl::core {

class EngineObjectNode;
class PreparedSwap;

// One ordered list of nodes that a timeline-like node keeps (a row of a timeline, the timelines of
// a shared container), with its reserved room. The audio thread inserts and erases; it never grows
// the storage: the model thread counts what the posted commands will hold (planInsert, planRemove,
// planClear) and, at commit, sends larger storage ahead of the inserts that need it
// (prepareRoom). The old storage goes back with the applied batch.
//
// An owning row deletes the nodes still in it when it is destroyed; erasing or clearing deletes
// nothing (a node taken out goes back to the model thread and is deleted there).
class NodeRow
{
public:
    explicit NodeRow(bool owning = true, std::size_t reserved = 0);
    NodeRow(const NodeRow&) = delete;
    NodeRow& operator=(const NodeRow&) = delete;
    ~NodeRow();

    // Live row: audio thread, or the model thread while the holder is not reachable.

    // At index, clamped to [0, size()]. Past the room the storage grows, which only a row that is
    // not reachable does: the prepared room keeps the audio thread from it.
    void insert(std::int64_t index, EngineObjectNode* node);
    // Takes entry `index` out; false when there is none.
    bool eraseAt(std::int64_t index) noexcept;
    // The index of `node`, -1 when it is not in the row.
    std::int64_t indexOf(const EngineObjectNode* node) const noexcept;
    void clear() noexcept { size_ = 0; }

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    EngineObjectNode* operator[](std::size_t i) const noexcept { return nodes_[i]; }
    EngineObjectNode* const* begin() const noexcept { return nodes_.get(); }
    EngineObjectNode* const* end() const noexcept { return nodes_.get() + size_; }

    // Planned size: model thread, as the commands are posted.

    void planInsert() noexcept;
    void planRemove(std::int64_t index) noexcept;
    void planClear() noexcept { planned_ = 0; }
    // Storage for the most entries the row holds while the batch posted since the last call is
    // applied, when that passes the room the row will have; null when the room suffices.
    std::unique_ptr<PreparedSwap> prepareRoom();

private:
    class Room;

    void adopt(std::unique_ptr<EngineObjectNode*[]>& storage, std::size_t& capacity) noexcept;

    std::unique_ptr<EngineObjectNode*[]> nodes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool owning_;

    std::size_t planned_ = 0;
    std::size_t plannedPeak_ = 0;
    std::size_t preparedCapacity_ = 0; // the live room once every prepared swap is applied
};

} // namespace kvl::core
