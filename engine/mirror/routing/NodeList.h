#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace kvl::mirror {

class EngineObjectNode;

// A list of at most Capacity entries that follows a model list through index-carrying commands:
// room for all of them is made with the node, so that commands never allocate; an insert past the
// room is dropped and counted. Entry is a plain record whose `node` member names the node it
// stands for. Audio thread, apart from construction.
template <class Entry, std::size_t Capacity> class NodeList
{
public:
    std::int32_t size() const noexcept { return count_; }
    Entry& operator[](std::int32_t i) noexcept { return entries_[std::size_t(i)]; }
    const Entry& operator[](std::int32_t i) const noexcept { return entries_[std::size_t(i)]; }
    Entry* begin() noexcept { return entries_.data(); }
    Entry* end() noexcept { return entries_.data() + count_; }
    std::int64_t dropped() const noexcept { return dropped_; }

    // At `index`, clamped into the list; false (counted) when the list is full.
    bool insert(std::int32_t index, const Entry& entry) noexcept
    {
        if (count_ == std::int32_t(Capacity)) {
            ++dropped_;
            return false;
        }
        const auto at = std::size_t(std::clamp(index, 0, count_));
        std::copy_backward(begin() + at, end(), end() + 1);
        entries_[at] = entry;
        ++count_;
        return true;
    }
    // Where the entry to remove stands: `index` (clamped) when it holds `node` (or `node` is
    // null), else wherever `node` is, since a dropped insert shifts the indexes; -1 when absent.
    std::int32_t find(std::int32_t index, const EngineObjectNode* node) const noexcept
    {
        if (count_ == 0)
            return -1;
        const std::int32_t at = std::clamp(index, 0, count_ - 1);
        if (!node || entries_[std::size_t(at)].node == node)
            return at;
        for (std::int32_t i = 0; i < count_; ++i) {
            if (entries_[std::size_t(i)].node == node)
                return i;
        }
        return -1;
    }
    void eraseAt(std::int32_t at) noexcept
    {
        std::copy(begin() + at + 1, end(), begin() + at);
        entries_[std::size_t(--count_)] = {};
    }
    void clear() noexcept
    {
        std::fill(begin(), end(), Entry{});
        count_ = 0;
    }

private:
    std::array<Entry, Capacity> entries_{};
    std::int32_t count_ = 0;
    std::int64_t dropped_ = 0;
};

} // namespace kvl::mirror
