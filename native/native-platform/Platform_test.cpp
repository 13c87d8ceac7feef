/*
 * Exercises the native platform library through its Java entry points: process memory use,
 * background input and output, the computer name, DPI awareness, registry reads and the loading of
 * the libraries. Tests that use the fixture call static Java methods in this process, while the
 * crash test starts a peer process, because the fault ends the process it happens in. The registry
 * tests share one temporary folder, written before the first of them and reached through an
 * environment variable. The last test calls the registry decoding directly, without Java, to reach
 * its size limits.
 */
#include "base/core/Environment.h"
#include "base/core/Process.h"
#include "native/native-platform/Conversions.h"
#include "native/testsupport/JniTest.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace native {
namespace {

using testsupport::callStatic;
using testsupport::takeJavaException;
using testsupport::utf8Of;

const std::string platformClass = std::string(testsupport::nativePlatform) + "Platform";
const std::string registryClass = std::string(testsupport::nativePlatform) + "WindowsRegistry";
const std::string windowsPlatform = std::string(testsupport::nativePlatform) + "WindowsPlatform";

using PlatformTest = testsupport::JniTest;

TEST_F(PlatformTest, MemoryUseGrowsWithWhatTheProcessFills)
{
    // 64 MiB, or 67,108,864 bytes, large enough to stand out from whatever else the process
    // allocates between the two measurements.
    constexpr std::size_t block = std::size_t{64} << 20;
    const jlong before = callStatic<jlong>(env, platformClass, "getProcessMemoryUsage", "()J");
    auto memory = std::make_unique<char[]>(block);
    // Writing every byte makes the system back the whole block with private pages; memory merely
    // reserved might not be counted.
    std::memset(memory.get(), 1, block);
    const jlong after = callStatic<jlong>(env, platformClass, "getProcessMemoryUsage", "()J");
    EXPECT_GT(before, 0);
    // Allows 1 MiB for other memory given back meanwhile, so the growth must be at least 63 MiB.
    EXPECT_GE(after - before, static_cast<jlong>(block) - (jlong{1} << 20)) << before << " -> " << after;
    // Reads the block after the second measurement, so the compiler cannot drop the fill as
    // unused.
    EXPECT_EQ(memory[block - 1], 1);
}

TEST_F(PlatformTest, BackgroundModePutsTheCallingThreadsInputAndOutputInTheIdleClass)
{
    // On a thread of its own, attached as an application thread would be.
    jboolean entered = JNI_FALSE;
    // Stays -1 if attaching fails; -1 >> 13 is still -1, so the class check fails instead of
    // passing by accident.
    long priority = -1;
    std::thread thread([&] {
        JNIEnv* threadEnv = nullptr;
        JavaVM* vm = testsupport::javaVm();
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&threadEnv), nullptr) != JNI_OK)
            return;
        entered = callStatic<jboolean>(threadEnv, platformClass, "initThreadForBackgroundIONative", "()Z");
        // Made as a raw system call because glibc has no wrapper for it. It has to run on this
        // thread, before it ends, since the priority belongs to the thread. The class sits above
        // the low 13 bits: 3 << 13 is 24576, and shifting that back gives 3.
        priority = syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, static_cast<long>(gettid()));
        vm->DetachCurrentThread();
    });
    // The thread writes entered and priority without a lock; only the join makes them readable
    // here.
    thread.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(priority >> 13, 3) << "IOPRIO_CLASS_IDLE";
}

TEST_F(PlatformTest, ComputerNameReportsTheAssertionAndGivesNull)
{
    testing::internal::CaptureStderr();
    auto name = callStatic<jstring>(env, platformClass, "getNativeComputerName", "()Ljava/lang/String;");
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(name, nullptr);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_NE(report.find("Illegal state: Should not be called"), std::string::npos) << report;
    EXPECT_NE(report.find("src\\main\\cpp\\Platform"), std::string::npos) << report;
}

// Even -1, which is no awareness level, is answered with true.
TEST_F(PlatformTest, DpiAwarenessIsTheSameAnswerWhateverIsAsked)
{
    for (jint argument : {0, 1, 2, -1})
        EXPECT_TRUE(callStatic<jboolean>(env, windowsPlatform, "SetProcessDpiAwareness", "(I)Z", argument));
}

TEST(PlatformCrash, ACrashInNativeCodeLeavesTheMachinesReportNamingTheLibrary)
{
    const std::filesystem::path report =
        std::filesystem::temp_directory_path() / ("tenvol-native-crash-" + std::to_string(getpid()) + ".log");
    // A report left by an earlier process with the same id could otherwise satisfy the search
    // below.
    std::filesystem::remove(report);
    const std::int32_t exitCode =
        base::core::runProcess({base::core::String(TENVOL_NATIVE_PEER), base::core::String("crash"),
                                base::core::String(report.c_str())});
    // If the peer wrote no report, the stream fails to open, the text is empty and the search for
    // the library name fails.
    std::ifstream in(report);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(report);
    EXPECT_NE(exitCode, 0);
    EXPECT_NE(text.find("libnative-platform.so"), std::string::npos) << text.substr(0, 2000);
}

using LibraryLoadTest = testsupport::JniTest;

