#include "base/core/VectorOutputStream.h"

namespace base::core {

VectorOutputStream::VectorOutputStream(std::vector<std::uint8_t>& bytes) noexcept : bytes_(bytes) {}

void VectorOutputStream::writeByte(std::uint8_t value)
{
    bytes_.push_back(value);
}

// One insert: the vector grows at most once per call, geometrically, so many small writes stay
// linear in the bytes written.
void VectorOutputStream::write(const void* buffer, std::uint64_t count)
{
    if (count == 0)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), bytes, bytes + count);
}

} // namespace base::core
