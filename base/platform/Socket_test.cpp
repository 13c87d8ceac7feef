// Socket against a bare loopback server in the test itself, for the exact bytes on the wire and
// the connection's failure paths. The handshake against a real Java server is in
// core/SocketJavaPeer_test.cpp.
#include "base/core/Socket.h"

#include "base/core/Exception.h"
#include "base/core/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace base::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A listening TCP socket on 127.0.0.1 with a free port.
class LoopbackServer
{
public:
    LoopbackServer()
    {
        handle_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (handle_ < 0 || bind(handle_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(handle_, 4) != 0 ||
            getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("loopback server");
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackServer() { ::close(handle_); }

    std::int32_t port() const { return port_; }
    int accept() const { return ::accept(handle_, nullptr, nullptr); }

private:
    int handle_ = -1;
    std::int32_t port_ = 0;
};

Bytes readExactly(int handle, std::size_t count)
{
    Bytes bytes(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = recv(handle, bytes.data() + done, count - done, 0);
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

void writeAll(int handle, const Bytes& bytes)
{
    ASSERT_EQ(send(handle, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

Bytes ascii(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A port where nothing listens: bound once, then released.
std::int32_t unusedPort()
{
    LoopbackServer probe;
    return probe.port();
}

struct WireCase
{
    const char* name;
    bool byId;
    std::int32_t id;
    const char* typeName;
    const char* serviceName;
    Bytes request;
};

TEST(Socket, HandshakeRequestsHaveTheExactBytes)
{
    const WireCase cases[] = {
        {"Id258", true, 258, nullptr, nullptr, {3, 0, 0, 1, 2}},
        {"IdMinusOne", true, -1, nullptr, nullptr, {3, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"ByName", false, 0, "remote-command", "remote-command",
         concat({{2, 0, 0, 0, 14}, ascii("remote-command"), {0, 0, 0, 14}, ascii("remote-command")})},
        {"NonAsciiNameGoesAsUtf16", false, 0, "t", "\xC3\xA9x",
         concat({{2, 0, 0, 0, 1}, ascii("t"), {0x80, 0, 0, 2, 0x00, 0xE9, 0x00, 'x'}})},
    };
    LoopbackServer server;
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes received;
        Bytes afterwards;
        std::thread peer([&] {
            const int client = server.accept();
            received = readExactly(client, c.request.size());
            writeAll(client, {0});
            afterwards = readExactly(client, 4);
            ::close(client);
        });
        {
            SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), server.port());
            if (c.byId)
                socket->registerConnection(c.id);
            else
                socket->registerService(String(c.typeName), String(c.serviceName));
            // The streams keep the handshake's UTF-16 big endian text encoding.
            socket->getOutputStream()->writeCharacters(String("h\xC3\xA9"));
            socket->getOutputStream()->flush();
        }
        peer.join();
        EXPECT_EQ(received, c.request);
        EXPECT_EQ(afterwards, (Bytes{0x00, 'h', 0x00, 0xE9}));
    }
}

// A server that accepts and then answers badly or not at all: the handshake ends with a clear
// error within its time limit, never waits for good and never allocates what a header promises.
TEST(Socket, HostileServersEndTheHandshakeWithAClearError)
{
    struct Case
    {
        const char* name;
        Bytes answer;
        bool closes;         // after the answer; else the server stays silent until the client goes
        const char* message; // null: the connection's close
    };
    const Case cases[] = {
        {"silent", {}, false, "The service handshake did not finish within 200 ms"},
        {"refusal promising 256 MiB of reason",
         {1, 0x10, 0, 0, 0},
         false,
         "Could not allocate 268435456 bytes for reading a string"},
        {"refusal stalling inside its reason", concat({{1, 0, 0, 0, 9}, ascii("no ")}), false,
         "The service handshake did not finish within 200 ms"},
        {"refusal", concat({{1, 0, 0, 0, 10}, ascii("no service")}), false, "no service"},
        {"unknown status", {7}, false, "Unexpected response from server"},
        {"close instead of an answer", {}, true, nullptr},
    };
    LoopbackServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread peer([&] {
            const int client = server.accept();
            readExactly(client, 5);
            if (!c.answer.empty())
                writeAll(client, c.answer);
            if (!c.closes)
                readExactly(client, 1); // until the client closes
            ::close(client);
        });
        {
            SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), server.port());
            socket->setHandshakeTimeLimit(200);
            try {
                socket->registerConnection(1);
                ADD_FAILURE() << "the handshake succeeded";
            } catch (const ConnectionClosedException&) {
                EXPECT_EQ(c.message, nullptr);
            } catch (const IOException& e) {
                ASSERT_NE(c.message, nullptr) << e.getMessage().toUtf8();
                EXPECT_EQ(e.getMessage().toUtf8(), c.message);
            }
        }
        peer.join();
    }
}

TEST(Socket, LocalHostFallbackNamesEveryFailure)
{
    const std::int32_t port = unusedPort();
    try {
        Socket::connect(String(), port);
        FAIL() << "connected to a port where nothing listens";
    } catch (const IOException& e) {
        const std::string message = e.getMessage().toUtf8();
        const std::string lines[] = {
            "Could not create local client socket:\n",
            "Could not connect to 127.0.0.1: Could not connect: Connection refused\n",
            "Could not connect to localhost: Could not connect: ",
            "Could not connect to ::1: Could not connect: "};
        std::size_t at = 0;
        for (const std::string& line : lines) {
            const std::size_t found = message.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << " in\n" << message;
            at = found + line.size();
        }
        EXPECT_EQ(message.back(), '\n');
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 4);
    }
}

TEST(Socket, LocalHostStopsAtTheFirstNameThatAccepts)
{
    LoopbackServer server;
    SmartPtr<Socket> socket = Socket::connect(String(), server.port());
    EXPECT_EQ(socket->getHost().toUtf8(), "127.0.0.1");
    EXPECT_EQ(socket->getPort(), server.port());
}

TEST(Socket, UnresolvableHostGivesTheResolversTextAlone)
{
    try {
        Socket::connect(String("no-such-host.invalid"), 80);
        FAIL() << "resolved a name under .invalid";
    } catch (const IOException& e) {
        const std::string message = e.getMessage().toUtf8();
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.rfind("Could not", 0), std::string::npos) << message;
    }
}

TEST(Socket, PeerCloseIsConnectionClosedAndTheSocketStaysSafe)
{
    LoopbackServer server;
    SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), server.port());
    const int client = server.accept();
    writeAll(client, {7, 8});
    ::close(client);

