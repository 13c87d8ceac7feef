/*
 * Turns stream calls into calls on the Socket, which must outlive this object.
 */
#include "base/core/SocketInputStream.h"

#include "base/core/Socket.h"

#include <algorithm>
#include <limits>

namespace base::core {

std::uint64_t SocketInputStream::read(void* buffer, std::uint64_t count)
{
    // A receive of 0 bytes would look like the peer's close.
    if (count == 0)
        return 0;
    // receive takes a signed 32-bit size, so a larger count is cut to 2147483647 and simply yields
    // a short read.
    const auto size =
        static_cast<std::int32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::uint64_t>(socket_->receive(buffer, size));
}

std::int64_t SocketInputStream::available()
{
    return socket_->available();
}

void SocketInputStream::close()
{
    socket_->shutdownReceiving();
}

} // namespace base::core
