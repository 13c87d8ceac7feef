// Named pipes as Unix-domain stream sockets in the per-user pipe folder: the server binds and
// listens (one client per pipe), the client connects. The folder is mode 0700 and must belong to
// this user, so no other user can reach or plant a pipe.
#include "base/core/NamedPipe.h"
#include "base/core/NamedPipeInputStream.h"
#include "base/core/NamedPipeOutputStream.h"
#include "base/core/NamedServerPipe.h"

#include "base/core/Environment.h"
#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"
#include "base/platform/IpcName_posix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace base::core {

namespace {

constexpr std::uint64_t pipeBufferSize = 65536;
constexpr int pipeSystemBufferSize = 65536;

std::string runtimeFolder()
{
    const String runtime = getEnvironmentVariable(String("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty())
        return runtime.toUtf8() + "/tenvol";
    return "/tmp/tenvol-" + std::to_string(geteuid());
}

std::string pipeFolder()
{
    return runtimeFolder() + "/pipe";
}

// Makes the folder (mode 0700) unless it exists; an existing one must be a real folder of this
// user that nobody else may enter. errno is set when false.
bool makePrivateFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

[[noreturn]] void throwCreateFailure(const std::string& what)
{
    StringBuilder text("Could create named pipe: ");
    text << String::fromUtf8(what.c_str());
    throw IOException(text.toString());
}

// The process that opened the other end of a connected pipe; -1 when the system does not say.
pid_t peerProcess(int handle) noexcept
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(handle, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return -1;
    return credentials.pid;
}

} // namespace

String NamedPipe::pipeName(const String& channelName, bool toClient)
{
    std::string path = pipeFolder() + "/";
    for (char c : channelName.toUtf8()) {
        if (c == '%')
            path += "%25";
        else if (c == '/')
            path += "%2F";
        else
            path += c;
    }
    path += toClient ? "-to-client" : "-from-client";
    return String::fromUtf8(path.c_str());
}

namespace {

// Connects to one pipe of a channel; the connected handle.
int openNamedPipeHandle(const String& channelName, bool reading)
{
    const std::string path = NamedPipe::pipeName(channelName, reading).toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) {
        errno = path.size() >= sizeof address.sun_path ? ENAMETOOLONG : EINVAL;
        throwIOExceptionWithLastError("Could open named pipe handle on client: ");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int handle = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        throwIOExceptionWithLastError("Could open named pipe handle on client: ");
    while (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(handle);
        errno = error;
        throwIOExceptionWithLastError("Could open named pipe handle on client: ");
    }
    setsockopt(handle, SOL_SOCKET, reading ? SO_RCVBUF : SO_SNDBUF, &pipeSystemBufferSize,
               sizeof pipeSystemBufferSize);
    return handle;
}

} // namespace

SmartPtr<NamedPipe> NamedPipe::openClient(const String& channelName, bool twoWay)
{
    SmartPtr<BufferedInputStream> input;
    if (twoWay) {
        input = makeCounted<BufferedInputStream>(
            SmartPtr<InputStream>(new NamedPipeInputStream(openNamedPipeHandle(channelName, true), true)),
            pipeBufferSize);
    }
    // A failure here releases the input, which closes its end.
    const int writing = openNamedPipeHandle(channelName, false);
    auto output = makeCounted<BufferedOutputStream>(
        SmartPtr<OutputStream>(new NamedPipeOutputStream(writing, true)), pipeBufferSize);
    return makeCounted<NamedPipe>(String(), input, output);
}

void NamedPipe::setTimeLimit(std::chrono::milliseconds limit)
{
    if (inputStream_) {
        if (auto* pipe = dynamic_cast<NamedPipeInputStream*>(inputStream_->inner().get()))
            pipe->setReadTimeLimit(limit);
    }
    if (outputStream_) {
        if (auto* pipe = dynamic_cast<NamedPipeOutputStream*>(outputStream_->inner().get()))
            pipe->setPatience(limit);
    }
}

SmartPtr<NamedServerPipe> NamedServerPipe::create(const String& channelName, bool withOutbound)
{
    // Held from the start: when the second pipe fails, releasing the server removes the first.
    SmartPtr<NamedServerPipe> server(new NamedServerPipe());
    server->hasOutbound_ = withOutbound;
    server->hasInbound_ = true;
    server->channelName_ = channelName;
    if (withOutbound)
        server->outboundHandle_ = createPipeHandle(channelName, true);
    server->inboundHandle_ = createPipeHandle(channelName, false);
    return server;
}

int NamedServerPipe::createPipeHandle(const String& channelName, bool toClient)
{
    for (const std::string& folder : {runtimeFolder(), pipeFolder()}) {
        if (!makePrivateFolder(folder)) {
            const int error = errno;
            String reason = lastErrorText();
            if (error == EACCES)
                throwCreateFailure(folder + " is not a private folder of this user");
            throwCreateFailure(folder + ": " + reason.toUtf8());
        }
    }

    const std::string path = NamedPipe::pipeName(channelName, toClient).toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) {
        errno = path.size() >= sizeof address.sun_path ? ENAMETOOLONG : EINVAL;
        throwIOExceptionWithLastError("Could create named pipe: ");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int handle = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        throwIOExceptionWithLastError("Could create named pipe: ");
    // bind never replaces an existing file, so a stale or foreign pipe is refused, not reused;
    // only a pipe left behind by an owner that has ended is removed first.
    auto bindPipe = [&] { return bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address); };
    int bound = bindPipe();
    struct stat existing;
    if (bound != 0 && errno == EADDRINUSE && platform::ownerHasEnded(channelName.toUtf8()) &&
        lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
        unlink(path.c_str());
        bound = bindPipe();
    }
    if (bound != 0) {
        const int error = errno;
        String reason = lastErrorText();
        ::close(handle);
        if (error == EADDRINUSE)
            throwCreateFailure(path + " already exists");
        throwCreateFailure(reason.toUtf8());
    }
    if (chmod(path.c_str(), 0600) != 0 || listen(handle, 1) != 0) {
        String reason = lastErrorText();
        ::close(handle);
        unlink(path.c_str());
        throwCreateFailure(reason.toUtf8());
    }
    return handle;
}

int NamedServerPipe::acceptClient(int& listeningHandle, bool toClient, const char* failureMessage,
                                  int pairedHandle, const WaitLimit* limit)
{
    const pid_t pairedProcess = pairedHandle >= 0 ? peerProcess(pairedHandle) : 0;
    // How often a limited wait asks keepWaiting.
    constexpr int askEveryMs = 20;
    for (;;) {
        if (pairedHandle >= 0 || limit) {
            // Wait for this pipe's client or for the paired end to hang up: a client that has
            // gone will never open its second end.
            int timeoutMs = -1;
            if (limit) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    limit->deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    errno = ETIMEDOUT;
                    throwIOExceptionWithLastError(failureMessage);
                }
                if (limit->keepWaiting && *limit->keepWaiting && !(*limit->keepWaiting)()) {
                    errno = ECANCELED;
                    throwIOExceptionWithLastError(failureMessage);
                }
                timeoutMs = static_cast<int>(std::min<std::int64_t>(left.count(), askEveryMs));
            }
            pollfd waits[2] = {{listeningHandle, POLLIN, 0}, {pairedHandle, 0, 0}};
            const int ready = poll(waits, pairedHandle >= 0 ? 2 : 1, timeoutMs);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                throwIOExceptionWithLastError(failureMessage);
            }
            if (ready == 0)
                continue;
            if (pairedHandle >= 0 && (waits[1].revents & (POLLHUP | POLLERR))) {
                errno = ECONNRESET;
                throwIOExceptionWithLastError(failureMessage);
            }
            if (!(waits[0].revents & (POLLIN | POLLERR | POLLHUP)))
                continue;
        }
        const int client = accept4(listeningHandle, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            throwIOExceptionWithLastError(failureMessage);
        }
        if (pairedHandle >= 0 && peerProcess(client) != pairedProcess) {
            // The end of another client that raced for this channel: it finds its pipe closed.
            ::close(client);
            continue;
        }
        // Only one client per pipe: nobody else can connect once the path is gone.
        discardPipe(listeningHandle, toClient);
        setsockopt(client, SOL_SOCKET, toClient ? SO_SNDBUF : SO_RCVBUF, &pipeSystemBufferSize,
                   sizeof pipeSystemBufferSize);
        return client;
    }
}

