// The stand-in application server against hostile clients over loopback TCP, in this process: bad
// control input, floods of connections, and connections that never speak.
#include "testsupport/appserver/ApplicationServer.h"

#include "olvest/core/testing/TestModule.h"

#include "base/core/Exception.h"
#include "base/core/Socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {
namespace {

using base::core::SmartPtr;
using base::core::String;

// A server on a free port with its accept loop on a thread of its own.
class RunningServer
{
public:
    RunningServer()
    {
        SmartPtr<olvest::core::test::Node> root = model.newNode();
        root->setObjectId(1);
        server = std::make_unique<ApplicationServer>(model.model, root, ApplicationServer::Options{});
        port = server->listen();
        runner = std::async(std::launch::async, [this] { server->run(); });
        control = base::core::Socket::connectLocal(port);
        control->registerService("control", "control");
    }
    ~RunningServer()
    {
        if (server)
            server->quit();
        if (runner.valid())
            runner.wait();
    }

    std::string ask(const std::string& line)
    {
        control->getOutputStream()->writeString(String::fromUtf8(line.c_str()));
        control->getOutputStream()->flush();
        return control->getInputStream()->readString().toUtf8();
    }

    olvest::core::test::TestModel model;
    std::unique_ptr<ApplicationServer> server;
    std::int32_t port = 0;
    std::future<void> runner;
    SmartPtr<base::core::Socket> control;
};

// A plain TCP connection to the server that says nothing; -1 when it cannot connect.
int silentConnection(std::int32_t port)
{
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(handle);
        return -1;
    }
    return handle;
}

// Whether the server closes the connection within the time.
bool closedByServer(int handle, std::chrono::milliseconds within)
{
    pollfd wanted{handle, POLLIN, 0};
    char byte;
    return ::poll(&wanted, 1, static_cast<int>(within.count())) == 1 && ::recv(handle, &byte, 1, 0) == 0;
}

TEST(ApplicationServerControl, BadCommandsAreAnsweredWithAnErrorAndChangeNothing)
{
    const std::string object = R"({ class : "olvest_protocol.int32_protocol_value", data : { value : 1 } })";
    const struct
    {
        const char* line;
        std::string answer;
    } cases[] = {
        {"wait-sent x 10", "error: expected a count and a time from 0 to 600000 ms"},
        {"wait-sent 99999999999999999999 10", "error: expected a count and a time from 0 to 600000 ms"},
        {"wait-sent 1", "error: expected a count and a time from 0 to 600000 ms"},
        {"wait-sent 1 -5", "error: expected a count and a time from 0 to 600000 ms"},
        {"login soon", "error: expected a time from 0 to 600000 ms"},
        {"received 99999999999", "error: expected a time from 0 to 600000 ms"},
        {"ended", "error: expected a time from 0 to 600000 ms"},
        {"send-repeat 1000000000 OBJECT", "error: expected a count from 1 to 100000"},
        {"send-repeat -1 OBJECT", "error: expected a count from 1 to 100000"},
        {"send-repeat 0 OBJECT", "error: expected a count from 1 to 100000"},
        {"send-repeat 3 OBJECT", "error: no session"},
        {"send-bytes", "error: expected an even number of hex digits"},
        {"send-bytes abc", "error: expected an even number of hex digits"},
        {"send-bytes zz", "error: expected an even number of hex digits"},
        {"send-bytes 00ff", "error: no session"},
        {"frobnicate", "error: unknown command"},
        {"wait-sent 0 0", "0"},
    };
    RunningServer running;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        if (const std::size_t at = line.find("OBJECT"); at != std::string::npos)
            line.replace(at, 6, object);
        EXPECT_EQ(running.ask(line), c.answer);
    }
    EXPECT_EQ(running.ask("sent"), "0");
}

// Connections that come and go leave no thread behind, and no more than the limit are served at
// once: a further one is closed as it arrives.
TEST(ApplicationServerConnections, EndedConnectionsAreJoinedAndTheirNumberIsBounded)
{
    RunningServer running;
    for (int i = 0; i < 300; ++i) {
        if (i % 2 == 0) {
            const int handle = silentConnection(running.port);
            ASSERT_GE(handle, 0);
            ::close(handle);
        } else {
            // A handshake, then gone. On a loaded machine the threads of the connections just closed
            // may not have ended yet, so the server may refuse this one as one too many: allowed.
            try {
                base::core::Socket::connectLocal(running.port)
                    ->registerService("olvest/document", "document");
            } catch (const base::core::IOException&) {
            }
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running.server->connectionThreads() > 2 && std::chrono::steady_clock::now() < deadline) {
        ::close(silentConnection(running.port)); // each accept joins those that have ended
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(running.server->connectionThreads(), 2u);

    std::vector<int> idle;
    for (std::size_t i = 0; i < ApplicationServer::maxConnections; ++i)
        idle.push_back(silentConnection(running.port));
    const int extra = silentConnection(running.port);
    EXPECT_TRUE(closedByServer(extra, std::chrono::milliseconds(10000)));
    EXPECT_LE(running.server->connectionThreads(), ApplicationServer::maxConnections);
    ::close(extra);
    for (int handle : idle)
        ::close(handle);
    EXPECT_EQ(running.ask("sent"), "0");
}

// A peer that closes its connection ends it without a word from the server; one that breaks the
// protocol ends it with the reason.
TEST(ApplicationServerConnections, AClosedConnectionEndsSilentlyAFaultWithItsReason)
{
    auto running = std::make_unique<RunningServer>();
    ::testing::internal::CaptureStderr();
    base::core::Socket::connectLocal(running->port)->registerService("olvest/document", "document");
    SmartPtr<base::core::Socket> faulty = base::core::Socket::connectLocal(running->port);
    faulty->registerService("olvest/document", "document");
    const std::uint8_t garbage[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    faulty->getOutputStream()->write(garbage, sizeof garbage);
    faulty->getOutputStream()->flush();
    EXPECT_EQ(running->ask("quit"), "bye");
    running.reset();
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string prefix = "appserver: connection ended: ";
    EXPECT_EQ(said.rfind(prefix, 0), 0u) << said;
    EXPECT_GT(said.size(), prefix.size() + 1) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// "quit" ends the server at once, with a connection that never made its handshake and a protocol
// connection that says nothing after it.
TEST(ApplicationServerConnections, QuitEndsTheServerWithIdleConnectionsOpen)
{
    auto running = std::make_unique<RunningServer>();
    const int silent = silentConnection(running->port);
    SmartPtr<base::core::Socket> quiet = base::core::Socket::connectLocal(running->port);
    quiet->registerService("olvest/document", "document");
    EXPECT_EQ(running->ask("quit"), "bye");
    auto ended = std::async(std::launch::async, [&] { running.reset(); });
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ended.wait();
    EXPECT_TRUE(closedByServer(silent, std::chrono::milliseconds(1000)));
    ::close(silent);
}

} // namespace
} // namespace testsupport
