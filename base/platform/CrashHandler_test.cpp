/*
 * Each test lets a child process crash or write through CrashOutput, then judges it from outside
 * by how it ended and by the files it left. A reporter is installed inside the child's callback,
 * and what it writes lands in the child's work folder, where the parent reads it after run()
 * returns. The reporter numbers its files, so a second run in the same process would show up as an
 * extra file.
 */
#include "base/core/CrashHandler.h"

#include "base/testsupport/CrashingChild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace base::core {
namespace {

using testsupport::CrashingChild;

// Counts the reporter's runs in the process that crashes; atomic because two threads may crash at
// the same time.
std::atomic<int> reports{0};

// Writes "report<n>" holding "<name> <fault address in hexadecimal>\n", then lingers, so that
// another thread has time to crash meanwhile.
void lingeringReporter(const CrashSignal& signal)
{
    char name[] = "report0";
    // Index 6 is the digit behind "report", so the first run names its file report1. One digit
    // serves up to nine runs.
    name[6] = static_cast<char>('0' + ++reports);
    CrashOutput output(name);
    output.write(signal.name);
    char hex[20] = " ";
    int length = 1;
    // Goes from the highest of 16 digits to the lowest and skips leading zeros: 0x10 gives "1" at
    // shift 4, then "0" because length is already above 1. An address of 0 still gives one "0"
    // through shift == 0. With the space and the newline that is at most 18 of the 20 bytes.
    for (int shift = 60; shift >= 0; shift -= 4) {
        const int digit = static_cast<int>((signal.faultAddress >> shift) & 0xF);
        if (digit != 0 || length > 1 || shift == 0)
            hex[length++] = "0123456789abcdef"[digit];
    }
    hex[length++] = '\n';
    output.write(hex, static_cast<std::size_t>(length));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// The volatile store must happen although nothing reads it, so the fault comes at exactly the
// given address.
[[gnu::noinline]] void writeTo(std::uintptr_t address)
{
    *reinterpret_cast<volatile int*>(address) = 1;
}

struct CrashCase
{
    const char* name;
    void (*crash)();
    int signal;
    const char* report;
};

TEST(CrashHandlerTest, TheReporterRunsOnceAndTheSignalThenEndsTheProcess)
{
    const CrashCase cases[] = {
        {"bad access", [] { writeTo(0x10); }, SIGSEGV, "SIGSEGV 10\n"},
        {"abort", [] { std::abort(); }, SIGABRT, "SIGABRT 0\n"},
        {"raise", [] { std::raise(SIGBUS); }, SIGBUS, "SIGBUS 0\n"},
        // Two threads crash at once: one report, and the process still ends by the signal.
        {"two threads",
         [] {
             // Both threads write to the same address, so the expected report holds whichever
             // thread is first. The thread is never joined: the write below does not return, so
             // the destructor of a joinable thread is not reached.
             std::thread other([] { writeTo(0x20); });
             writeTo(0x20);
         },
         SIGSEGV, "SIGSEGV 20\n"},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        CrashingChild child("tenvol-crash-handler-test");
        const int status = child.run([&] {
            CrashHandler::install(lingeringReporter);
            c.crash();
        });
        EXPECT_EQ(CrashingChild::describe(status), "killed by " + std::to_string(c.signal));
        EXPECT_EQ(child.readWork("report1"), c.report);
        EXPECT_FALSE(child.workFileExists("report2"));
    }
}

// A fault inside the reporter itself ends the process at once instead of waiting for itself.
TEST(CrashHandlerTest, AFaultInsideTheReporterEndsTheProcess)
{
    CrashingChild child("tenvol-crash-handler-test");
    const int status = child.run([] {
        CrashHandler::install([](const CrashSignal&) {
            CrashOutput output("started");
            writeTo(0x8);
        });
        std::abort();
    });
    // SIGSEGV, not the SIGABRT that started the reporter: the second fault decides how the process
    // ends. The file "started" shows that the reporter had begun.
    EXPECT_EQ(CrashingChild::describe(status), "killed by " + std::to_string(SIGSEGV));
    EXPECT_TRUE(child.workFileExists("started"));
}

TEST(CrashOutputTest, WritesAFileAndTheStackAndTellsWhenItCannot)
{
    CrashingChild child("tenvol-crash-output-test");
    const int status = child.run([] {
        CrashOutput output("out");
        output.write("frames:\n");
        output.writeBacktrace();
        // The folder "missing" does not exist, so the open fails, and the write that follows must
        // do no harm.
        CrashOutput nowhere("missing/out");
        nowhere.write("lost");
        CrashOutput standardOutput = CrashOutput::standardOutput();
        // The child passes its verdict through standard output, where the parent can compare it.
        standardOutput.write(output.ok() && !nowhere.isOpen() && !nowhere.ok() ? "ok\n" : "wrong\n");
    });
    EXPECT_EQ(CrashingChild::describe(status), "exit 99");
    EXPECT_EQ(child.read("stdout"), "ok\n");
    const std::string out = child.readWork("out");
    EXPECT_EQ(out.rfind("frames:\n", 0), 0u) << out;
    // More bytes than the heading alone: the backtrace added something, whose text differs from
    // build to build.
    EXPECT_GT(out.size(), std::string("frames:\n").size());
}

} // namespace
} // namespace base::core
