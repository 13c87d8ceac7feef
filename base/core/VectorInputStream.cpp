/*
 * Copies bytes from the current position and advances it. A read near the end returns fewer bytes
 * than asked, and at the end 0.
 */
#include "base/core/VectorInputStream.h"

#include <algorithm>
#include <cstring>

namespace base::core {

VectorInputStream::VectorInputStream(const std::vector<std::uint8_t>& bytes) noexcept : bytes_(bytes) {}

std::uint64_t VectorInputStream::read(void* buffer, std::uint64_t count)
{
    const std::uint64_t size = bytes_.size();
    if (position_ >= size)
        return 0;
    // Cannot wrap, since position_ is below size here.
    const std::uint64_t n = std::min(count, size - position_);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

} // namespace base::core
