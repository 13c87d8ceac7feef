#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/Socket.h"

#include <atomic>
#include <cstdint>

namespace base::core {

// A listening TCP socket on the loopback address, for the services that run inside this system
// (the stand-in application server of the tests, and later the engine's embedded default). accept
// blocks until a client connects; close from another thread makes a blocked accept end with an
// IOException. The descriptor is released by the destructor only, so a thread still in accept
// never reaches a reused descriptor number.
class ServerSocket : public Object
{
public:
    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;
    ~ServerSocket() override;

    // Listens on 127.0.0.1 at port (0: a free port the system chooses). IOException "Could not
    // create server socket: " and the system's text when that fails.
    static SmartPtr<ServerSocket> listenLocal(std::int32_t port = 0);

    // The next connection, with both streams ready. IOException "Server socket closed" after
    // close, "Could not accept connection: " and the system's text on any other failure.
    SmartPtr<Socket> accept();
    // Stops listening; a blocked accept returns with an IOException. Safe to call twice.
    void close() noexcept;

    std::int32_t getPort() const noexcept { return port_; }

private:
    ServerSocket() noexcept = default;

    int handle_ = -1;
    std::int32_t port_ = 0;
    std::atomic<bool> closed_{false};
};

} // namespace base::core
