#include "engine/mirror/ChildList.h"

#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/PreparedSwap.h"

#include <algorithm>
#include <utility>

namespace kvl::core {

namespace {

constexpr std::size_t minimumRoom = 16;

std::size_t roomFor(std::size_t count)
{
    return std::max(minimumRoom, 2 * count);
}

} // namespace

// Larger storage for one list: the swap copies the live nodes over and keeps the old storage.
class ChildList::Room final : public PreparedSwap
{
public:
    Room(ChildList* list, std::size_t capacity)
        : list_(list), storage_(std::make_unique<ComponentNode*[]>(capacity)), capacity_(capacity)
    {
    }
    void swapIn() noexcept override { list_->adopt(storage_, capacity_); }

private:
    ChildList* list_;
    std::unique_ptr<ComponentNode*[]> storage_;
    std::size_t capacity_;
};

ChildList::~ChildList()
{
    for (ComponentNode* node : *this)
        delete node;
}

void ChildList::adopt(std::unique_ptr<ComponentNode*[]>& storage, std::size_t& capacity) noexcept
{
    std::copy(begin(), end(), storage.get());
    nodes_.swap(storage);
    std::swap(capacity_, capacity);
}

void ChildList::insert(std::int64_t index, ComponentNode* node)
{
    if (size_ == capacity_) {
        auto storage = std::make_unique<ComponentNode*[]>(roomFor(size_ + 1));
        std::size_t capacity = roomFor(size_ + 1);
        adopt(storage, capacity);
        preparedCapacity_ = std::max(preparedCapacity_, capacity_);
    }
    const auto at =
        static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(size_)));
    std::copy_backward(nodes_.get() + at, nodes_.get() + size_, nodes_.get() + size_ + 1);
    nodes_[at] = node;
    ++size_;
}

bool ChildList::remove(ComponentNode* node) noexcept
{
    ComponentNode** const first = nodes_.get();
    ComponentNode** const last = first + size_;
    ComponentNode** const found = std::find(first, last, node);
    if (found == last)
        return false;
    std::copy(found + 1, last, found);
    --size_;
    return true;
}

void ChildList::planInsert(std::int64_t index, ComponentNode* node)
{
    const auto at = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(planned_.size()));
    planned_.insert(planned_.begin() + at, node);
    plannedPeak_ = std::max(plannedPeak_, planned_.size());
}

void ChildList::planRemove(ComponentNode* node)
{
    if (const auto found = std::find(planned_.begin(), planned_.end(), node); found != planned_.end())
        planned_.erase(found);
}

std::unique_ptr<PreparedSwap> ChildList::prepareRoom()
{
    const std::size_t peak = std::exchange(plannedPeak_, planned_.size());
    if (peak <= preparedCapacity_)
        return nullptr;
    preparedCapacity_ = roomFor(peak);
    return std::make_unique<Room>(this, preparedCapacity_);
}

} // namespace kvl::core
