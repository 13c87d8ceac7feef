// The two stream classes of a named pipe, on a connected Unix-domain stream socket.
#include "base/core/NamedPipeInputStream.h"
#include "base/core/NamedPipeOutputStream.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace base::core {

namespace {

// Disconnects (when asked) and closes; the handle is none afterwards whatever happened. A peer
// that has already gone is no failure of the disconnect.
void closePipe(int& handle, bool disconnect)
{
    if (handle < 0)
        return;
    bool failed = disconnect && shutdown(handle, SHUT_RDWR) != 0 && errno != ENOTCONN;
    int error = errno;
    if (::close(handle) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    handle = -1;
    if (failed) {
        errno = error;
        throwIOExceptionWithLastError("Could not close named pipe: ");
    }
}

constexpr std::uint64_t largestTransfer = SSIZE_MAX;

} // namespace

NamedPipeInputStream::~NamedPipeInputStream()
{
    const int handle = handle_.load();
    if (handle >= 0)
        ::close(handle);
}

std::uint64_t NamedPipeInputStream::read(void* buffer, std::uint64_t count)
{
    if (count == 0)
        return 0;
    for (;;) {
        if (timedOut_.load(std::memory_order_relaxed)) {
            if (endAtTimeLimit_)
                return 0;
            errno = ETIMEDOUT;
            throwIOExceptionWithLastError("Error reading from named pipe: ");
        }
        const int handle = handle_.load(std::memory_order_acquire);
        // Closed before this read began.
        if (handle < 0 || closed_.load(std::memory_order_acquire))
            return 0;
        const ssize_t received =
            recv(handle, buffer, static_cast<std::size_t>(std::min(count, largestTransfer)), 0);
        if (received >= 0)
            return static_cast<std::uint64_t>(received);
        // The other end has gone: the end of the stream, not an error.
        if (errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE || errno == EBADF)
            return 0;
        // The receive time-out of setReadTimeLimit ran out.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            timedOut_.store(true, std::memory_order_relaxed);
            continue;
        }
        if (errno != EINTR)
            throwIOExceptionWithLastError("Error reading from named pipe: ");
    }
}

std::int64_t NamedPipeInputStream::readWithin(void* buffer, std::uint64_t count,
                                              std::chrono::nanoseconds limit) noexcept
{
    if (count == 0)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const int handle = handle_.load(std::memory_order_acquire);
        if (handle < 0 || closed_.load(std::memory_order_acquire))
            return -1;
        const ssize_t received =
            recv(handle, buffer, static_cast<std::size_t>(std::min(count, largestTransfer)), MSG_DONTWAIT);
        if (received > 0)
            return received;
        if (received == 0)
            return -1; // the other end has gone
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero())
            return 0;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<time_t>(seconds.count()),
                            static_cast<long>((left - seconds).count())};
        pollfd ready{handle, POLLIN, 0};
        if (ppoll(&ready, 1, &wait, nullptr) < 0 && errno != EINTR)
            return -1;
    }
}

void NamedPipeInputStream::setReadTimeLimit(std::chrono::milliseconds limit)
{
    const auto millis = limit.count() > 0 ? limit.count() : 0;
    const timeval value{static_cast<time_t>(millis / 1000), static_cast<suseconds_t>((millis % 1000) * 1000)};
    const int handle = handle_.load();
    if (handle >= 0 && setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0)
        throwIOExceptionWithLastError("Error reading from named pipe: ");
}

std::int64_t NamedPipeInputStream::available()
{
    return 0;
}

void NamedPipeInputStream::close()
{
    if (closed_.exchange(true))
        return;
    const int handle = handle_.load();
    if (handle < 0)
        return;
    if (disconnectOnClose_) {
        // A reader blocked in recv on another thread wakes at the disconnect and sees the end of
        // the stream. The descriptor itself stays until destruction, so that it is never closed
        // (and its number reused) under a read in progress.
        if (shutdown(handle, SHUT_RDWR) != 0 && errno != ENOTCONN)
            throwIOExceptionWithLastError("Could not close named pipe: ");
        return;
    }
    int closing = handle_.exchange(-1);
    closePipe(closing, false);
}