    auto& in = *socket->getInputStream();
    EXPECT_EQ(in.readByte(), 7);
    EXPECT_EQ(in.readByte(), 8);
    try {
        in.readByte();
        FAIL() << "read past the peer's close";
    } catch (const ConnectionClosedException& e) {
        EXPECT_TRUE(e.getMessage().isEmpty());
    }
    // The connection is gone: every later operation fails with its own message.
    std::uint8_t byte;
    try {
        socket->receive(&byte, 1);
        FAIL();
    } catch (const ConnectionClosedException&) {
        FAIL() << "a second close notice";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Error reading from socket");
    }
    try {
        socket->send(&byte, 1);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Error writing to socket");
    }
    try {
        socket->available();
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "ioctlsocket error.");
    }
}

TEST(Socket, WritingToAPeerThatWentAwayThrowsInsteadOfKillingTheProcess)
{
    LoopbackServer server;
    SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), server.port());
    ::close(server.accept());
    const Bytes chunk(65536, 0x5A);
    // The first sends may still be taken by the kernel; a reset connection refuses the later ones.
    try {
        for (int i = 0; i < 1000; ++i) {
            socket->send(chunk.data(), chunk.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "sends kept succeeding";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Error writing to socket");
    }
}

TEST(Socket, LargeWritesArriveWhole)
{
    LoopbackServer server;
    Bytes data(24 * 1024 * 1024 + 3);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 13));
    Bytes received;
    std::thread peer([&] {
        const int client = server.accept();
        received = readExactly(client, data.size() + 1);
        ::close(client);
    });
    {
        SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), server.port());
        auto& out = *socket->getOutputStream();
        out.writeByte(1);
        out.write(data.data(), data.size());
        out.flush();
    }
    peer.join();
    ASSERT_EQ(received.size(), data.size() + 1);
    EXPECT_EQ(received[0], 1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), received.begin() + 1));
}

