// A second start of the launcher against a running application: the Java service peer
// (base/peer/ServicePeer.java) stands in for the application's "remote-command" service and
// records what each connection sent.
#include "launcher/testsupport/Installation.h"

#include "base/core/ChildProcess.h"
#include "base/core/GlobalMutex.h"
#include "base/testsupport/JavaPeer.h"

#include <fstream>
#include <string>
#include <unistd.h>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testsupport::Installation;
using testsupport::Runtime;

// Runs one Java peer for the whole suite. The peer publishes its port in a file and writes what a
// connection sent to record(), so tests share that file and must clear it before a run.
class InstanceForwarding : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        peer = new base::testsupport::JavaPeer();
        // Returning early leaves port at 0, so SetUp fails the tests with a message instead of
        // letting them run without a peer.
        if (!peer->compile({TENVOL_SERVICE_PEER_SOURCE, TENVOL_WIRE_PEER_SOURCE}))
            return;
        const fs::path portFile = peer->directory() / "port";
        std::vector<base::core::String> arguments;
        for (const std::string& argument : peer->command("ServicePeer"))
            arguments.emplace_back(argument.c_str());
        arguments.emplace_back(portFile.string().c_str());
        arguments.emplace_back(record().string().c_str());
        server = new base::core::ChildProcess();
        server->launch(arguments);
        // The port is known only once the peer has written it. If the file does not appear in
        // time, the read below fails and port stays 0.
        testsupport::waitFor([&] { return fs::exists(portFile); });
        std::ifstream(portFile) >> port;
    }
    static void TearDownTestSuite()
    {
        delete server; // kills the peer
        server = nullptr;
        delete peer;
        peer = nullptr;
    }
    void SetUp() override { ASSERT_GT(port, 0) << "the Java service peer did not start"; }

    // Needs peer, so it can be called only between SetUpTestSuite and TearDownTestSuite.
    static fs::path record() { return peer->directory() / "record"; }

    // The port file of the running application: four bytes big-endian, then what follows.
    static std::string portBytes(std::uint32_t value, const std::string& after = "")
    {
        // The casts keep the low eight bits of each shifted value: 65536 gives 00 01 00 00, the
        // first number past the valid port range. The braces build the string from single
        // characters, so zero bytes stay in it.
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)} +
               after;
    }

    static inline base::testsupport::JavaPeer* peer = nullptr;
    static inline base::core::ChildProcess* server = nullptr;
    static inline int port = 0;
};

// A port where no one listens: tcpmux, privileged and unused on a test machine.
constexpr std::uint32_t closedPort = 1;

