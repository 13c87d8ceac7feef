// Named pipes: the server end against a client in another process (testsupport/PipeClient.cpp)
// for traffic and a client's death, and against client ends opened in the test itself for the
// names, the refusals and the stream rules. Every test runs in a pipe folder of its own.
#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/NamedPipe.h"
#include "base/core/NamedPipeInputStream.h"
#include "base/core/NamedPipeOutputStream.h"
#include "base/core/NamedServerPipe.h"

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace base::core {
namespace {

namespace fs = std::filesystem;

class NamedPipeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tenvol-pipe-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime_ = pattern;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntime_ = old;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override
    {
        if (oldRuntime_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        std::error_code ignored;
        fs::permissions(runtime_ / "tenvol" / "pipe", fs::perms::owner_all, ignored);
        fs::remove_all(runtime_, ignored);
    }

    fs::path pipePath(const char* channel, bool toClient) const
    {
        return NamedPipe::pipeName(String(channel), toClient).toUtf8();
    }

    // The client end of one pipe, opened here.
    static int openEnd(const char* channel, bool toClient)
    {
        const std::string path = NamedPipe::pipeName(String(channel), toClient).toUtf8();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int handle = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(handle);
            return -1;
        }
        return handle;
    }

    static SmartPtr<ChildProcess> startClient(const char* mode, const char* channel)
    {
        SmartPtr<ChildProcess> client(new ChildProcess());
        client->launch({TENVOL_PIPE_CLIENT, mode, channel});
        return client;
    }

    static std::size_t openDescriptors()
    {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
    }

    fs::path runtime_;
    std::string oldRuntime_;
};

// The client ends of a channel: refused at once when no server made it; otherwise connected to the
// server's wait, bytes both ways. A limited wait gives up at its limit, or when asked to stop.
TEST_F(NamedPipeTest, ClientEndsAndLimitedWaits)
{
    try {
        NamedPipe::openClient(String("nobody/serves"), true);
        ADD_FAILURE() << "a client end opened without a server";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8().rfind("Could open named pipe handle on client: ", 0), 0u)
            << e.getMessage().toUtf8();
    }

    SmartPtr<NamedServerPipe> server = NamedServerPipe::create(String("limited/wait"), true);
    const std::function<bool()> always = [] { return true; };
    const std::function<bool()> never = [] { return false; };
    const struct
    {
        const std::function<bool()>* keepWaiting;
        const char* reason;
    } refusals[] = {{&always, "Connection timed out"}, {&never, "Operation canceled"}};
    for (const auto& refusal : refusals) {
        try {
            server->waitForConnection(std::chrono::milliseconds(100), *refusal.keepWaiting);
            ADD_FAILURE() << refusal.reason;
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(),
                      std::string("Failed while waiting for outbound host pipe connection: ") +
                          refusal.reason);
        }
    }

    SmartPtr<NamedPipe> client = NamedPipe::openClient(String("limited/wait"), true);
    SmartPtr<NamedPipe> served = server->waitForConnection(std::chrono::seconds(10), always);
    // A flush returns once the other end has read: the writes go on threads of their own.
    std::thread toClient([&] {
        served->getOutputStream()->writeByte(42);
        served->getOutputStream()->flush();
    });
    EXPECT_EQ(client->getInputStream()->readByte(), 42);
    toClient.join();
    std::thread fromClient([&] {
        client->getOutputStream()->writeByte(43);
        client->getOutputStream()->flush();
    });
    EXPECT_EQ(served->getInputStream()->readByte(), 43);
    fromClient.join();

    // A read that gets nothing within its limit fails, and so does every later read.
    served->setTimeLimit(std::chrono::milliseconds(50));
    EXPECT_THROW(served->getInputStream()->readByte(), IOException);
    EXPECT_THROW(served->getInputStream()->readByte(), IOException);

    // Asked to (the audio thread's wait for a host's answer), such a read ends as the stream's end
    // does, without a throw, and says it timed out; a new time-out is not waited for again.
    client->setTimeLimit(std::chrono::milliseconds(50));
    auto* pipe = dynamic_cast<NamedPipeInputStream*>(client->getInputStream()->inner().get());
    ASSERT_NE(pipe, nullptr);
    pipe->setEndAtTimeLimit(true);
    std::uint8_t answer[4];
    EXPECT_FALSE(pipe->timedOut());
    EXPECT_EQ(client->getInputStream()->read(answer, sizeof answer), 0u);
    EXPECT_TRUE(pipe->timedOut());
    EXPECT_EQ(client->getInputStream()->read(answer, sizeof answer), 0u);
}

