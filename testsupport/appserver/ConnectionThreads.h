#pragma once

#include "base/core/ServerSocket.h"
#include "base/core/SmartPtr.h"
#include "base/core/Socket.h"
#include "base/core/String.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace testsupport {

// One line on standard error: "appserver: " prefix message.
void serverLog(const base::core::String& prefix, const base::core::String& message);

// The accepting side of a server on 127.0.0.1: each connection is served on a thread of its own,
// at most maxConnections at once (a further one is closed as it arrives), and a thread is joined
// once its connection has ended. An accept that fails (out of descriptors, a connection that went
// before it was taken) is logged and tried again.
class ConnectionThreads
{
public:
    using Serve = std::function<void(base::core::SmartPtr<base::core::Socket>)>;

    static constexpr std::size_t maxConnections = 32;

    explicit ConnectionThreads(Serve serve) : serve_(std::move(serve)) {}
    // Quits and joins every connection's thread.
    ~ConnectionThreads();
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Listens (port 0: a free one); returns the port.
    std::int32_t listen(std::int32_t port);
    // Accepts connections until quit.
    void run();
    // Stops accepting, and every connection's reading; a connection can still write.
    void quit();
    // Connection threads not yet joined: those running and those ended since the last accept.
    std::size_t count();

private:
    struct Connection
    {
        std::thread thread;
        base::core::SmartPtr<base::core::Socket> socket;
        bool ended = false;
    };

    // Joins the threads of the connections that have ended; under the caller's lock of mutex_.
    void joinEnded(std::unique_lock<std::mutex>& lock);

    Serve serve_;
    base::core::SmartPtr<base::core::ServerSocket> listener_;
    std::mutex mutex_;
    bool quitting_ = false;
    std::list<Connection> connections_;
};

} // namespace testsupport
