// Socket's system calls on BSD sockets. Linux needs no library start-up; every send passes
// MSG_NOSIGNAL, so a peer that has gone gives an error instead of SIGPIPE.
#include "base/core/Socket.h"

#include "base/core/Clock.h"
#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace base::core {

namespace {

// The resolver's own text for its error code; for a system error, the system's text.
String resolverErrorText(int code)
{
    // EAI_SYSTEM only says that the real cause is in errno, so the resolver's text would not name
    // it.
    if (code == EAI_SYSTEM)
        return lastErrorText();
    return String(gai_strerror(code));
}

// Frees the resolver's list on every way out of open(), including the throws.
struct AddressList
{
    addrinfo* first = nullptr;
    ~AddressList()
    {
        if (first)
            freeaddrinfo(first);
    }
};

} // namespace

Socket::~Socket()
{
    if (handle_ >= 0) {
        // Shutdown ends the connection itself, even if another process holds a duplicate of the
        // descriptor; close alone would only drop this one.
        shutdown(handle_, SHUT_RDWR);
        ::close(handle_);
    }
    outputStream_.reset();
    inputStream_.reset();
}

// Resolves the host, connects to the first address the resolver returns, and marks the socket
// connected only once that has worked. Until then, reads and writes fail with an error instead of
// touching the descriptor.
void Socket::open(const String& host, std::int32_t port)
{
    host_ = host;
    port_ = port;
    const std::string portText = std::to_string(port);
    const std::string hostText = host.toUtf8();

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    AddressList addresses;
    const int resolved = getaddrinfo(hostText.c_str(), portText.c_str(), &hints, &addresses.first);
    if (resolved != 0)
        throw IOException(resolverErrorText(resolved));

    const addrinfo* address = addresses.first;
    // Stored in the member at once, so that the destructor closes it if a later step throws.
    handle_ = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (handle_ < 0)
        throwIOExceptionWithLastError("Could not create socket: ");
    int result;
    do {
        result = ::connect(handle_, address->ai_addr, address->ai_addrlen);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        throwIOExceptionWithLastError("Could not connect: ");
    // Requests are flushed whole by their writers; Nagle's delay would only add latency.
    const int noDelay = 1;
    setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    connected_.store(true);
    createStreams();
}

// Takes over a descriptor that is already connected, as accept() hands it in. From here on this
// object closes it.
void Socket::adopt(int handle, const String& host, std::int32_t port)
{
    handle_ = handle;
    host_ = host;
    port_ = port;
    connected_.store(true);
    createStreams();
}

// Counts the bytes that can be read without waiting. 0 does not tell a quiet peer from one that
// has closed.
std::int32_t Socket::available()
{
    int count = 0;
    if (!connected_.load() || ioctl(handle_, FIONREAD, &count) != 0)
        throw IOException("ioctlsocket error.");
    return count;
}

// Looks at the connection without waiting and without consuming data. POLLRDHUP reports that the
// peer has finished sending even while unread bytes remain, so true does not mean that there is
// nothing left to read. A failed poll counts as not closed.
bool Socket::peerClosed() const noexcept
{
    if (!connected_.load())
        return true;
    pollfd entry{handle_, POLLRDHUP, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Returns as soon as some bytes are there, possibly fewer than size, so callers loop for an exact
// amount. size must be above 0, since a result of 0 is taken as the peer's close.
std::int32_t Socket::receive(void* buffer, std::int32_t size)
{
    if (!connected_.load())
        throw IOException("Error reading from socket");
    // A deadline of 0 means no limit, and recv may then block for as long as the peer is silent.
    if (receiveDeadline_ != 0)
        awaitReadable();
    ssize_t received;
    do {
        received = ::recv(handle_, buffer, static_cast<std::size_t>(size), 0);
    } while (received < 0 && errno == EINTR);
    if (received == 0) {
        // The peer has closed: stop both directions now; the descriptor closes with the Socket.
        connected_.store(false);
        shutdown(handle_, SHUT_RDWR);
        throw ConnectionClosedException();
    }
    if (received < 0)
        throw IOException("Error reading from socket");
    return static_cast<std::int32_t>(received);
}

// Waits for input against a fixed point in time that is not moved here, so bytes trickling in one
// at a time do not extend the limit. A poll that times out or is interrupted goes round again, and
// the check at the top decides.
void Socket::awaitReadable()
{
    for (;;) {
        const std::uint64_t now = currentTimeMicros();
        if (now >= receiveDeadline_) {
            StringBuilder message("The service handshake did not finish within ");
            message.appendInt(handshakeTimeLimit_);
            message.append(" ms");
            throw IOException(message.toString());
        }
        pollfd wanted{handle_, POLLIN, 0};
        // Rounds up to whole milliseconds: 1500 µs left gives 2. Rounding down would turn the last
        // fraction into 0 and make the loop spin.
        const auto wait = static_cast<int>((receiveDeadline_ - now + 999) / 1000);
        const int ready = ::poll(&wanted, 1, wait);
        // An error or hang-up also counts as ready; the recv that follows reports it.
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            throw IOException("Error reading from socket");
    }
}

// Loops because the system may take only part of the data: of 10000 bytes with 4000 taken, the
// next round sends the remaining 6000. After an exception, an unknown part may already be on its
// way.
void Socket::send(const void* bytes, std::size_t length)
{
    if (!connected_.load())
        throw IOException("Error writing to socket");
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t sent = ::send(handle_, next, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            throw IOException("Error writing to socket");
        }
        next += sent;
        length -= static_cast<std::size_t>(sent);
    }
}

void Socket::shutdownReceiving() noexcept
{
    if (connected_.load())
        shutdown(handle_, SHUT_RD);
}

// The peer reads what was already sent and then sees the end of the stream, while this side can
// still receive.
void Socket::shutdownSending() noexcept
{
    if (connected_.load())
        shutdown(handle_, SHUT_WR);
}

// Reads and drops input until the peer closes, the only case that gives true. Time running out,
// too many bytes, an error or a socket not connected give false. Closing a TCP socket with unread
// input can reset the connection and cost the peer the last data sent to it, which draining first
// avoids.
bool Socket::discardUntilClosed(std::uint64_t byteLimit, std::int32_t milliseconds) noexcept
{
    // A negative time counts as 0 and ends the first round with false. The cast comes before the
    // multiplication, so that large values do not overflow 32 bits.
    const std::uint64_t deadline =
        currentTimeMicros() + static_cast<std::uint64_t>(std::max(milliseconds, 0)) * 1000;
    std::uint8_t dropped[4096];
    std::uint64_t total = 0;
    while (connected_.load()) {
        const std::uint64_t now = currentTimeMicros();
        if (now >= deadline)
            return false;
        pollfd wanted{handle_, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>((deadline - now + 999) / 1000));
        if (ready < 0 && errno != EINTR)
            return false;
        // A timeout or a signal: the deadline check at the top decides whether to go on.
        if (ready <= 0)
            continue;
        const ssize_t received = ::recv(handle_, dropped, sizeof dropped, 0);
        if (received == 0) {
            connected_.store(false);
            shutdown(handle_, SHUT_RDWR);
            return true;
        }
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        total += static_cast<std::uint64_t>(received);
        // Exactly byteLimit bytes are still accepted, one more is not. With a limit of 0, only a
        // close without any data gives true.
        if (total > byteLimit)
            return false;
    }
    return false;
}

} // namespace base::core
