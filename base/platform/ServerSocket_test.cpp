// ServerSocket with the server's side of the service handshake, against base::core::Socket's
// client side in the same process.
#include "base/core/ServerSocket.h"

#include "base/core/Exception.h"
#include "base/core/Socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace base::core {
namespace {

struct HandshakeCase
{
    // Becomes the suffix of the generated test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    bool byName;
    const char* refusal; // empty: accepted
};

class ServerSocketHandshake : public testing::TestWithParam<HandshakeCase>
{
};

// Runs both ends of one connection in this process: the thread accepts, reads the request and
// answers, while the test body registers as the client. An empty refusal means acceptance, after
// which one string is echoed to show that the streams still line up behind the handshake.
TEST_P(ServerSocketHandshake, ClientSeesTheServersAnswer)
{
    const HandshakeCase& c = GetParam();
    SmartPtr<ServerSocket> server = ServerSocket::listenLocal();
    ASSERT_GT(server->getPort(), 0);
    // Written by the serving thread and read only after join, which is what makes the plain struct
    // safe to share.
    Socket::ServiceRequest seen;
    std::thread serving([&] {
        SmartPtr<Socket> accepted = server->accept();
        seen = accepted->readServiceRequest();
        accepted->answerServiceRequest(String(c.refusal));
        if (*c.refusal == 0) {
            // The connection carries on in both directions after the handshake.
            accepted->getOutputStream()->writeString(accepted->getInputStream()->readString());
            accepted->getOutputStream()->flush();
        }
    });
    SmartPtr<Socket> client = Socket::connectLocal(server->getPort());
    auto handshake = [&] {
        if (c.byName)
            client->registerService("olvest/studio.document", "document");
        else
            client->registerConnection(0x01020304);
    };
    if (*c.refusal == 0) {
        handshake();
        client->getOutputStream()->writeString("über");
        client->getOutputStream()->flush();
        EXPECT_EQ(client->getInputStream()->readString(), String("über"));
    } else {
        // A refusal reaches the client as an exception from the register call itself, carrying the
        // server's text unchanged.
        try {
            handshake();
            ADD_FAILURE() << "refusal not raised";
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage(), String(c.refusal));
        }
    }
    // Joining comes before the checks on seen, as the thread may still be finishing when the
    // client has its answer.
    serving.join();
    EXPECT_EQ(seen.byName, c.byName);
    if (c.byName) {
        EXPECT_EQ(seen.typeName, String("olvest/studio.document"));
        EXPECT_EQ(seen.serviceName, String("document"));
    } else {
        EXPECT_EQ(seen.serviceId, 0x01020304);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerSocketHandshake,
                         testing::Values(HandshakeCase{"AcceptedByName", true, ""},
                                         HandshakeCase{"AcceptedById", false, ""},
                                         HandshakeCase{"RefusedByName", true, "Unknown service"},
                                         HandshakeCase{"RefusedById", false, "Unknown id"}),
                         [](const testing::TestParamInfo<HandshakeCase>& info) { return info.param.name; });

TEST(ServerSocket, CloseEndsABlockedAccept)
{
    SmartPtr<ServerSocket> server = ServerSocket::listenLocal();
    std::thread closer([&] {
        // The 50 ms make it likely that accept is already blocked when close comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server->close();
    });
    EXPECT_THROW(server->accept(), IOException);
    closer.join();
    // A second close must do nothing, and an accept started after closing must fail at once
    // instead of blocking.
    server->close();
    EXPECT_THROW(server->accept(), IOException);
}

// A client that sends a request the server cannot take, or none at all, or half of one: the
// server's read ends with an error, within the handshake time limit where the client is silent.
TEST(ServerSocket, BadOrMissingRequestsAreErrors)
{
    const struct
    {
        const char* name;
        // Raw bytes sent in place of a proper request. The last case starts like a request by id
        // but stops after three bytes, so the time limit must also cover a request that has begun.
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"unknown request kind", {9}, "Unexpected service request"},
        {"silence", {}, "The service handshake did not finish within 200 ms"},
        {"half a request by id", {3, 0, 0}, "The service handshake did not finish within 200 ms"},
    };
    SmartPtr<ServerSocket> server = ServerSocket::listenLocal();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection completes in the listener's backlog, so one thread can connect, write and
        // only then accept. The client lives until the end of the round; closing it earlier would
        // turn the silent cases into a closed connection instead of a timeout.
        SmartPtr<Socket> client = Socket::connectLocal(server->getPort());
        for (std::uint8_t byte : c.bytes)
            client->getOutputStream()->writeByte(byte);
        client->getOutputStream()->flush();
        SmartPtr<Socket> accepted = server->accept();
        // Short enough to keep the test quick, and the same 200 appears in the expected messages.
        accepted->setHandshakeTimeLimit(200);
        try {
            accepted->readServiceRequest();
            ADD_FAILURE() << "read a request";
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), c.message);
        }
    }
}

} // namespace
} // namespace base::core
