#include "base/core/SocketOutputStream.h"

#include "base/core/Socket.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace base::core {

void SocketOutputStream::writeByte(std::uint8_t value)
{
    socket_->send(&value, 1);
}

void SocketOutputStream::write(const void* buffer, std::uint64_t count)
{
    // A 32-bit build cannot hold more than SIZE_MAX bytes in memory anyway.
    socket_->send(buffer, static_cast<std::size_t>(
                              std::min<std::uint64_t>(count, std::numeric_limits<std::size_t>::max())));
}

void SocketOutputStream::close()
{
    socket_->shutdownSending();
}

} // namespace base::core
