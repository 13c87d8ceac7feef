#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

namespace olvest::io {

// Running out of memory while a byte array is read, with the array's first bytes as they arrived
// (at most headBytes, none when the first chunk did not fit): enough for the reader of a document's
// data to learn which root it had. Caught as std::bad_alloc where that is all that matters. Holds
// its bytes in place, as memory is what ran out.
class ArrayOutOfMemory : public std::bad_alloc
{
public:
    static constexpr std::size_t headBytes = 256;

    explicit ArrayOutOfMemory(std::span<const std::int8_t> arrived) noexcept
        : size_(std::min(arrived.size(), headBytes))
    {
        std::copy_n(arrived.begin(), size_, head_.begin());
    }

    std::span<const std::int8_t> head() const noexcept { return {head_.data(), size_}; }

private:
    std::array<std::int8_t, headBytes> head_{};
    std::size_t size_;
};

} // namespace olvest::io