void NamedServerPipe::discardPipe(int& listeningHandle, bool toClient) noexcept
{
    if (listeningHandle < 0)
        return;
    ::close(listeningHandle);
    listeningHandle = -1;
    try {
        unlink(NamedPipe::pipeName(channelName_, toClient).toUtf8().c_str());
    } catch (...) {
    }
}

SmartPtr<NamedPipe> NamedServerPipe::waitForConnection()
{
    return connect(nullptr);
}

SmartPtr<NamedPipe> NamedServerPipe::waitForConnection(std::chrono::milliseconds limit,
                                                       const std::function<bool()>& keepWaiting)
{
    const WaitLimit wait{std::chrono::steady_clock::now() + limit, &keepWaiting};
    return connect(&wait);
}

SmartPtr<NamedPipe> NamedServerPipe::connect(const WaitLimit* limit)
{
    SmartPtr<BufferedOutputStream> output;
    int outbound = -1;
    if (hasOutbound_) {
        outbound = acceptedOutbound_;
        if (outbound < 0) {
            outbound = acceptClient(outboundHandle_, true,
                                    "Failed while waiting for outbound host pipe connection: ", -1, limit);
        }
        // Kept until the streams own it, so that a wait that gives up below leaks nothing.
        acceptedOutbound_ = outbound;
    }
    SmartPtr<BufferedInputStream> input;
    if (hasInbound_) {
        const int handle =
            acceptClient(inboundHandle_, false,
                         "Failed while waiting for inbound host pipe connection: ", outbound, limit);
        input = makeCounted<BufferedInputStream>(
            SmartPtr<InputStream>(new NamedPipeInputStream(handle, true)), pipeBufferSize);
    }
    if (outbound >= 0) {
        acceptedOutbound_ = -1;
        output = makeCounted<BufferedOutputStream>(
            SmartPtr<OutputStream>(new NamedPipeOutputStream(outbound, true)), pipeBufferSize);
    }
    connectedPipe_ = makeCounted<NamedPipe>(String(), input, output);
    return connectedPipe_;
}

NamedServerPipe::~NamedServerPipe()
{
    if (connectedPipe_) {
        if (const auto& input = connectedPipe_->getInputStream()) {
            try {
                input->close();
            } catch (...) {
            }
        }
        if (const auto& output = connectedPipe_->getOutputStream()) {
            try {
                output->close();
            } catch (...) {
            }
        }
        connectedPipe_.reset();
    }
    if (acceptedOutbound_ >= 0)
        ::close(acceptedOutbound_);
    discardPipe(outboundHandle_, true);
    discardPipe(inboundHandle_, false);
}

} // namespace base::core