TEST_F(InstanceForwarding, SecondStartSendsItsLinesAndEndsWithZero)
{
    // The process id in the name keeps test runs that share a working folder apart. The file has
    // to exist, because only an existing relative path is sent with the folder in front.
    const fs::path relative = "tenvol-forward-" + std::to_string(getpid()) + ".tvs";
    std::ofstream(relative) << "song";
    // Each case is one run of the launcher, with the state it finds and what must come of it. An
    // empty portFile string still creates a file, with no bytes in it, unlike nullopt. A null
    // answer writes no answer file, and the peer then accepts the request. An empty dialogs list
    // means that no dialog may appear.
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> portFile; // nothing: none
        const char* answer;                  // how the application answers the request
        std::optional<std::string> sent;     // nothing: no accepted connection
        std::vector<std::string> dialogs;
    } cases[] = {
        {"NoArguments", {}, portBytes(port), nullptr, "bring-to-front\n", {}},
        {"ThreePaths",
         {"/a/one.tvs", "two three.wav", "/x/Caf\xC3\xA9 \xE2\x99\xAB.tvs"},
         portBytes(port),
         nullptr,
         "open /a/one.tvs\nopen two three.wav\nopen /x/Caf\xC3\xA9 \xE2\x99\xAB.tvs\n",
         {}},
        {"DebugAndPortAreNotSent", {"--debug", "5005"}, portBytes(port), nullptr, "bring-to-front\n", {}},
        {"BytesAfterThePortAreIgnored", {"a"}, portBytes(port, "\x01\x02garbage"), nullptr, "open a\n", {}},
        // The running application's working folder is not this one.
        {"AnExistingRelativePathGoesWithTheWorkingFolder",
         {"./" + relative.filename().string(), "missing.tvs"},
         portBytes(port),
         nullptr,
         "open " + fs::absolute(relative).string() + "\nopen missing.tvs\n",
         {}},
        {"InvalidUtf8StopsTheLines",
         {"a", "b\xE9", "c"},
         portBytes(port),
         nullptr,
         "open a\n",
         {"Error asking Tenvol Studio to open file"}},
        {"NoPortFile",
         {"a"},
         std::nullopt,
         nullptr,
         std::nullopt,
         {"Could not determine port that server is running on"}},
        {"EmptyPortFile",
         {"a"},
         "",
         nullptr,
         std::nullopt,
         {"Could not determine port that server is running on"}},
        {"ShortPortFile",
         {"a"},
         std::string("\0\0\x1f", 3),
         nullptr,
         std::nullopt,
         {"Could not determine port that server is running on"}},
        {"PortOutOfRange",
         {"a"},
         portBytes(65536),
         nullptr,
         std::nullopt,
         {"Could not determine port that server is running on"}},
        {"NoOneListens",
         {"a"},
         portBytes(closedPort),
         nullptr,
         std::nullopt,
         {"Could not open socket to existing application"}},
        {"RequestRefused",
         {"a"},
         portBytes(port),
         "refuse refused: busy",
         std::nullopt,
         {"Could not open socket to existing application"}},
        {"UnexpectedStatus",
         {},
         portBytes(port),
         "status 7",
         std::nullopt,
         {"Could not open socket to existing application"}},
    };
    // The first instance: the lock held by this process.
    Installation installation(Runtime::StandIn);
    // Set before the mutex is created, so that this process and the launcher runs work with the
    // same temporary folder when they compete for the lock.
    const base::testsupport::ScopedEnvironment tmp("TMPDIR", installation.tmp().string());
    // Stays held until the test ends, the "--debug" run included, so the launcher keeps finding
    // another instance and does not become the first one itself.
    const base::core::GlobalMutex first(base::core::String("Global\\TenvolStudioSingleInstanceMutex"));
    ASSERT_EQ(first.state(), base::core::GlobalMutex::State::Owned);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files outlive a case. An old record would satisfy the wait below at once, and an
        // old answer would make the peer refuse a request that this case expects to succeed.
        fs::remove(record());
        fs::remove(fs::path(record().string() + ".answer"));
        if (c.answer)
            std::ofstream(record().string() + ".answer") << c.answer;
        // Clears the port file of the case before, so that a case without one really finds none.
        fs::remove_all(installation.settingsFolder());
        if (c.portFile) {
            fs::create_directories(installation.settingsFolder());
            // Binary mode writes the port bytes unchanged, whatever their values.
            std::ofstream(installation.settingsFolder() / "server-port", std::ios::binary) << *c.portFile;
        }
        const testsupport::Run run = installation.run(c.arguments);
        // Holds for the failing cases too: a start that could not forward shows its dialog and
        // still ends with 0.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.dialogs, c.dialogs);
        if (c.sent) {
            // The peer is a separate process and may write its record after the launcher has
            // ended, hence the wait before reading.
            EXPECT_TRUE(testsupport::waitFor([&] { return fs::exists(record()); }));
            EXPECT_EQ(testsupport::readFile(record()), *c.sent);
        } else {
            EXPECT_FALSE(fs::exists(record()));
        }
        EXPECT_FALSE(fs::exists(installation.standInRecord())); // no runtime was loaded
    }
    fs::remove(relative);
    // "--debug" last ends at once, with another instance running too: nothing is sent.
    fs::remove(record());
    // "--debug" without a port after it ends the launcher before it forwards, which shows in the
    // exit code: 255 here against 0 for the cases above.
    const testsupport::Run debug = installation.run({"--debug"});
    EXPECT_EQ(debug.exitCode, 255);
    EXPECT_TRUE(debug.dialogs.empty());
    EXPECT_FALSE(fs::exists(record()));
}

// Here a real launcher process is the first instance, not a lock held by the test. It shows that a
// second start forwards even while the first is still starting up.
TEST_F(InstanceForwarding, StartDuringTheFirstsStartUpForwards)
{
    // The first instance stays in the creation of its virtual machine until released.
    Installation installation(Runtime::StandIn);
    const fs::path release = installation.root() / "release";
    const pid_t first = installation.start({}, {{"STANDIN_JVM_WAIT", release.string()}});
    ASSERT_TRUE(testsupport::waitFor([&] { return fs::exists(installation.standInRecord()); }));

    // The peer is shared with the other test, so a record or answer left there must not count
    // here.
    fs::remove(record());
    fs::remove(fs::path(record().string() + ".answer"));
    fs::create_directories(installation.settingsFolder());
    // The test writes the port file itself, pointing at the Java peer, because the first instance
    // is held in its start-up.
    std::ofstream(installation.settingsFolder() / "server-port", std::ios::binary) << portBytes(port);
    const testsupport::Run second = installation.run({"late.tvs"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.dialogs.empty());
    EXPECT_TRUE(testsupport::waitFor([&] { return fs::exists(record()); }));
    EXPECT_EQ(testsupport::readFile(record()), "open late.tvs\n");

    // Creating the file releases the first instance. This must come before finish, which would
    // otherwise wait for a process that is still held.
    std::ofstream(release.string()) << "go";
    EXPECT_EQ(installation.finish(first).exitCode, 255);
}

} // namespace
} // namespace launcher
