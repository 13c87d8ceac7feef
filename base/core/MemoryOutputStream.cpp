/*
 * Copies written bytes into a caller-owned block; both write methods check the room left before
 * they touch the buffer or position_.
 */
#include "base/core/MemoryOutputStream.h"

#include "base/core/Exception.h"

#include <cstring>

namespace base::core {

MemoryOutputStream::MemoryOutputStream(void* buffer, std::uint64_t capacity,
                                       const TextEncoding* encoding) noexcept
    : OutputStream(encoding), buffer_(static_cast<std::uint8_t*>(buffer)), capacity_(capacity)
{
}

void MemoryOutputStream::writeByte(std::uint8_t value)
{
    if (position_ == capacity_)
        throw IOException("End of valid memory area reached");
    buffer_[position_++] = value;
}

void MemoryOutputStream::write(const void* buffer, std::uint64_t count)
{
    // Compares with the room left because position_ + count could wrap around for a huge count and
    // pass the check.
    if (count > capacity_ - position_)
        throw IOException("End of valid memory area reached");
    // An empty write may come with a null pointer, which memcpy does not allow.
    if (count == 0)
        return;
    std::memcpy(buffer_ + position_, buffer, static_cast<std::size_t>(count));
    position_ += count;
}

} // namespace base::core
