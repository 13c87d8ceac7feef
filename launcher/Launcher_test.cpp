// The launcher as the user starts it: kavel run as a subprocess of a temporary installation whose
// runtime is the system's JDK (or a stand-in that records its creation arguments) and whose main
// class is a stub that records what it receives.
#include "launcher/Launcher.h"
#include "launcher/testsupport/Installation.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testsupport::Installation;
using testsupport::Runtime;
using testsupport::settings;

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The options of the virtual machine as the stub sees them (HotSpot leaves the class path out).
std::vector<std::string> standardOptions(const Installation& installation)
{
    return {"vfprintf", "-Djava.library.path=" + installation.directory().string() + "/bin",
            "-XX:ErrorFile=" + installation.settingsFolder().string() + "/tenvol-studio-jvm-crash.log",
            "-Xms128m", "-Xmx1024m"};
}

TEST(LauncherStartup, MainReceivesTheSettingsThenThePaths)
{
    Installation installation;
    // No arguments, then paths: one with a space, one in UTF-8, one whose bytes are not UTF-8
    // (taken byte by byte), and a "--debug" that is a path, after a first one with its port.
    const struct
    {
        std::vector<std::string> arguments;
        std::vector<std::string> paths;
    } cases[] = {
        {{}, {}},
        {{"/music/a b.wav", "Caf\xC3\xA9.tvs", "\xE9t\xE9"},
         {"/music/a b.wav", "Caf\xC3\xA9.tvs", "\xC3\xA9t\xC3\xA9"}},
    };
    for (const auto& c : cases) {
        fs::remove(installation.stubRecord());
        const testsupport::Run run = installation.run(c.arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.dialogs.empty());
        EXPECT_EQ(Installation::lines(installation.stubRecord(), "arg "),
                  joined(settings(installation.directory()), c.paths));
        EXPECT_EQ(Installation::lines(installation.stubRecord(), "option "), standardOptions(installation));
        EXPECT_EQ(Installation::lines(installation.stubRecord(), "dir "),
                  std::vector<std::string>{installation.directory().string()});
    }
    EXPECT_TRUE(fs::is_directory(installation.settingsFolder())); // made for the crash log
}

TEST(LauncherStartup, NormalEndWaitsForTheApplicationsThreads)
{
    Installation installation;
    const testsupport::Run run = installation.run({}, {{"KAVEL_STUB_MODE", "thread"}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Installation::lines(installation.stubRecord(), "thread "), std::vector<std::string>{"done"});
}

bool processGone(pid_t pid)
{
    const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close + 1, 3, " Z ") == 0);
}

TEST(LauncherStartup, UncaughtExceptionEndsTheApplicationsProcesses)
{
    Installation installation;
    const testsupport::Run run = installation.run({}, {{"KAVEL_STUB_MODE", "throw"}});
    EXPECT_EQ(run.exitCode, 255);
    ASSERT_EQ(run.dialogs.size(), 1u);
    EXPECT_EQ(run.dialogs[0], "Java Exception calling void"); // no system call failed
    const std::vector<std::string> child = Installation::lines(installation.stubRecord(), "child ");
    ASSERT_EQ(child.size(), 1u);
    const pid_t pid = std::stoi(child[0]);
    EXPECT_TRUE(testsupport::waitFor([&] { return processGone(pid); }));
    if (!processGone(pid))
        kill(pid, SIGKILL);
}