NamedPipeOutputStream::NamedPipeOutputStream(int handle, bool disconnectOnClose,
                                             std::int32_t patienceMs) noexcept
    : handle_(handle), disconnectOnClose_(disconnectOnClose), patienceMs_(patienceMs)
{
    // A send held up by the client's full side gives up after the patience; each send that
    // moves bytes starts it anew.
    const timeval limit{patienceMs / 1000, (patienceMs % 1000) * 1000};
    setsockopt(handle_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void NamedPipeOutputStream::setPatience(std::chrono::milliseconds patience)
{
    patienceMs_ = patience.count() > 0
                      ? static_cast<std::int32_t>(std::min<std::int64_t>(patience.count(), INT_MAX))
                      : defaultPatienceMs;
    const timeval limit{patienceMs_ / 1000, (patienceMs_ % 1000) * 1000};
    setsockopt(handle_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool NamedPipeOutputStream::sendNow(const void* buffer, std::uint64_t count) noexcept
{
    const auto* next = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        if (handle_ < 0 || hung_ || peerGone_)
            return false;
        const ssize_t sent = send(handle_, next, static_cast<std::size_t>(std::min(count, largestTransfer)),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            peerGone_ = errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN;
            return false;
        }
        next += sent;
        count -= static_cast<std::uint64_t>(sent);
    }
    return true;
}

NamedPipeOutputStream::~NamedPipeOutputStream()
{
    if (handle_ >= 0)
        ::close(handle_);
    if (wakeHandle_ >= 0)
        ::close(wakeHandle_);
}

// Fails the wait when the client has taken nothing for the patience; it is then taken as hung,
// and later waits fail at once.
bool NamedPipeOutputStream::outOfPatience(std::chrono::steady_clock::time_point lastProgress,
                                          int& remainingMs)
{
    if (!hung_) {
        const auto waited = std::chrono::steady_clock::now() - lastProgress;
        remainingMs = static_cast<int>(patienceMs_ -
                                       std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
        if (remainingMs > 0)
            return false;
        hung_ = true;
    }
    errno = ETIMEDOUT;
    return true;
}

void NamedPipeOutputStream::write(const void* buffer, std::uint64_t count)
{
    const auto* next = static_cast<const std::uint8_t*>(buffer);
    if (peerGone_)
        return;
    while (count > 0) {
        if (hung_) {
            errno = ETIMEDOUT;
            throwIOExceptionWithLastError("Error writing to named pipe: ");
        }
        const ssize_t sent =
            send(handle_, next, static_cast<std::size_t>(std::min(count, largestTransfer)), MSG_NOSIGNAL);
        if (sent >= 0) {
            next += sent;
            count -= static_cast<std::uint64_t>(sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (dropWhenPeerGone_ && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)) {
            peerGone_ = true;
            return;
        }
        // The send time-out ran out without the client taking a byte.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            hung_ = true;
            errno = ETIMEDOUT;
        }
        throwIOExceptionWithLastError("Error writing to named pipe: ");
    }
}

void NamedPipeOutputStream::flush()
{
    if (handle_ < 0)
        return;
    // The bytes are already in the kernel; what flush promises is that the client has read them.
    // SIOCOUTQ counts the bytes the peer has not yet taken (zero once it has closed). The socket
    // wakes its writers whenever the client has taken a whole message of the queue, and
    // edge-triggered epoll turns each such wake into one event, so this sleeps between the
    // client's reads instead of polling the count.
    auto lastProgress = std::chrono::steady_clock::now();
    int lastUnread = -1;
    for (;;) {
        int unread = 0;
        if (ioctl(handle_, SIOCOUTQ, &unread) != 0)
            throwIOExceptionWithLastError("Error flushing named pipe: ");
        if (unread == 0)
            return;
        if (unread != lastUnread) {
            lastUnread = unread;
            lastProgress = std::chrono::steady_clock::now();
        }
        int remainingMs = 0;
        if (outOfPatience(lastProgress, remainingMs))
            throwIOExceptionWithLastError("Error flushing named pipe: ");
        if (wakeHandle_ < 0) {
            wakeHandle_ = epoll_create1(EPOLL_CLOEXEC);
            epoll_event wanted{};
            wanted.events = EPOLLOUT | EPOLLET;
            if (wakeHandle_ < 0 || epoll_ctl(wakeHandle_, EPOLL_CTL_ADD, handle_, &wanted) != 0)
                throwIOExceptionWithLastError("Error flushing named pipe: ");
        }
        // The socket wakes its writer while it still holds one unit of the freed message (the
        // count drops to 0 only after the wake), so a flusher that looks at once may see 1 and
        // sleep past the last wake: no sleep is longer than a few milliseconds.
        constexpr int longestSleepMs = 5;
        epoll_event event;
        if (epoll_wait(wakeHandle_, &event, 1, std::min(remainingMs, longestSleepMs)) < 0 && errno != EINTR)
            throwIOExceptionWithLastError("Error flushing named pipe: ");
    }
}

// The bytes written stay readable for the client after the close (a Unix-domain socket keeps
// them in the client's queue), so closing does not wait for the client to read them.
void NamedPipeOutputStream::close()
{
    if (wakeHandle_ >= 0) {
        ::close(wakeHandle_);
        wakeHandle_ = -1;
    }
    closePipe(handle_, disconnectOnClose_);
}

} // namespace base::core
