#pragma once

#include "base/core/OutputStream.h"

namespace base::core {

class Socket;

// The sending direction of a Socket, written through the Socket's buffered output stream. Holds
// no reference to the Socket. Every write goes out at once; flush does nothing.
class SocketOutputStream : public OutputStream
{
public:
    explicit SocketOutputStream(Socket* socket) noexcept : socket_(socket) {}

    void writeByte(std::uint8_t value) override;
    void write(const void* buffer, std::uint64_t count) override;
    // Shuts the sending direction down; the Socket stays open.
    void close() override;

private:
    Socket* socket_;
};

} // namespace base::core
