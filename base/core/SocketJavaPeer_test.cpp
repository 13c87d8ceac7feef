// The service handshake against a real server: base/peer/ServicePeer.java, a ServerSocket with
// DataInputStream and DataOutputStream like the application's, compiled with javac when the test
// runs and listening on the loopback address.
#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "base/core/Socket.h"
#include "base/testsupport/JavaPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace base::core {
namespace {

namespace fs = std::filesystem;

// The server, its port and the compiled classes are static, so one JVM serves the whole suite
// while each test makes its own connections.
class SocketJavaPeer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::JavaPeer::available())
            return;
        peer = new testsupport::JavaPeer();
#ifdef TENVOL_SERVICE_PEER_SOURCE
        // A failed compile leaves port at 0, which SetUp then reports as a failure in each test.
        if (!peer->compile({TENVOL_SERVICE_PEER_SOURCE, TENVOL_WIRE_PEER_SOURCE}))
            return;
#endif
        // The port comes back through this file: its path is the server's last argument, and the
        // number is read once the file appears.
        const fs::path portFile = peer->directory() / "port";
        std::vector<String> arguments;
        for (const std::string& argument : peer->command("ServicePeer"))
            arguments.emplace_back(argument.c_str());
        arguments.emplace_back(portFile.string().c_str());
        server = new ChildProcess();
        server->launch(arguments);
        // The JVM's start-up; generous for loaded machines.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(portFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // If the deadline passed without the file, the extraction fails and port stays 0.
        std::ifstream in(portFile);
        in >> port;
    }
    static void TearDownTestSuite()
    {
        // Either pointer may be null here, after a missing JDK or a failed compile, and delete
        // accepts that. The server goes before the peer whose directory holds its port file.
        delete server; // kills the Java server
        server = nullptr;
        delete peer;
        peer = nullptr;
    }
    void SetUp() override
    {
        // A missing JDK skips the test, while a JDK whose server gave no port fails it.
        if (!testsupport::JavaPeer::available())
            GTEST_SKIP() << "no JDK found when the build was configured";
        ASSERT_GT(port, 0) << "the Java service peer did not start";
    }

    static inline testsupport::JavaPeer* peer = nullptr;
    static inline ChildProcess* server = nullptr;
    static inline std::int32_t port = 0;
};

// The expected outcome is read in the order closed, error, success, so a closed case keeps error
// null although its handshake must throw.
struct HandshakeCase
{
    const char* name;
    std::optional<std::int32_t> id; // by id when set, else by name
    // Both names are read only when id is empty, so the cases by id leave them null.
    const char* typeName;
    const char* serviceName;
    const char* error;   // nullptr: accepted
    bool closed = false; // the server closes instead of answering
};

// Id 258 goes out as the bytes 0, 0, 1, 2, so a swapped byte order would show; -1 goes out as four
// 0xFF bytes and must come back in the reason with its sign. The literals are split after \xA4
// because a hex escape would otherwise take the following c as another digit.
const HandshakeCase handshakeCases[] = {
    {"RemoteCommandByName", {}, "remote-command", "remote-command", nullptr},
    {"EngineConfigurationByName",
     {},
     "olvest/kavel_engine_configuration.engine_configuration",
     "engine_configuration",
     nullptr},
    // Non-ASCII both ways: the name goes out in UTF-16, the reason comes back in UTF-16.
    {"UnknownNameIsRefusedWithTheServersText",
     {},
     "ControlSurfaceService",
     "Steuerfl\xC3\xA4"
     "che \xE2\x99\xAB",
     "Unknown service: ControlSurfaceService/Steuerfl\xC3\xA4"
     "che \xE2\x99\xAB"},
    {"AcceptedId", 258, nullptr, nullptr, nullptr},
    {"UnknownIdIsRefused", -1, nullptr, nullptr, "Unknown service id: -1"},
    {"OtherStatusByte", 99, nullptr, nullptr, "Unexpected response from server"},
    {"ServerClosesBeforeReplying", 100, nullptr, nullptr, nullptr, true},
};

TEST_F(SocketJavaPeer, HandshakeRepliesReachTheCaller)
{
    for (const HandshakeCase& c : handshakeCases) {
        SCOPED_TRACE(c.name);
        // A fresh connection for each case keeps a refusal or a close from affecting the next one.
        SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), port);
        auto handshake = [&] {
            if (c.id)
                socket->registerConnection(*c.id);
            else
                socket->registerService(String(c.typeName), String(c.serviceName));
        };
        if (c.closed) {
            // A close before the status byte must surface as ConnectionClosedException with an
            // empty message, not as a refusal.
            try {
                handshake();
                ADD_FAILURE() << "no exception";
            } catch (const ConnectionClosedException& e) {
                EXPECT_TRUE(e.getMessage().isEmpty());
            }
            continue;
        }
        if (c.error) {
            try {
                handshake();
                ADD_FAILURE() << "no exception";
            } catch (const ConnectionClosedException&) {
                ADD_FAILURE() << "closed instead of a reply";
            } catch (const IOException& e) {
                // For a refusal this is the server's reason, decoded from UTF-16; for an unknown
                // status byte it is the client's own text.
                EXPECT_EQ(e.getMessage().toUtf8(), c.error);
            }
            continue;
        }
        // A throw here ends the whole test, later cases included.
        ASSERT_NO_THROW(handshake());
        // After the handshake the connection carries the caller's protocol, text in UTF-16.
        socket->getOutputStream()->writeString(String("gr\xC3\xBC\xC3\x9F dich"));
        // The text waits in the output buffer until this flush. Without it the read below would
        // wait for an echo with no time limit, since the handshake deadline is cleared by now.
        socket->getOutputStream()->flush();
        EXPECT_EQ(socket->getInputStream()->readString().toUtf8(), "echo: gr\xC3\xBC\xC3\x9F dich");
    }
}

TEST_F(SocketJavaPeer, LocalHostFallbackReachesTheServer)
{
    SmartPtr<Socket> socket = Socket::connect(String(), port);
    // An empty host goes to connectLocal, whose first name already reaches the server, so the
    // Socket reports that name and not the empty one.
    EXPECT_EQ(socket->getHost().toUtf8(), "127.0.0.1");
    EXPECT_NO_THROW(socket->registerService(String("remote-command"), String("remote-command")));
}

} // namespace
} // namespace base::core