// Closing a read end from another thread wakes the read blocked on it: it sees the end of the
// stream.
TEST_F(NamedPipeTest, ClosingTheReadEndWakesABlockedReader)
{
    SmartPtr<NamedServerPipe> server = NamedServerPipe::create(String("wake/reader"), true);
    SmartPtr<NamedPipe> client = NamedPipe::openClient(String("wake/reader"), true);
    SmartPtr<NamedPipe> served = server->waitForConnection();
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        try {
            client->getInputStream()->readByte();
        } catch (const EOSException&) {
            ended = true;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client->getInputStream()->close();
    reader.join();
    EXPECT_TRUE(ended.load());
}

TEST_F(NamedPipeTest, PipeNamesAreOneFileOfThePerUserFolder)
{
    const std::string folder = runtime_.string() + "/tenvol/pipe/";
    struct Case
    {
        const char* channel;
        bool toClient;
        std::string path;
    } cases[] = {
        {"kavel-17-host-2", true, folder + "kavel-17-host-2-to-client"},
        {"kavel-17-host-2", false, folder + "kavel-17-host-2-from-client"},
        {"a/b\\c 50%", false, folder + "a%2Fb\\c 50%25-from-client"},
        {"", true, folder + "-to-client"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NamedPipe::pipeName(String(c.channel), c.toClient).toUtf8(), c.path) << c.channel;

    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(NamedPipe::pipeName(String("x"), true).toUtf8(),
              "/tmp/tenvol-" + std::to_string(geteuid()) + "/pipe/x-to-client");
}

TEST_F(NamedPipeTest, HundredMegabytesCrossAPipePairBetweenProcessesIntact)
{
    const std::string channel = "bulk-" + std::to_string(getpid());
    SmartPtr<NamedServerPipe> server = NamedServerPipe::create(String(channel.c_str()), true);
    SmartPtr<ChildProcess> client = startClient("echo", channel.c_str());
    SmartPtr<NamedPipe> pipe = server->waitForConnection();
    // The client is in: nobody else can reach these pipes any more.
    EXPECT_FALSE(fs::exists(pipePath(channel.c_str(), true)));
    EXPECT_FALSE(fs::exists(pipePath(channel.c_str(), false)));

    constexpr std::size_t total = 100u * 1024 * 1024;
    auto pattern = [](std::size_t i) { return static_cast<std::uint8_t>((i * 2654435761u) >> 13); };
    std::thread writer([&] {
        std::vector<std::uint8_t> chunk(200000);
        std::size_t written = 0;
        std::size_t size = 1;
        while (written < total) {
            // Sizes from 1 byte to beyond the stream buffer, so both write paths are taken.
            size = std::min(size * 3 + 1, chunk.size());
            const std::size_t n = std::min(size, total - written);
            for (std::size_t i = 0; i < n; ++i)
                chunk[i] = pattern(written + i);
            pipe->getOutputStream()->write(chunk.data(), n);
            written += n;
            if (size == chunk.size())
                size = 1;
        }
        pipe->getOutputStream()->close();
    });
    std::vector<std::uint8_t> block(1 << 20);
    std::size_t read = 0;
    std::size_t wrong = 0;
    while (read < total) {
        const std::size_t n = std::min(block.size(), total - read);
        pipe->getInputStream()->readFully(block.data(), n);
        for (std::size_t i = 0; i < n; ++i)
            wrong += block[i] != pattern(read + i);
        read += n;
    }
    writer.join();
    EXPECT_EQ(wrong, 0u);
    // The client ends when our side closes, which closes its side: the end of the stream.
    EXPECT_THROW(pipe->getInputStream()->readByte(), EOSException);
}

TEST_F(NamedPipeTest, KilledClientGivesTheServerTheEndOfTheStream)
{
    const std::size_t descriptorsBefore = openDescriptors();
    {
        const std::string channel = "killed-" + std::to_string(getpid());
        SmartPtr<NamedServerPipe> server = NamedServerPipe::create(String(channel.c_str()), true);
        SmartPtr<ChildProcess> client = startClient("hold", channel.c_str());
        SmartPtr<NamedPipe> pipe = server->waitForConnection();
        EXPECT_EQ(pipe->getInputStream()->readByte(), '!');

        client.reset(); // SIGKILL
        EXPECT_THROW(pipe->getInputStream()->readByte(), EOSException);
        // Writing to the dead client fails with a message, and does not raise SIGPIPE.
        const std::vector<std::uint8_t> data(300000, 1);
        try {
            pipe->getOutputStream()->write(data.data(), data.size());
            pipe->getOutputStream()->flush();
            FAIL() << "wrote to a dead client";
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8().rfind("Error writing to named pipe: ", 0), 0u)
                << e.getMessage().toUtf8();
        }
        // Releasing everything now, with bytes the dead client never takes, raises nothing.
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// An owner that reads an answer after each write (the audio thread's process command) can have
// the write to a dead client drop its bytes without raising: the read that follows sees the end of
// the stream, and later writes drop theirs too.
TEST_F(NamedPipeTest, AWriteToADeadClientDropsItsBytesWhenAskedAndTheReadSeesTheEnd)
{
    const std::string channel = "dropped-" + std::to_string(getpid());
    SmartPtr<NamedServerPipe> server = NamedServerPipe::create(String(channel.c_str()), true);
    SmartPtr<ChildProcess> client = startClient("hold", channel.c_str());
    SmartPtr<NamedPipe> pipe = server->waitForConnection();
    EXPECT_EQ(pipe->getInputStream()->readByte(), '!');
    auto* stream = dynamic_cast<NamedPipeOutputStream*>(pipe->getOutputStream()->inner().get());
    ASSERT_NE(stream, nullptr);
    stream->setDropWhenPeerGone(true);

    client.reset(); // SIGKILL
    std::uint8_t answer[4];
    EXPECT_EQ(pipe->getInputStream()->read(answer, sizeof answer), 0u);
    const std::vector<std::uint8_t> data(300000, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NO_THROW(pipe->getOutputStream()->write(data.data(), data.size()));
        EXPECT_NO_THROW(pipe->getOutputStream()->sendWaiting());
        EXPECT_EQ(pipe->getInputStream()->read(answer, sizeof answer), 0u);
    }
    EXPECT_TRUE(stream->peerGone());
}

TEST_F(NamedPipeTest, AnExistingPathIsRefusedNotReused)
{
    const char* channel = "taken";
    SmartPtr<NamedServerPipe> first = NamedServerPipe::create(String(channel), true);
    try {
        NamedServerPipe::create(String(channel), true);
        FAIL() << "a second server on the same channel";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(),
                  "Could create named pipe: " + pipePath(channel, true).string() + " already exists");
    }
    first.reset();
    EXPECT_FALSE(fs::exists(pipePath(channel, true)));
    EXPECT_FALSE(fs::exists(pipePath(channel, false)));

    // A stale or foreign file where the second pipe goes: refused and left alone, and the first
    // pipe made before the refusal is removed again.
    std::ofstream(pipePath(channel, false)) << "not ours";
    EXPECT_THROW(NamedServerPipe::create(String(channel), true), IOException);
    EXPECT_TRUE(fs::is_regular_file(pipePath(channel, false)));
    EXPECT_FALSE(fs::exists(pipePath(channel, true)));
}

TEST_F(NamedPipeTest, APipeFolderOthersCanEnterIsRefused)
{
    SmartPtr<NamedServerPipe>(NamedServerPipe::create(String("first"), false)).reset();
    const fs::path folder = runtime_ / "tenvol" / "pipe";
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    try {
        NamedServerPipe::create(String("second"), false);
        FAIL() << "created a pipe in a folder others can enter";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(),
                  "Could create named pipe: " + folder.string() + " is not a private folder of this user");
    }
}

TEST_F(NamedPipeTest, InboundOnlyChannelAcceptsAClientThatCameEarly)
{
    SmartPtr<NamedServerPipe> server = NamedServerPipe::create(String("inbound"), false);
    EXPECT_FALSE(fs::exists(pipePath("inbound", true)));
    struct stat status;
    ASSERT_EQ(stat(pipePath("inbound", false).c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The client connects before the server waits.
    const int client = openEnd("inbound", false);
    ASSERT_GE(client, 0);
    ASSERT_EQ(send(client, "hi", 2, MSG_NOSIGNAL), 2);
    SmartPtr<NamedPipe> pipe = server->waitForConnection();
    EXPECT_FALSE(pipe->getOutputStream());
    EXPECT_TRUE(pipe->getName().isEmpty());
    EXPECT_EQ(pipe->getInputStream()->readByte(), 'h');
    EXPECT_EQ(pipe->getInputStream()->readByte(), 'i');
    EXPECT_EQ(pipe->getInputStream()->available(), 0);
    ::close(client);
    EXPECT_THROW(pipe->getInputStream()->readByte(), EOSException);
    // A closed stream stays closed; a second close does nothing.
    pipe->getInputStream()->close();
    EXPECT_NO_THROW(pipe->getInputStream()->close());
}

TEST_F(NamedPipeTest, FlushWaitsUntilTheClientHasRead)
{
    SmartPtr<NamedServerPipe> server = NamedServerPipe::create(String("flush"), true);
    const int toClient = openEnd("flush", true);
    const int fromClient = openEnd("flush", false);
    ASSERT_GE(toClient, 0);
    ASSERT_GE(fromClient, 0);
    SmartPtr<NamedPipe> pipe = server->waitForConnection();
    OutputStream& out = *pipe->getOutputStream();
    out.write("", 0); // nothing at all
    out.write("abc", 3);

    std::atomic<bool> flushed{false};
    std::thread flusher([&] {
        out.flush();
        flushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(flushed.load()) << "flush returned before the client read";
    char bytes[4] = {};
    ASSERT_EQ(recv(toClient, bytes, sizeof bytes, 0), 3);
    flusher.join();
    EXPECT_STREQ(bytes, "abc");

    out.close();
    EXPECT_NO_THROW(out.close());
    EXPECT_EQ(recv(toClient, bytes, sizeof bytes, 0), 0);
    ::close(toClient);
    ::close(fromClient);
}

// Two clients race for one channel; the server must pair the two ends of one of them. Client A
// opens its outbound end first and its inbound end last; client B opens both in between, so its
// inbound end waits ahead of A's.
TEST_F(NamedPipeTest, RacingClientsNeverGetTheirEndsPaired)
{
    const std::string to = pipePath("race", true).string();
    const std::string from = pipePath("race", false).string();
    SmartPtr<NamedServerPipe> server = NamedServerPipe::create(String("race"), true);
    auto connectTo = [](const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int handle = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            _exit(2);
        return handle;
    };
    int ready[2];
    int goA[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(goA), 0);
    // A forked client must not keep the server's listening pipes open (a launched one loses them
    // on exec).
    auto keepOnly = [&](int keep) {
        for (int handle = 3; handle < 4096; ++handle)
            if (handle != keep && handle != ready[1])
                ::close(handle);
    };
    char signal = 0;
    const pid_t a = fork();
    if (a == 0) { // echoes what the server sends until it closes
        keepOnly(goA[0]);
        const int toClient = connectTo(to);
        (void)!::write(ready[1], "a", 1);
        (void)!::read(goA[0], &signal, 1);
        const int fromClient = connectTo(from);
        (void)!::write(ready[1], "a", 1);
        char bytes[64];
        for (ssize_t n; (n = recv(toClient, bytes, sizeof bytes, 0)) > 0;)
            if (send(fromClient, bytes, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                _exit(3);
        _exit(0);
    }
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    const pid_t b = fork();
    if (b == 0) { // writes its own name and waits for its outbound end to close
        keepOnly(-1);
        const int toClient = connectTo(to);
        const int fromClient = connectTo(from);
        (void)!::write(ready[1], "b", 1);
        (void)!send(fromClient, "BBBB", 4, MSG_NOSIGNAL);
        char bytes[64];
        while (recv(toClient, bytes, sizeof bytes, 0) > 0) {
        }
        _exit(0);
    }
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ASSERT_EQ(::write(goA[1], "go", 1), 1);
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);

    SmartPtr<NamedPipe> pipe = server->waitForConnection();
    pipe->getOutputStream()->write("ping", 4);
    pipe->getOutputStream()->flush();
    char echoed[5] = {};
    EXPECT_NO_THROW(pipe->getInputStream()->readFully(echoed, 4));
    EXPECT_STREQ(echoed, "ping");
    pipe.reset();
    server.reset();
    int status = 0;
    EXPECT_EQ(waitpid(a, &status, 0), a);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(waitpid(b, &status, 0), b);
    for (int handle : {ready[0], ready[1], goA[0], goA[1]})
        ::close(handle);
}

TEST_F(NamedPipeTest, AClientThatLeavesBeforeItsInboundEndFailsTheWait)
{
    SmartPtr<NamedServerPipe> server = NamedServerPipe::create(String("gone"), true);
    ::close(openEnd("gone", true));
    try {
        server->waitForConnection();
        FAIL() << "waited for the inbound end of a client that has gone";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(),
                  "Failed while waiting for inbound host pipe connection: Connection "
                  "reset by peer");
    }
}

// A client that is alive but reads nothing: flushing (after a few bytes) and writing (more than
// the client's side holds) sleep instead of polling and fail once the client has taken nothing
// for the patience; closing and releasing return, and what was written stays readable for the
// client.
TEST_F(NamedPipeTest, AClientThatDoesNotReadStopsNoWaitForEver)
{
    struct Case
    {
        const char* name;
        std::size_t bytes;
        bool flush;
        const char* message;
    } cases[] = {
        {"flush", 3, true, "Error flushing named pipe: Connection timed out"},
        {"write", 8u << 20, false, "Error writing to named pipe: Connection timed out"},
    };
    auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        const int client = ends[1];
        SmartPtr<BufferedOutputStream> out(new BufferedOutputStream(
            SmartPtr<OutputStream>(new NamedPipeOutputStream(ends[0], true, 300)), 65536));
        SmartPtr<NamedPipe> pipe(new NamedPipe(String(), SmartPtr<BufferedInputStream>(), out));
        const std::vector<std::uint8_t> data(c.bytes, 'a');

        std::atomic<bool> done{false};
        std::string message;
        double cpuMs = 0;
        std::thread writer([&] {
            const double before = threadCpuMs();
            try {
                out->write(data.data(), data.size());
                if (c.flush)
                    out->flush();
            } catch (const IOException& e) {
                message = e.getMessage().toUtf8();
            }
            cpuMs = threadCpuMs() - before;
            done = true;
        });
        for (int i = 0; i < 300 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done)
            ::shutdown(client, SHUT_RDWR); // lets a wait that would go on for ever see the end
        writer.join();
        EXPECT_TRUE(done);
        EXPECT_EQ(message, c.message);
        EXPECT_LT(cpuMs, 30.0) << "the wait kept the processor busy";

        pipe.reset();
        out.reset(); // releases without waiting again
        std::vector<std::uint8_t> received(c.bytes + 1);
        std::size_t total = 0;
        for (ssize_t n; (n = recv(client, received.data() + total, received.size() - total, 0)) > 0;)
            total += static_cast<std::size_t>(n);
        EXPECT_GT(total, 0u);
        EXPECT_LE(total, c.bytes);
        if (c.flush) {
            EXPECT_EQ(total, c.bytes) << "the bytes stay readable after the release";
        }
        ::close(client);
    }
}

} // namespace
} // namespace base::core
