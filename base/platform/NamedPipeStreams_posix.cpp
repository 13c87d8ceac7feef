// The two stream classes of a named pipe, on a connected Unix-domain stream socket.
#include "base/core/NamedPipeInputStream.h"
#include "base/core/NamedPipeOutputStream.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/sockios.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace base::core {

namespace {

[[noreturn]] void throwWithSystemText(const char* message)
{
    String reason = lastErrorText();
    StringBuilder text(message);
    text << reason;
    throw IOException(text.toString());
}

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
        throwWithSystemText("Could not close named pipe: ");
    }
}

constexpr std::uint64_t largestTransfer = SSIZE_MAX;

} // namespace

NamedPipeInputStream::~NamedPipeInputStream()
{
    if (handle_ >= 0)
        ::close(handle_);
}

std::uint64_t NamedPipeInputStream::read(void* buffer, std::uint64_t count)
{
    if (count == 0)
        return 0;
    for (;;) {
        const ssize_t received =
            recv(handle_, buffer, static_cast<std::size_t>(std::min(count, largestTransfer)), 0);
        if (received >= 0)
            return static_cast<std::uint64_t>(received);
        // The other end has gone: the end of the stream, not an error.
        if (errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE)
            return 0;
        if (errno != EINTR)
            throwWithSystemText("Error reading from named pipe: ");
    }
}

std::int64_t NamedPipeInputStream::available()
{
    return 0;
}

void NamedPipeInputStream::close()
{
    closePipe(handle_, disconnectOnClose_);
}

NamedPipeOutputStream::~NamedPipeOutputStream()
{
    if (handle_ >= 0)
        ::close(handle_);
}

void NamedPipeOutputStream::write(const void* buffer, std::uint64_t count)
{
    const auto* next = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t sent =
            send(handle_, next, static_cast<std::size_t>(std::min(count, largestTransfer)), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            throwWithSystemText("Error writing to named pipe: ");
        }
        next += sent;
        count -= static_cast<std::uint64_t>(sent);
    }
}

void NamedPipeOutputStream::flush()
{
    if (handle_ < 0)
        return;
    // The bytes are already in the kernel; what flush promises is that the client has read them.
    // SIOCOUTQ counts the bytes the peer has not yet taken (zero once it has closed). There is no
    // way to sleep on that count, so this polls: a few yields for a reader that is waiting anyway,
    // then short sleeps.
    for (int round = 0;; ++round) {
        int unread = 0;
        if (ioctl(handle_, SIOCOUTQ, &unread) != 0)
            throwWithSystemText("Error flushing named pipe: ");
        if (unread == 0)
            return;
        if (round < 64) {
            sched_yield();
        } else {
            const timespec pause{0, 50000};
            nanosleep(&pause, nullptr);
        }
    }
}

void NamedPipeOutputStream::close()
{
    if (handle_ < 0)
        return;
    flush();
    closePipe(handle_, disconnectOnClose_);
}

} // namespace base::core
