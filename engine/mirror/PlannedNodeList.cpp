/*
 * Keeps an ordered array of node pointers together with a planned count that runs ahead of it as
 * commands are posted. planInsert and planRemoved move the count and its peak. prepareRoom turns a
 * peak beyond the prepared capacity into a Room, whose swapIn calls adopt to exchange the storage
 * before the inserts that need it.
 */
#include "engine/mirror/PlannedNodeList.h"

#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/PreparedSwap.h"

#include <algorithm>
#include <utility>

namespace kvl::mirror {

// Larger storage for one list: the swap copies the live entries over and keeps the old storage.
template <class Node> class PlannedNodeList<Node>::Room final : public PreparedSwap
{
public:
    Room(PlannedNodeList* list, std::size_t capacity)
        : list_(list), storage_(std::make_unique<Node*[]>(capacity)), capacity_(capacity)
    {
    }
    void swapIn() noexcept override { list_->adopt(storage_, capacity_); }

private:
    // Not owned: the list must still exist when swapIn runs.
    PlannedNodeList* list_;
    std::unique_ptr<Node*[]> storage_;
    std::size_t capacity_;
};

template <class Node>
PlannedNodeList<Node>::PlannedNodeList(bool owning, std::size_t reserved, std::size_t minimumRoom)
    : minimumRoom_(minimumRoom), owning_(owning)
{
    // With nothing reserved nodes_ stays null and begin() equals end(); the first insert then
    // finds size_ equal to capacity_ and grows.
    if (reserved > 0) {
        nodes_ = std::make_unique<Node*[]>(reserved);
        capacity_ = reserved;
        preparedCapacity_ = reserved;
    }
}

template <class Node> PlannedNodeList<Node>::~PlannedNodeList()
{
    if (owning_)
        for (Node* node : *this)
            delete node;
}

template <class Node> std::size_t PlannedNodeList<Node>::roomFor(std::size_t count) const noexcept
{
    // With a minimum of 8, a count of 3 gives 8 and a count of 9 gives 18.
    return std::max(minimumRoom_, 2 * count);
}

template <class Node>
void PlannedNodeList<Node>::adopt(std::unique_ptr<Node*[]>& storage, std::size_t& capacity) noexcept
{
    // The copy comes before the exchange because begin() and end() read nodes_; the new storage
    // must hold at least size_ entries.
    std::copy(begin(), end(), storage.get());
    nodes_.swap(storage);
    std::swap(capacity_, capacity);
}

template <class Node> void PlannedNodeList<Node>::insert(std::int64_t index, Node* node)
{
    if (size_ == capacity_) {
        std::size_t capacity = roomFor(size_ + 1);
        auto storage = std::make_unique<Node*[]>(capacity);
        adopt(storage, capacity);
        preparedCapacity_ = std::max(preparedCapacity_, capacity_);
    }
    const auto at =
        static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(size_)));
    // The ranges overlap with the target one place to the right, so the last entry moves first; at
    // the end of the list nothing moves.
    std::copy_backward(nodes_.get() + at, nodes_.get() + size_, nodes_.get() + size_ + 1);
    nodes_[at] = node;
    ++size_;
}

template <class Node> bool PlannedNodeList<Node>::eraseAt(std::int64_t index) noexcept
{
    // The -1 that indexOf gives for an absent node ends here, which is how remove reports false.
    if (index < 0 || index >= static_cast<std::int64_t>(size_))
        return false;
    std::copy(nodes_.get() + index + 1, nodes_.get() + size_, nodes_.get() + index);
    --size_;
    return true;
}

template <class Node> std::int64_t PlannedNodeList<Node>::indexOf(const Node* node) const noexcept
{
    const auto found = std::find(begin(), end(), node);
    return found == end() ? -1 : found - begin();
}

template <class Node> void PlannedNodeList<Node>::planInsert() noexcept
{
    ++planned_;
    plannedPeak_ = std::max(plannedPeak_, planned_);
}

template <class Node> void PlannedNodeList<Node>::planRemoved(std::int64_t index) noexcept
{
    // plannedPeak_ stays: three inserts and a removal from empty plan two entries but still need
    // room for three.
    if (index >= 0 && static_cast<std::size_t>(index) < planned_)
        --planned_;
}

template <class Node> std::unique_ptr<PreparedSwap> PlannedNodeList<Node>::prepareRoom()
{
    // The next peak starts from the entries still planned, not from zero. With room for 8, a peak
    // of 9 that ended at 7 prepares 18 and leaves 7 as the new peak.
    const std::size_t peak = std::exchange(plannedPeak_, planned_);
    if (peak <= preparedCapacity_)
        return nullptr;
    // Recorded before the swap is applied, so a later batch that fits in this room prepares no
    // second one.
    preparedCapacity_ = roomFor(peak);
    return std::make_unique<Room>(this, preparedCapacity_);
}

// These match the extern template declarations in the header; another node type needs a line in
// both places.
template class PlannedNodeList<ComponentNode>;
template class PlannedNodeList<EngineObjectNode>;

} // namespace kvl::mirror