TEST(Socket, ClosingAStreamShutsDownOnlyItsDirection)
{
    LoopbackServer server;
    SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), server.port());
    const int client = server.accept();
    socket->getOutputStream()->writeByte(9);
    socket->getOutputStream()->close();
    // The peer sees our byte, then the end of what we send...
    EXPECT_EQ(readExactly(client, 2), Bytes{9});
    // ...while it can still talk to us.
    writeAll(client, {4});
    EXPECT_EQ(socket->getInputStream()->readByte(), 4);
    ::close(client);
}

// A peer that writes a long answer before it reads: our last bytes reach it when we stop sending
// and drop its answer until it closes, where a close under its writes would reset the connection.
TEST(Socket, DiscardingUntilThePeerClosesLetsItFinishAndReadOurBytes)
{
    LoopbackServer server;
    const std::size_t answer = 8 * 1024 * 1024;
    Bytes heard;
    bool wroteAll = false;
    std::thread peer([&] {
        const int client = server.accept();
        const Bytes chunk(65536, 0x33);
        std::size_t sent = 0;
        while (sent < answer) {
            const ssize_t now = send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (now <= 0)
                break;
            sent += static_cast<std::size_t>(now);
        }
        wroteAll = sent >= answer;
        heard = readExactly(client, 100);
        ::close(client);
    });
    SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), server.port());
    // A little of the answer is read, as a reader that gives up part way through would have.
    std::uint8_t first[16];
    EXPECT_GT(socket->receive(first, sizeof first), 0);
    const Bytes report = ascii("the report");
    socket->send(report.data(), report.size());
    socket->shutdownSending();
    EXPECT_TRUE(socket->discardUntilClosed(answer * 2, 60000));
    peer.join();
    EXPECT_TRUE(wroteAll);
    EXPECT_EQ(heard, report);
    // The connection is gone now, as after any close by the peer.
    EXPECT_FALSE(socket->discardUntilClosed(answer, 1000));
}

// The limits: a peer that keeps the connection open, or sends more than allowed, is given up.
TEST(Socket, DiscardingGivesUpAtItsTimeAndByteLimits)
{
    LoopbackServer server;
    SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), server.port());
    const int client = server.accept();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(socket->discardUntilClosed(1024, 100));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));

    writeAll(client, Bytes(2048, 1));
    EXPECT_FALSE(socket->discardUntilClosed(1024, 60000));
    ::close(client);
}

TEST(Socket, AvailableCountsTheWaitingBytes)
{
    LoopbackServer server;
    SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), server.port());
    const int client = server.accept();
    EXPECT_EQ(socket->available(), 0);
    writeAll(client, {1, 2, 3, 4, 5});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (socket->available() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(socket->available(), 5);
    EXPECT_EQ(socket->getInputStream()->readByte(), 1);
    // The buffered stream holds the other four now.
    EXPECT_EQ(socket->getInputStream()->available(), 4);
    ::close(client);
}

// The peer's close is seen at once, before what it sent first has been read.
TEST(Socket, PeerClosedSeesTheCloseBehindUnreadBytes)
{
    LoopbackServer server;
    SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), server.port());
    const int client = server.accept();
    writeAll(client, {1, 2, 3});
    EXPECT_FALSE(socket->peerClosed());
    ::close(client);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!socket->peerClosed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(socket->peerClosed());
    EXPECT_EQ(socket->available(), 3) << "nothing read yet";
    EXPECT_EQ(socket->getInputStream()->readByte(), 1);
}

} // namespace
} // namespace base::core
