/*
 * Serves reads by copying from a caller-owned block and moving position_ forward, never beyond
 * length_.
 */
#include "base/core/MemoryInputStream.h"

#include <algorithm>
#include <cstring>

namespace base::core {

MemoryInputStream::MemoryInputStream(const void* bytes, std::uint64_t length,
                                     const TextEncoding* encoding) noexcept
    : InputStream(encoding), bytes_(static_cast<const std::uint8_t*>(bytes)), length_(length)
{
}

std::uint64_t MemoryInputStream::read(void* buffer, std::uint64_t count)
{
    // Also keeps a null block of length 0 away from memcpy.
    if (position_ == length_)
        return 0;
    // With 3 bytes left, a request for 10 returns 3.
    const std::uint64_t n = std::min(count, length_ - position_);
    std::memcpy(buffer, bytes_ + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

} // namespace base::core