// A shell with job control (on a terminal of its own) starts kavel at the head of a pipeline's
// process group: the other members are the shell's, not kavel's, and outlive it; what kavel
// itself started still ends with it.
TEST(LauncherStartup, PipelinePeersOutliveTheLauncher)
{
    const struct
    {
        const char* mode;
        const char* statuses; // of kavel, the peer and tee
    } cases[] = {{"", "0 0 0"}, {"throw", "255 0 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Installation installation;
        const fs::path script = installation.root() / "pipeline.sh";
        const fs::path log = installation.root() / "log";
        const fs::path statuses = installation.root() / "statuses";
        std::ofstream(script) << "'" << installation.program().string() << "' | (sleep 1; echo whole) | tee '"
                              << log.string() << "' > /dev/null\necho \"${PIPESTATUS[*]}\" > '"
                              << statuses.string() << "'\n";
        const testsupport::Run run = installation.finish(
            installation.startCommand({"script", "-qec", "bash -m '" + script.string() + "'", "/dev/null"},
                                      {{"SHELL", "/bin/sh"}, {"KAVEL_STUB_MODE", c.mode}}));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(testsupport::readFile(statuses), std::string(c.statuses) + "\n");
        EXPECT_EQ(testsupport::readFile(log), "whole\n");
        for (const std::string& child : Installation::lines(installation.stubRecord(), "child ")) {
            const pid_t pid = std::stoi(child);
            EXPECT_TRUE(testsupport::waitFor([&] { return processGone(pid); }));
            if (!processGone(pid))
                kill(pid, SIGKILL);
        }
    }
}

// The system's text follows a message only when asked for and when the failing call left an
// error code: a cleared errno stands for a call that set none.
TEST(LauncherMessages, SystemTextOnlyWhereTheFailingCallSetOne)
{
    base::testsupport::DialogStandIn dialog;
    base::testsupport::ScopedEnvironment command("MESSAGE_DIALOG_COMMAND", dialog.dialogProgram());
    base::testsupport::ScopedEnvironment exitCode("DIALOG_EXIT", "101");
    base::testsupport::ScopedEnvironment display("DISPLAY", std::nullopt);
    const struct
    {
        int error;
        bool withSystemError;
        const char* shown;
    } cases[] = {
        {EEXIST, true, "Failed.\n\nERROR: File exists"},
        {0, true, "Failed.\n"},
        {EEXIST, false, "Failed.\n"},
    };
    for (const auto& c : cases) {
        errno = c.error;
        showFatalError(base::core::String("Failed.\n"), c.withSystemError);
    }
    const std::vector<std::vector<std::string>> runs = dialog.runs("dialog");
    ASSERT_EQ(runs.size(), std::size(cases));
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].back(), cases[i].shown) << i;
}

TEST(LauncherStartup, MissingMainClassOrMethodIsReported)
{
    const struct
    {
        const char* jar;
        const char* message;
    } cases[] = {
        {nullptr, "Exception in thread \"main\" java.lang.NoClassDefFoundError: "
                  "com/tenvol/kvl/app/KavelMainApplication"},
        {TENVOL_NOMAIN_JAR, "Exception in thread \"main\" java.lang.NoSuchMethodError: main"},
    };
    for (const auto& c : cases) {
        Installation installation;
        installation.useJar(c.jar);
        const testsupport::Run run = installation.run({});
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.dialogs, std::vector<std::string>{c.message});
    }
}

// A free TCP port of the loopback address.
int freePort()
{
    const int handle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    close(handle);
    return ntohs(address.sin_port);
}

// Reads JDWP packets until the reply to the command with id 1. A machine that waited for its
// debugger sends its VMStart event as soon as the debugger attaches, so the reply may come second;
// leaving any of it unread would make the close a reset, which can drop the Resume command before
// the agent has read it.
bool readReplyToFirstCommand(int handle)
{
    for (int packet = 0; packet < 16; ++packet) {
        unsigned char header[11];
        if (recv(handle, header, sizeof header, MSG_WAITALL) != sizeof header)
            return false;
        const std::uint32_t length = std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 |
                                     std::uint32_t(header[2]) << 8 | header[3];
        const std::uint32_t id = std::uint32_t(header[4]) << 24 | std::uint32_t(header[5]) << 16 |
                                 std::uint32_t(header[6]) << 8 | header[7];
        if (length < sizeof header || length > 65536)
            return false;
        std::vector<char> rest(length - sizeof header);
        if (!rest.empty() && recv(handle, rest.data(), rest.size(), MSG_WAITALL) != ssize_t(rest.size()))
            return false;
        if ((header[8] & 0x80) != 0 && id == 1)
            return true;
    }
    return false;
}

// Attaches to the debugging agent of a virtual machine that waits for one, and resumes it:
// the JDWP handshake, then the command VirtualMachine.Resume, and detaches once it is answered (a
// debugger that stays keeps the machine from ending).
bool resumeSuspendedVm(int port)
{
    int handle = -1;
    const bool connected = testsupport::waitFor([&] {
        handle = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return true;
        close(handle);
        return false;
    });
    if (!connected)
        return false;
    const char handshake[] = "JDWP-Handshake";
    char reply[32];
    bool ok = send(handle, handshake, 14, 0) == 14 && recv(handle, reply, 14, MSG_WAITALL) == 14;
    // length 11, id 1, flags 0, command set 1 (VirtualMachine), command 9 (Resume)
    const unsigned char resume[] = {0, 0, 0, 11, 0, 0, 0, 1, 0, 1, 9};
    ok = ok && send(handle, resume, sizeof resume, 0) == sizeof resume && readReplyToFirstCommand(handle);
    close(handle);
    return ok;
}