TEST_F(LibraryLoadTest, NoLibraryInstallsSignalHandlers)
{
    // A null new action makes sigaction only read the current one. Signal numbers it refuses, such
    // as those the C library keeps for itself, are left out of both tables alike.
    auto handlers = [] {
        std::vector<std::pair<int, void*>> table;
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action
            {
            };
            if (sigaction(signal, nullptr, &action) == 0)
                table.emplace_back(signal, reinterpret_cast<void*>(action.sa_handler));
        }
        return table;
    };
    const auto before = handlers();
    const std::string libraries = TENVOL_NATIVE_LIBRARIES;
    // Walks a colon-separated list. For "a.so:b.so" the first piece is 0 to 4; then start is 5,
    // find gives npos, min turns that into 9, and start becomes 10, which ends the loop.
    for (std::size_t start = 0; start < libraries.size();) {
        const std::size_t end = std::min(libraries.find(':', start), libraries.size());
        callStatic<void>(env, "com/tenvol/testsupport/Libraries", "load", "(Ljava/lang/String;)V",
                         string(libraries.substr(start, end - start)));
        EXPECT_EQ(takeJavaException(env).message, "") << libraries.substr(start, end - start);
        start = end + 1;
    }
    // Runs native code once more, so that a handler installed on first use would show as well.
    callStatic<jlong>(env, platformClass, "getProcessMemoryUsage", "()J");
    EXPECT_EQ(handlers(), before);
}

class RegistryTest : public testsupport::JniTest
{
protected:
    // Runs once before the suite's first test, so the file and the variable are in place before
    // any read.
    static void SetUpTestSuite()
    {
        // The two long values lie on either side of the limit: 511 characters and a terminator
        // take 1024 bytes in UTF-16, 512 take 1026.
        std::filesystem::create_directories(folder / "tenvol/registry");
        std::ofstream(folder / "tenvol/registry/HKEY_LOCAL_MACHINE.reg") << "[SOFTWARE\\Tenvol]\n"
                                                                            "\"Short\"=\"abc\"\n"
                                                                            "\"Longest\"=\""
                                                                         << std::string(511, 'x')
                                                                         << "\"\n"
                                                                            "\"TooLong\"=\""
                                                                         << std::string(512, 'x')
                                                                         << "\"\n"
                                                                            "\"Number\"=dword:00410042\n"
                                                                            "@=\"default\"\n";
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder); }

    // A null subKey or name is passed on as a Java null; a null name asks for the key's default
    // value, the "@" line.
    std::string read(jint root, const char* subKey, const char* name)
    {
        auto text = callStatic<jstring>(env, registryClass, "readRegistryStringValue",
                                        "(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;", root,
                                        subKey ? string(subKey) : nullptr, name ? string(name) : nullptr);
        return utf8Of(env, text);
    }

    static inline const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tenvol-native-registry-" + std::to_string(getpid()));
};

TEST_F(RegistryTest, ReadsOneValueAsText)
{
    // The unsigned constant does not fit a positive jint; the cast keeps its bits and gives
    // -2147483646.
    constexpr jint localMachine = static_cast<jint>(0x80000002u);
    // "Number" shows that the type is not looked at: dword 00410042 is stored as 42 00 41 00, the
    // units "B" and "A", and the last unit is dropped as if it were a terminator.
    const struct
    {
        jint root;
        const char* subKey;
        const char* name;
        std::string text;
    } cases[] = {
        {localMachine, "SOFTWARE\\Tenvol", "Short", "abc"},
        {localMachine, "software\\tenvol", "short", "abc"},
        {localMachine, "SOFTWARE\\Tenvol", "Longest", std::string(511, 'x')},
        {localMachine, "SOFTWARE\\Tenvol", nullptr, "default"},
        {localMachine, "SOFTWARE\\Tenvol", "Number", "B"},
        {localMachine, "SOFTWARE\\Tenvol", "TooLong", "(null)"},
        {localMachine, "SOFTWARE\\Tenvol", "Missing", "(null)"},
        {localMachine, "SOFTWARE\\Missing", "Short", "(null)"},
        {localMachine, nullptr, "Short", "(null)"},
        {static_cast<jint>(0x80000001u), "SOFTWARE\\Tenvol", "Short", "(null)"},
        {0x1234, "SOFTWARE\\Tenvol", "Short", "(null)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.root, c.subKey, c.name), c.text)
            << (c.subKey ? c.subKey : "(null)") << " " << (c.name ? c.name : "(null)");
        // A value that cannot be read is a null result, not a Java exception.
        EXPECT_FALSE(env->ExceptionCheck());
    }
}

TEST(RegistryData, IsReadAsUtf16TextWithoutItsLastUnit)
{
    // The last whole unit goes whether or not it is zero, and an odd byte at the end is ignored:
    // 'a', 0, 'b' holds one unit, which is dropped, leaving "". 1024 bytes make 512 units and so
    // 511 characters; one byte more gives no text at all.
    const struct
    {
        std::vector<std::uint8_t> data;
        std::optional<std::u16string> text;
    } cases[] = {
        {{'a', 0, 'b', 0, 'c', 0, 0, 0}, u"abc"},
        {{}, u""},
        {{'a'}, u""},
        {{'a', 0, 'b'}, u""},
        {{0x42, 0, 0x41, 0}, u"B"},
        {std::vector<std::uint8_t>(1024, 'x'), std::u16string(511, u'\x7878')},
        {std::vector<std::uint8_t>(1025, 'x'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::registryDataText(c.data), c.text) << c.data.size() << " bytes";
}

} // namespace
} // namespace native
