#include "base/core/GenericThread.h"
#include "base/core/Thread.h"

#include "base/core/Assertion.h"
#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringOutputStream.h"
#include "base/core/ThreadPool.h"
#include "base/core/UpdateThreadPriorityTask.h"
#include "base/testsupport/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace base::core {
namespace {

// The scheduling of the calling thread as the system reports it.
struct Scheduling
{
    int policy = -1;
    int realTimePriority = -1;
    int nice = 0;
};

Scheduling currentScheduling()
{
    Scheduling s;
    sched_param parameter{};
    pthread_getschedparam(pthread_self(), &s.policy, &parameter);
    s.realTimePriority = parameter.sched_priority;
    s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return s;
}

std::string currentSystemName()
{
    std::ifstream comm("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// A thread that runs a function.
class FunctionThread final : public Thread
{
public:
    FunctionThread(std::string name, std::int32_t level, std::function<void()> body)
        : Thread(std::move(name), level), body_(std::move(body))
    {
    }
    ~FunctionThread() override { join(); }
    void run() override { body_(); }

private:
    std::function<void()> body_;
};

TEST(Thread, LifecycleStatesAndDefaults)
{
    FunctionThread unnamed("", 3, [] {});
    EXPECT_EQ(unnamed.getState(), Thread::stateCreated);

    struct Plain final : Thread
    {
        void run() override {}
    } plain;
    EXPECT_EQ(plain.getName(), "Unnamed thread");
    EXPECT_EQ(plain.getPriorityLevel(), 3);
    EXPECT_FALSE(plain.isStarted());
    plain.join(); // never started: does not wait
    EXPECT_EQ(plain.getState(), Thread::stateEnded);

    std::atomic<std::uint32_t> seenId{0};
    FunctionThread thread("Lifecycle", 3, [&] { seenId = static_cast<std::uint32_t>(syscall(SYS_gettid)); });
    thread.start();
    EXPECT_EQ(thread.getState(), Thread::stateStarted);
    EXPECT_TRUE(thread.isStarted());
    thread.join();
    EXPECT_EQ(thread.getState(), Thread::stateEnded);
    EXPECT_NE(seenId.load(), 0u);
    EXPECT_EQ(thread.getId(), 0u);
    thread.join(); // again: only the state
    EXPECT_EQ(thread.getState(), Thread::stateEnded);
}

TEST(Thread, SystemSeesTheNameCutTo15Bytes)
{
    const struct
    {
        const char* name;
        const char* systemName;
    } cases[] = {
        {"Media Queue", "Media Queue"},
        {"Client Response Thread", "Client Response"},
        {"Worker 1234567ß", "Worker 1234567"}, // not cut inside a character
    };
    for (const auto& c : cases) {
        std::string seen;
        FunctionThread thread(c.name, 3, [&] { seen = currentSystemName(); });
        thread.start();
        thread.join();
        EXPECT_EQ(seen, c.systemName);
    }
}

TEST(Thread, GenericThreadRunsItsCallbackWithTheContext)
{
    int value = 0;
    GenericThread thread(
        "Client Request", 3, [](void* context) { *static_cast<int*>(context) = 42; }, &value);
    thread.start();
    thread.join();
    EXPECT_EQ(value, 42);
}

TEST(Thread, DestroyingARunningThreadWaitsForItsBody)
{
    std::atomic<bool> leave{false};
    std::atomic<bool> returned{false};
    auto thread = std::make_unique<FunctionThread>("Waiting", 3, [&] {
        while (!leave.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returned = true;
    });
    thread->start();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        leave = true;
    });
    thread.reset();
    EXPECT_TRUE(returned.load());
    releaser.join();
}

// Each level as the system sees it: the audio levels run SCHED_FIFO when the system allows it and
// otherwise silently at normal priority; the others are nice values; unknown levels are normal.
TEST(Thread, PriorityLevelsMapOntoTheSystemScheduler)
{
    const struct
    {
        std::int32_t level;
        int realTimePriority; // 0: an ordinary level
        int nice;
    } cases[] = {
        {0, 80, 0}, {1, 75, 0}, {2, 70, 0}, {3, 0, 0},  {4, 0, 5},
        {5, 0, 10}, {6, 0, 19}, {7, 0, 0},  {-1, 0, 0},
    };
    for (const auto& c : cases) {
        Scheduling seen;
        FunctionThread thread("Priority", c.level, [&] { seen = currentScheduling(); });
        thread.start();
        thread.join();
        if (c.realTimePriority != 0 && seen.policy == SCHED_FIFO) {
            EXPECT_EQ(seen.realTimePriority, c.realTimePriority) << "level " << c.level;
        } else {
            EXPECT_EQ(seen.policy, SCHED_OTHER) << "level " << c.level;
            EXPECT_EQ(seen.nice, c.nice) << "level " << c.level;
        }
    }
}

TEST(Thread, ProcessorCountIsStable)
{
    const std::int32_t count = processorCount();
    EXPECT_GE(count, 1);
    EXPECT_EQ(processorCount(), count);
    if (std::thread::hardware_concurrency() != 0) {
        EXPECT_LE(count, static_cast<std::int32_t>(std::thread::hardware_concurrency()));
    }
}

// Workers take the pool's level when it is broadcast, and new workers start at it.
TEST(Thread, PoolWorkersFollowThePoolsPriorityLevel)
{
    ThreadPool pool;
    auto nices = [&pool] {
        std::vector<int> seen(static_cast<std::size_t>(pool.workerCount()), -100);
        struct Probe final : ThreadPoolTask
        {
            std::vector<int>* seen;
            void run(ThreadPoolWorkerThread* worker) override
            {
                (*seen)[static_cast<std::size_t>(worker->getIndex())] = currentScheduling().nice;
            }
        };
        auto* probe = new Probe;
        probe->seen = &seen;
        pool.runOnAllWorkers(probe);
        return seen;
    };
    pool.setWorkerCount(2);
    EXPECT_EQ(nices(), std::vector<int>(2, 0));
    pool.setPriorityLevel(5);
    pool.runOnAllWorkers(new UpdateThreadPriorityTask);
    pool.setWorkerCount(3);
    EXPECT_EQ(nices(), std::vector<int>(3, 10));
    pool.setPriorityLevel(3);
    pool.runOnAllWorkers(new UpdateThreadPriorityTask);
    EXPECT_EQ(nices(), std::vector<int>(3, 0));
    pool.setWorkerCount(0);
}

// Makes every thread creation fail while it lives: the default stack is larger than any address
// space.
class ThreadCreationFails
{
public:
    ThreadCreationFails()
    {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        pthread_attr_setstacksize(&huge, (std::numeric_limits<std::size_t>::max() - page) & ~(page - 1));
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadCreationFails()
    {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }

private:
    pthread_attr_t saved_;
};

// Captures the standard error stream.
class CapturedStandardError
{
public:
    CapturedStandardError() : saved_(standardError), captured_(new StringOutputStream)
    {
        standardError = captured_;
    }
    ~CapturedStandardError() { standardError = saved_; }
    String text() const { return captured_->toString(); }

private:
    SmartPtr<OutputStream> saved_;
    SmartPtr<StringOutputStream> captured_;
};

TEST(Thread, CreationFailureIsAnAssertionAndTheWorkerIsNotCounted)
{
    std::string report;
    bool started = true;
    {
        CapturedStandardError error;
        ThreadCreationFails fails;
        FunctionThread thread("Doomed", 3, [] {});
        try {
            thread.start();
        } catch (const AssertionFailedException& e) {
            report = e.getReport().toUtf8();
        }
        started = thread.isStarted();
        EXPECT_EQ(thread.getState(), Thread::stateStarted);
    }
    if (started)
        GTEST_SKIP() << "the system started a thread with an impossible stack";
    EXPECT_NE(report.find("\n\nCondition: false\nFatal state: CreateThread() failed\n\nFile: "),
              std::string::npos)
        << report;

    // The pool raises no assertion: it counts no worker that does not run, so a later broadcast
    // and shrink do not wait for it.
    ThreadPool pool;
    {
        ThreadCreationFails fails;
        pool.setWorkerCount(4);
    }
    EXPECT_EQ(pool.workerCount(), 0);
    pool.runOnAllWorkers(new UpdateThreadPriorityTask);
    pool.setWorkerCount(2);
    EXPECT_EQ(pool.workerCount(), 2);
    pool.setWorkerCount(0);
}

// What a child process under an address-space limit that leaves no room for a thread's stack
// found; the exit code of the child.
enum LimitedChildExit : int {
    limitedChildPassed = 0,
    limitedChildTryStartStarted = 10,
    limitedChildPoolCountedAWorker = 11,
    limitedChildStartRaisedNoAssertion = 12,
    limitedChildNoLimit = 13,
};

int runUnderAddressSpaceLimit()
{
    // Everything the checks need is made before the limit, which leaves 4 MB of address space
    // beyond what the process holds: enough for small bookkeeping, not for a stack of 64 MB, a
    // size larger than any stack of an ended thread that glibc keeps for reuse.
    FunctionThread refused("Refused", 3, [] {});
    FunctionThread asserted("Asserted", 3, [] {});
    ThreadPool pool;
    constexpr std::size_t margin = std::size_t{4} << 20;
    testsupport::askLargeThreadStacks();
    if (!testsupport::limitAddressSpaceAboveHeld(margin, true))
        return limitedChildNoLimit;
    // An emulator of another word size (qemu's user mode) keeps the limit from the process.
    if (void* beyond = mmap(nullptr, 2 * margin, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        beyond != MAP_FAILED) {
        munmap(beyond, 2 * margin);
        return limitedChildNoLimit;
    }

    if (refused.tryStart()) {
        refused.join();
        return limitedChildTryStartStarted;
    }
    pool.setWorkerCount(3);
    if (pool.workerCount() != 0)
        return limitedChildPoolCountedAWorker;
    try {
        asserted.start();
    } catch (const AssertionFailedException&) {
        return limitedChildPassed;
    }
    return limitedChildStartRaisedNoAssertion;
}

TEST(Thread, UnderAnAddressSpaceLimitTryStartRefusesQuietlyAndThePoolRunsWithoutWorkers)
{
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The child's report of the plain start's assertion is not the test's output.
        CapturedStandardError error;
        _exit(runUnderAddressSpaceLimit());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == limitedChildNoLimit)
        GTEST_SKIP() << "an address-space limit has no effect on this process (an emulated word size)";
    EXPECT_EQ(WEXITSTATUS(status), limitedChildPassed);
}

} // namespace
} // namespace base::core
