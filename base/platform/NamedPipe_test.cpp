// Named pipes: the server end against a client in another process (testsupport/PipeClient.cpp)
// for traffic and a client's death, and against client ends opened in the test itself for the
// names, the refusals and the stream rules. Every test runs in a pipe folder of its own.
#include "base/core/NamedPipe.h"
#include "base/core/NamedPipeOutputStream.h"
#include "base/core/NamedServerPipe.h"

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

} // namespace
} // namespace base::core
