#include "engine/core/runtime/CrashDump.h"

#include "base/core/Assertion.h"
#include "base/core/String.h"
#include "base/testsupport/CrashingChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace engine {
namespace {

using base::testsupport::CrashingChild;

[[gnu::noinline]] void writeToAddress16()
{
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// The short report's three lines, with the exception code given and any 16-digit address.
bool isShortReport(const std::string& text, const std::string& code)
{
    const std::string start = "Unhandled Exception\nExceptionCode:" + code + "\nExceptionAddress:0x";
    return text.size() == start.size() + 16 && text.compare(0, start.size(), start) == 0 &&
           text.find_first_not_of("0123456789abcdef", start.size()) == std::string::npos;
}

// What an engine-like program does: installs the crash report at start, then crashes.
struct CrashCase
{
    const char* name;
    void (*crash)();
    int signal;
    const char* code;
    const char* faultAddress;
};

TEST(CrashDumpTest, AFatalSignalWritesTheReportAndEndsTheProcessBySignal)
{
    const CrashCase cases[] = {
        {"bad access", writeToAddress16, SIGSEGV, "0x0000000b", "0x0000000000000010"},
        {"fatal assertion", [] { BASE_FATAL(base::core::String("Illegal state: test")); }, SIGABRT,
         "0x00000006", "0x0000000000000000"},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        CrashingChild child("tenvol-crash-dump-test");
        const int status = child.run([&] {
            installCrashDump();
            c.crash();
        });
        EXPECT_EQ(CrashingChild::describe(status), "killed by " + std::to_string(c.signal));

        const std::string info = child.readWork("EngineCrash.info");
        EXPECT_TRUE(isShortReport(info, c.code)) << info;
        EXPECT_EQ(child.read("stdout"), "Crash dump created.\n" + info + "\n");

        const std::string dump = child.readWork("EngineCrash.dmp");
        const std::string details = std::string("\nSignal:") + (c.signal == SIGSEGV ? "SIGSEGV" : "SIGABRT") +
                                    "\nFaultAddress:" + c.faultAddress + "\nBacktrace:\n";
        EXPECT_EQ(dump.substr(0, info.size() + details.size()), info + details);
        // At least the handler's own frames and the crashing ones.
        EXPECT_GE(std::count(dump.begin(), dump.end(), '\n'), 6) << dump;
    }
}

// The crashing instruction's address: within the function that made the bad access.
TEST(CrashDumpTest, TheExceptionAddressIsTheCrashingInstruction)
{
    CrashingChild child("tenvol-crash-dump-test");
    child.run([] {
        installCrashDump();
        writeToAddress16();
    });
    const std::string info = child.readWork("EngineCrash.info");
    const std::size_t at = info.find("ExceptionAddress:0x");
    ASSERT_NE(at, std::string::npos) << info;
    const std::uint64_t address = std::stoull(info.substr(at + 19), nullptr, 16);
    const auto function = reinterpret_cast<std::uintptr_t>(&writeToAddress16);
    EXPECT_GE(address, function);
    EXPECT_LT(address, function + 256);
}

// A dump that cannot be created leaves no report and prints nothing; the process still ends.
TEST(CrashDumpTest, WithoutAWritableFolderNothingIsWrittenOrPrinted)
{
    CrashingChild child("tenvol-crash-dump-test");
    const int status = child.run(
        [] {
            installCrashDump();
            writeToAddress16();
        },
        true);
    EXPECT_EQ(CrashingChild::describe(status), "killed by " + std::to_string(SIGSEGV));
    EXPECT_EQ(child.read("stdout"), "");
}

} // namespace
} // namespace engine