TEST(LauncherDebug, TheFirstDebugOptionGivesTheAgentItsPort)
{
    Installation installation;
    const int port = freePort();
    const std::string agent =
        "-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=" + std::to_string(port);
    const struct
    {
        std::vector<std::string> arguments;
        std::vector<std::string> paths;
    } cases[] = {
        {{"--debug", std::to_string(port), "a.tvs", "b.tvs"}, {"a.tvs", "b.tvs"}},
        {{"a.tvs", "--debug", std::to_string(port), "--debug", "7"}, {"a.tvs", "--debug", "7"}},
    };
    for (const auto& c : cases) {
        fs::remove(installation.stubRecord());
        const pid_t pid = installation.start(c.arguments);
        EXPECT_TRUE(resumeSuspendedVm(port));
        const testsupport::Run run = installation.finish(pid);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(Installation::lines(installation.stubRecord(), "arg "),
                  joined(settings(installation.directory()), c.paths));
        std::vector<std::string> options = standardOptions(installation);
        options.insert(options.begin() + 1, agent); // right after the output hook
        EXPECT_EQ(Installation::lines(installation.stubRecord(), "option "), options);
    }
}

TEST(LauncherDebug, DebugWithoutAValidPortEndsAtOnce)
{
    // "--debug" last ends without a message; a port that is no decimal TCP port ends with one.
    Installation installation(Runtime::StandIn);
    const struct
    {
        std::vector<std::string> arguments;
        const char* message; // nullptr: none
    } cases[] = {
        {{"--debug"}, nullptr},
        {{"a.tvs", "--debug"}, nullptr},
        {{"--debug", "*:5005"}, "The debug port must be a number from 1 to 65535: *:5005"},
        {{"--debug", "0"}, "The debug port must be a number from 1 to 65535: 0"},
        {{"--debug", "65536"}, "The debug port must be a number from 1 to 65535: 65536"},
        {{"--debug", ""}, "The debug port must be a number from 1 to 65535: "},
    };
    for (const auto& c : cases) {
        const testsupport::Run run = installation.run(c.arguments);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.dialogs, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(installation.standInRecord())); // no runtime was loaded
    }
}

TEST(LauncherOptions, OptionsReachTheRuntimeInOrderAndItsRefusalIsShown)
{
    Installation installation(Runtime::StandIn);
    const std::string bin = installation.directory().string() + "/bin";
    const std::string crashLog =
        "-XX:ErrorFile=" + installation.settingsFolder().string() + "/tenvol-studio-jvm-crash.log";
    const std::vector<std::string> options = {"vfprintf hook",
                                              "-Djava.library.path=" + bin,
                                              "-Djava.class.path=bin/tenvol.jar:bin/libs.jar:bin/lwjgl.jar",
                                              crashLog,
                                              "-Xms128m",
                                              "-Xmx1024m"};
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        testsupport::EnvironmentChanges environment;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {"RefusedOption",
         {"a.tvs"},
         {{"STANDIN_JVM_REFUSE", "ErrorFile"}},
         options,
         "Unrecognized VM option '" + crashLog.substr(4) +
             "'\nError: Could not create the Java Virtual Machine.\n"},
        {"SilentFailure", {}, {}, options, "The Java virtual machine could not be created (error -1).\n"},
        {"DebugAgentFirst",
         {"--debug", "5005"},
         {},
         joined({"vfprintf hook", "-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=5005"},
                {options.begin() + 1, options.end()}),
         "The Java virtual machine could not be created (error -1).\n"},
        {"NoDataFolderNoCrashLog",
         {},
         {{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}},
         {"vfprintf hook", "-Djava.library.path=" + bin,
          "-Djava.class.path=bin/tenvol.jar:bin/libs.jar:bin/lwjgl.jar", "-Xms128m", "-Xmx1024m"},
         "The Java virtual machine could not be created (error -1).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::Run run = installation.run(c.arguments, c.environment);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.dialogs, std::vector<std::string>{c.message});
        EXPECT_EQ(Installation::lines(installation.standInRecord(), "version "),
                  std::vector<std::string>{"10006"});
        EXPECT_EQ(Installation::lines(installation.standInRecord(), "ignoreUnrecognized "),
                  std::vector<std::string>{"0"});
        EXPECT_EQ(Installation::lines(installation.standInRecord(), "option "), c.options);
    }
}

