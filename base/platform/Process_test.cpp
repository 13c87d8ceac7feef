/*
 * Starts real child processes and checks what the caller sees against what the kernel reports. One
 * group of tests goes through runProcess, which waits and returns the exit code; the other drives
 * a ChildProcess through launch, wait, kill and destruction. Children report back through exit
 * codes or through files in the fixture's folder. Whether a child was reaped is asked of waitpid
 * directly, so the tests rely on no other code in this process collecting children.
 */
#include "base/core/ChildProcess.h"
#include "base/core/Process.h"

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace base::core {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class Process : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart; a folder left by an
        // earlier run with the same id is cleared first.
        folder_ = fs::temp_directory_path() / ("tenvol-process-test-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    static std::string readFile(const std::string& file)
    {
        // Binary mode keeps the NUL bytes that the argument test compares. A missing file reads as
        // an empty string, so the comparison fails instead of throwing.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
};

struct ExitCase
{
    const char* script;
    std::int32_t exitCode;
};

TEST_F(Process, RunProcessReturnsTheExitCode)
{
    const ExitCase cases[] = {
        {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", 128 + SIGKILL}, // ended by a signal
    };
    for (const ExitCase& c : cases)
        EXPECT_EQ(runProcess({"sh", "-c", c.script}), c.exitCode) << c.script;
}

// Children started from several threads at once each report their own exit code.
TEST_F(Process, RunProcessFromSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // Sized before the threads use it, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 10; ++i) {
                // Codes run from 0 to 39 without repeats (thread 3, round 9 gives 39), so a status
                // delivered to the wrong thread shows up as a mismatch.
                const int code = t * 10 + i;
                if (runProcess({"sh", "-c", ("exit " + std::to_string(code)).c_str()}) != code)
                    ++wrong[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST_F(Process, ArgumentsReachTheChildExactlyAsGiven)
{
    const std::string out = path("arguments");
    // Blanks, quotes, a variable, a wildcard and an empty argument: a shell or a join-and-split on
    // the way would change at least one of them.
    const std::vector<String> arguments = {
        "my file", "a\"b", "", "tab\there", "$HOME", "*", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", "'quoted'",
    };
    std::vector<String> command = {TENVOL_IPC_PEER, "arguments", out.c_str()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(runProcess(command), 0);

    std::string expected;
    // An argument cannot contain a NUL, so ending each with one keeps the boundaries visible; the
    // empty argument adds a lone NUL.
    for (const String& argument : arguments)
        expected += argument.toUtf8() + '\0';
    EXPECT_EQ(readFile(out), expected);
}

TEST_F(Process, ProgramPathWithABlankIsStarted)
{
    fs::create_directories(folder_ / "with blank");
    const std::string script = path("with blank/exit 7");
    // The temporary stream closes at the end of this statement. A script still open for writing
    // could not be executed (ETXTBSY).
    std::ofstream(script) << "#!/bin/sh\nexit 7\n";
    fs::permissions(script, fs::perms::owner_all);
    EXPECT_EQ(runProcess({script.c_str()}), 7);
}

TEST_F(Process, ProgramThatCannotStartThrowsWithTheSystemsText)
{
    // A newly written file has no execute permission, which is what makes starting it fail with
    // "Permission denied".
    const std::string notExecutable = path("plain");
    std::ofstream(notExecutable) << "just text\n";
    const struct
    {
        std::string program;
        const char* reason;
    } cases[] = {
        {"tenvol-no-such-program", "No such file or directory"},
        {path("missing/program"), "No such file or directory"},
        {notExecutable, "Permission denied"},
        {folder_.string(), "Permission denied"}, // a folder
    };
    for (const auto& c : cases) {
        try {
            runProcess({c.program.c_str(), "argument"});
            // Unlike FAIL, this records the failure and goes on to the remaining cases.
            ADD_FAILURE() << c.program;
        } catch (const ProcessException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(),
                      "Could not spawn process: " + c.program + " Reason: " + c.reason);
        }
    }
    // An empty command has no program to name, and is reported as a different exception type from
    // a failed start.
    EXPECT_THROW(runProcess({}), std::out_of_range);
}

// Waits until the child has written its process id; it renames the file into place, so a file
// that exists is complete, and execs sleep afterwards, which keeps the id.
pid_t waitForPidFile(const std::string& file)
{
    // Gives up after about 10 seconds (2000 rounds of 5 ms) and returns 0. Callers must check for
    // that before using the id, because kill with id 0 addresses the caller's own process group.
    for (int i = 0; i < 2000; ++i) {
        long pid = 0;
        if (std::ifstream(file) >> pid)
            return static_cast<pid_t>(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

TEST_F(Process, DestroyingTheObjectKillsAndReapsTheChild)
{
    const std::string pidFile = path("pid");
    SmartPtr<ChildProcess> child(new ChildProcess);
    const std::string script =
        "echo $$ > '" + pidFile + ".tmp' && mv '" + pidFile + ".tmp' '" + pidFile + "' && exec sleep 60";
    child->launch({"sh", "-c", script.c_str()});
    const pid_t pid = waitForPidFile(pidFile);
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie passes too, so
    // the check after destruction uses waitpid instead.
    ASSERT_EQ(kill(pid, 0), 0) << "the child runs";

    child = nullptr;
    errno = 0;
    // A child still running would give 0 and an unreaped one its id; -1 with ECHILD means that it
    // is no longer our child.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the child was reaped";
}

// The child's exit code within a limit: nothing while it runs, its code once it has ended, and
// 128 + 9 after a kill; each read again gives the same.
TEST_F(Process, ExitStatusIsReadWithinALimit)
{
    SmartPtr<ChildProcess> child(new ChildProcess);
    EXPECT_EQ(child->waitForExit(std::chrono::milliseconds(0)), std::nullopt) << "nothing launched";
    child->launch({"sh", "-c", "exit 7"});
    // The limit is only an upper bound: the wait returns as soon as the child has ended.
    EXPECT_EQ(child->waitForExit(std::chrono::seconds(10)), 7);
    EXPECT_EQ(child->exitStatus(), 7);
    EXPECT_EQ(child->processId(), 0);

    child->launch({"sleep", "60"});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(child->waitForExit(std::chrono::milliseconds(50)), std::nullopt);
    // The bound is loose enough for a busy machine, yet far below the 60 seconds a wait for the
    // child's own end would take.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_GT(child->processId(), 0);
    child->kill();
    // The status is there right after kill() without another wait, so kill() has to reap the child
    // itself, which signalKill() leaves to the owner.
    EXPECT_EQ(child->exitStatus(), 128 + SIGKILL);
    EXPECT_EQ(child->waitForExit(std::chrono::milliseconds(0)), 128 + SIGKILL);
}

// The slice thread's kill: the child ends, the reaping is left to the owner, and once reaped (or
// with none launched) it does nothing.
TEST_F(Process, SignalKillEndsTheChildWithoutReapingIt)
{
    SmartPtr<ChildProcess> child(new ChildProcess);
    child->signalKill();
    child->launch({"sleep", "60"});
    child->signalKill();
    EXPECT_EQ(child->waitForExit(std::chrono::seconds(60)), 128 + SIGKILL);
    EXPECT_EQ(child->processId(), 0);
    // The id has been given up by now and the kernel may hand it to another process, so this call
    // must not signal it.
    child->signalKill();
}

// A slice thread's kill racing the owner's non-blocking reap, round after round: the child ends
// once (on its own or killed), the reap takes its one status, and the id is given up.
TEST_F(Process, SignalKillRacingANonBlockingReapEndsAndReapsTheChildOnce)
{
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        SmartPtr<ChildProcess> child(new ChildProcess);
        child->launch({"true"});
        std::atomic<bool> reaped{false};
        std::thread killer([&] {
            while (!reaped.load())
                child->signalKill();
        });
        std::optional<std::int32_t> status;
        // A child that is never reported as ended then fails the assertion below instead of
        // hanging the test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The loop tests whether a status is present, not its value, so exit code 0 ends it as
        // well.
        while (!(status = child->exitStatus()) && std::chrono::steady_clock::now() < giveUp) {
        }
        reaped = true;
        // The join comes before the assertions: a failing ASSERT returns from the test, and
        // destroying a thread that is still joinable terminates the program.
        killer.join();
        ASSERT_TRUE(status.has_value());
        // 0 when the program finished first, 137 (128 + 9) when the signal won.
        EXPECT_TRUE(*status == 0 || *status == 128 + SIGKILL) << *status;
        EXPECT_EQ(child->processId(), 0);
        EXPECT_EQ(child->exitStatus(), status);
    }
}

TEST_F(Process, ASecondLaunchEndsTheFirstChild)
{
    SmartPtr<ChildProcess> child(new ChildProcess);
    const std::string first = path("first");
    // Separate files, so the first child's id cannot be mistaken for the second's.
    const std::string second = path("second");
    const auto script = [](const std::string& pidFile) {
        return "echo $$ > '" + pidFile + ".tmp' && mv '" + pidFile + ".tmp' '" + pidFile +
               "' && exec sleep 60";
    };
    child->launch({"sh", "-c", script(first).c_str()});
    const pid_t firstPid = waitForPidFile(first);
    ASSERT_GT(firstPid, 0);
    child->launch({"sh", "-c", script(second).c_str()});
    errno = 0;
    // Asked straight after launch returns, without waiting, so the first child must already be
    // reaped by then.
    EXPECT_EQ(waitpid(firstPid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the first child was ended and reaped";
    const pid_t secondPid = waitForPidFile(second);
    ASSERT_GT(secondPid, 0);
    EXPECT_EQ(kill(secondPid, 0), 0) << "the second child runs";
}

TEST_F(Process, FailedLaunchThrowsAndLeavesNothingBehind)
{
    SmartPtr<ChildProcess> child(new ChildProcess);
    try {
        child->launch({"tenvol-no-such-program"});
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Could not launch process: No such file or directory");
    }
    EXPECT_THROW(child->launch({}), std::out_of_range);
    child = nullptr; // nothing to end
    errno = 0;
    // An id of -1 asks about every child of this process, so a child leaked by an earlier test in
    // the same run would also fail here.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "no child is left over, not even a zombie";
}

} // namespace
} // namespace base::core
