/*
 * Collects written bytes in a caller's string, adding each write at the end and leaving what was
 * there before.
 */
#include "base/core/StdStringOutputStream.h"

namespace base::core {

StdStringOutputStream::StdStringOutputStream(std::string& target) noexcept : target_(target) {}

void StdStringOutputStream::write(const void* buffer, std::uint64_t count)
{
    target_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
}

bool StdStringOutputStream::isBinary() const
{
    return false;
}

} // namespace base::core
