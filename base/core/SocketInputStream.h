#pragma once

#include "base/core/InputStream.h"

namespace base::core {

class Socket;

// The receiving direction of a Socket, read through the Socket's buffered input stream. Holds no
// reference to the Socket. A read returns at least one byte or throws (ConnectionClosedException
// when the peer has closed), so it never reports the end of the stream by returning 0.
class SocketInputStream : public InputStream
{
public:
    explicit SocketInputStream(Socket* socket) noexcept : socket_(socket) {}

    std::uint64_t read(void* buffer, std::uint64_t count) override;
    std::int64_t available() override;
    // Shuts the receiving direction down; the Socket stays open.
    void close() override;

private:
    Socket* socket_;
};

} // namespace base::core