TEST(LauncherOptions, PathOutsideTheSystemEncodingIsRefusedOnce)
{
    // Under the "C" locale the option texts are ASCII; the folder's name is not.
    Installation installation(Runtime::StandIn, "Tenv\xC3\xB6l Studio");
    const testsupport::Run run = installation.run({}, {{"LC_ALL", "C"}});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.dialogs,
              std::vector<std::string>{"The installation directory contains illegal characters.\n\n\n"
                                       "Please reinstall in a directory containing only valid ANSI "
                                       "characters."});
    EXPECT_FALSE(fs::exists(installation.standInRecord()));

    // Where the locale's encoding holds it, the folder is fine.
    const testsupport::Run utf8 = installation.run({}, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(Installation::lines(installation.standInRecord(), "option -Djava.library.path="),
              std::vector<std::string>{installation.directory().string() + "/bin"});
}

// The registered runtime: HKEY_LOCAL_MACHINE's "SOFTWARE\JavaSoft\Java Runtime Environment".
std::string registry(const std::string& versionLine, const std::string& runtimeLine)
{
    return "[SOFTWARE\\JavaSoft\\Java Runtime Environment]\n" + versionLine +
           "\n[SOFTWARE\\JavaSoft\\Java Runtime Environment\\17]\n" + runtimeLine + "\n";
}

TEST(LauncherRuntime, InstallationRuntimeFirstThenTheRegistry)
{
    const std::string systemJvm = std::string(TENVOL_JAVA_HOME) + "/lib/server/libjvm.so";
    const std::string missing = "/nonexistent/libjvm.so";
    const std::string tooLong = "/" + std::string(511, 'x');
    const struct
    {
        const char* name;
        Runtime runtime;
        std::optional<std::string> registry;
        int exitCode;
        std::vector<std::string> dialogs;
    } cases[] = {
        // With a runtime of its own the registry is not read: it names a library that would fail.
        {"OwnRuntime",
         Runtime::Linked,
         registry("\"CurrentVersion\"=\"17\"", "\"RuntimeLib\"=\"" + missing + "\""),
         0,
         {}},
        {"RegisteredRuntime",
         Runtime::None,
         registry("\"CurrentVersion\"=\"17\"", "\"RuntimeLib\"=\"" + systemJvm + "\""),
         0,
         {}},
        {"NoKey", Runtime::None, std::nullopt, 255, {"Can't open registry key.\n", "Couldn't locate JRE.\n"}},
        {"UnreadableStore",
         Runtime::None,
         "not a registry",
         255,
         {"Can't open registry key.\n", "Couldn't locate JRE.\n"}},
        {"NoCurrentVersion",
         Runtime::None,
         registry("", "\"RuntimeLib\"=\"" + systemJvm + "\""),
         255,
         {"Couldn't locate JRE.\n"}},
        {"NoVersionSubkey",
         Runtime::None,
         registry("\"CurrentVersion\"=\"18\"", ""),
         255,
         {"Couldn't locate JRE.\n"}},
        {"NoRuntimeLib",
         Runtime::None,
         registry("\"CurrentVersion\"=\"17\"", ""),
         255,
         {"no path found\n", "Couldn't locate JRE.\n"}},
        {"RuntimeLibTooLong",
         Runtime::None,
         registry("\"CurrentVersion\"=\"17\"", "\"RuntimeLib\"=\"" + tooLong + "\""),
         255,
         {"no path found\n", "Couldn't locate JRE.\n"}},
        {"RuntimeNotLoadable",
         Runtime::None,
         registry("\"CurrentVersion\"=\"17\"", "\"RuntimeLib\"=\"" + missing + "\""),
         255,
         {"Couldn't load DLL " + missing + ".\nERROR: " + missing +
          ": cannot open shared object file: No such file or directory"}},
        {"RuntimeWithoutEntry",
         Runtime::None,
         registry("\"CurrentVersion\"=\"17\"", "\"RuntimeLib\"=\"" TENVOL_EMPTY_LIBRARY "\""),
         255,
         {"Couldn't find JNI_CreateJavaVM.\n\nERROR: " TENVOL_EMPTY_LIBRARY
          ": undefined symbol: JNI_CreateJavaVM"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation(c.runtime);
        if (c.registry)
            installation.writeRegistry(*c.registry);
        const testsupport::Run run = installation.run({});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.dialogs, c.dialogs);
        EXPECT_EQ(fs::exists(installation.stubRecord()), c.exitCode == 0);
    }
}

} // namespace
} // namespace launcher
