// The client process of the named-pipe tests: opens the client ends of a channel the way a
// plug-in host does ("-to-client" for reading first, then "-from-client" for writing), written
// directly on the socket calls so that it checks the server independently.
//   PipeClient echo CHANNEL     copies everything from "-to-client" back into "-from-client"
//                               until the server closes, then exits
//   PipeClient hold CHANNEL     opens both ends, writes one byte, then waits to be killed
#include "base/core/NamedPipe.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace base::core;

namespace {

enum ExitCode {
    ok = 0,
    usage = 1,
    cannotConnect = 2,
    failed = 3,
};

int openEnd(const char* channel, bool toClient)
{
    const std::string path = NamedPipe::pipeName(String(channel), toClient).toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int handle = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0 || connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return handle;
}

bool writeAll(int handle, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t sent = send(handle, bytes, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

int echo(const char* channel)
{
    const int toClient = openEnd(channel, true);
    const int fromClient = openEnd(channel, false);
    if (toClient < 0 || fromClient < 0)
        return cannotConnect;
    static char buffer[1 << 16];
    for (;;) {
        const ssize_t got = recv(toClient, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed;
        if (got == 0)
            break;
        if (!writeAll(fromClient, buffer, static_cast<std::size_t>(got)))
            return failed;
    }
    close(fromClient);
    close(toClient);
    return ok;
}

int hold(const char* channel)
{
    const int toClient = openEnd(channel, true);
    const int fromClient = openEnd(channel, false);
    if (toClient < 0 || fromClient < 0)
        return cannotConnect;
    if (!writeAll(fromClient, "!", 1))
        return failed;
    for (;;)
        pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "echo") == 0)
        return echo(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0)
        return hold(argv[2]);
    return usage;
}
