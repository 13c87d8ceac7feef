/*
 * Keeps an ordered array of node pointers whose growth is split between planning and live use.
 * Planning only counts; prepareRoom turns the highest count into a larger array, and swapIn later
 * moves the live entries into it without allocating. The plan calls have to mirror the live
 * inserts and removals in the same order, or the count drifts from what the row will hold.
 */
#include "engine/mirror/timelines/NodeRow.h"

#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/PreparedSwap.h"

#include <algorithm>
#include <utility>

namespace kvl::core {

namespace {

std::size_t rowRoomFor(std::size_t count)
{
    // At least 8, otherwise double: 3 gives 8, 9 gives 18.
    return std::max<std::size_t>(8, 2 * count);
}

} // namespace

// Larger storage for one row: the swap copies the live entries over and keeps the old storage.
class NodeRow::Room final : public PreparedSwap
{
public:
    Room(NodeRow* row, std::size_t capacity)
        : row_(row), storage_(std::make_unique<EngineObjectNode*[]>(capacity)), capacity_(capacity)
    {
    }
    void swapIn() noexcept override { row_->adopt(storage_, capacity_); }

private:
    NodeRow* row_;
    std::unique_ptr<EngineObjectNode*[]> storage_;
    std::size_t capacity_;
};

NodeRow::NodeRow(bool owning, std::size_t reserved) : owning_(owning)
{
    if (reserved > 0) {
        nodes_ = std::make_unique<EngineObjectNode*[]>(reserved);
        capacity_ = reserved;
        preparedCapacity_ = reserved;
    }
}

NodeRow::~NodeRow()
{
    if (owning_)
        for (EngineObjectNode* node : *this)
            delete node;
}

void NodeRow::adopt(std::unique_ptr<EngineObjectNode*[]>& storage, std::size_t& capacity) noexcept
{
    std::copy(begin(), end(), storage.get());
    // The new array must hold at least size_ entries. The caller's variable now owns the old one,
    // so nothing is freed here.
    nodes_.swap(storage);
    std::swap(capacity_, capacity);
}

void NodeRow::insert(std::int64_t index, EngineObjectNode* node)
{
    if (size_ == capacity_) {
        std::size_t capacity = rowRoomFor(size_ + 1);
        auto storage = std::make_unique<EngineObjectNode*[]>(capacity);
        adopt(storage, capacity);
        preparedCapacity_ = std::max(preparedCapacity_, capacity_);
    }
    const auto at =
        static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(size_)));
    // Works from the back because the ranges overlap to the right. In a row of 3, index 10 was
    // clamped to 3, so nothing shifts and the node is appended.
    std::copy_backward(nodes_.get() + at, nodes_.get() + size_, nodes_.get() + size_ + 1);
    nodes_[at] = node;
    ++size_;
}

bool NodeRow::eraseAt(std::int64_t index) noexcept
{
    if (index < 0 || index >= static_cast<std::int64_t>(size_))
        return false;
    std::copy(nodes_.get() + index + 1, nodes_.get() + size_, nodes_.get() + index);
    --size_;
    return true;
}

std::int64_t NodeRow::indexOf(const EngineObjectNode* node) const noexcept
{
    const auto found = std::find(begin(), end(), node);
    return found == end() ? -1 : found - begin();
}

void NodeRow::planInsert() noexcept
{
    ++planned_;
    plannedPeak_ = std::max(plannedPeak_, planned_);
}

void NodeRow::planRemove(std::int64_t index) noexcept
{
    // Same bounds as eraseAt: an index it would refuse leaves the count alone.
    if (index >= 0 && static_cast<std::size_t>(index) < planned_)
        --planned_;
}

std::unique_ptr<PreparedSwap> NodeRow::prepareRoom()
{
    // Nine planned inserts, then three removals, give a peak of 9 and start the next batch at 6;
    // with room for 8, storage for 18 is prepared.
    const std::size_t peak = std::exchange(plannedPeak_, planned_);
    if (peak <= preparedCapacity_)
        return nullptr;
    preparedCapacity_ = rowRoomFor(peak);
    return std::make_unique<Room>(this, preparedCapacity_);
}

} // namespace kvl::core
