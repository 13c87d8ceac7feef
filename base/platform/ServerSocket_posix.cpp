// ServerSocket on BSD sockets. A blocked accept is woken by shutdown on the listening descriptor,
// which Linux answers with EINVAL in the waiting thread.
#include "base/core/ServerSocket.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace base::core {

// The descriptor is freed here and not in close(), so its number cannot be reused while a thread
// is still inside accept(). Such a thread must have returned before the object is destroyed.
ServerSocket::~ServerSocket()
{
    close();
    if (handle_ >= 0)
        ::close(handle_);
}

SmartPtr<ServerSocket> ServerSocket::listenLocal(std::int32_t port)
{
    SmartPtr<ServerSocket> server(new ServerSocket());
    server->handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server->handle_ < 0)
        throwIOExceptionWithLastError("Could not create server socket: ");
    const int reuse = 1;
    // Lets a fixed port be bound again while connections of an earlier listener are still in
    // TIME_WAIT.
    setsockopt(server->handle_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the system picks a free port. getsockname then overwrites address with the real
    // one, which is what port_ records.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (bind(server->handle_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(server->handle_, 16) != 0 ||
        getsockname(server->handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throwIOExceptionWithLastError("Could not create server socket: ");
    server->port_ = ntohs(address.sin_port);
    return server;
}

SmartPtr<Socket> ServerSocket::accept()
{
    for (;;) {
        if (closed_.load())
            throw IOException("Server socket closed");
        const int client = accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            // Small requests go out at once: the protocol flushes whole messages itself.
            const int noDelay = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
            SmartPtr<Socket> socket(new Socket());
            socket->adopt(client, "127.0.0.1", port_);
            return socket;
        }
        // A signal, or a client that left before it was accepted, does not concern the listener.
        // The loop goes round and checks closed_ again.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        // close() sets closed_ before it shuts the descriptor down, so a thread woken by the
        // shutdown finds the flag set and reports the closing instead of a bare system error.
        if (closed_.load())
            throw IOException("Server socket closed");
        throwIOExceptionWithLastError("Could not accept connection: ");
    }
}

void ServerSocket::close() noexcept
{
    // The exchange lets just one caller reach the shutdown, so repeated or concurrent calls are
    // harmless.
    if (closed_.exchange(true) || handle_ < 0)
        return;
    shutdown(handle_, SHUT_RDWR);
}

} // namespace base::core
