// Threads on pthreads: names through pthread_setname_np, the real-time levels as SCHED_FIFO
// (falling back to normal priority where the system refuses, as in containers), the ordinary levels
// as per-thread nice values.
#include "base/core/Thread.h"

#include "base/core/Assertion.h"
#include "base/core/StringBuilder.h"
#include "base/platform/ThreadControl.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xmmintrin.h>

namespace base::core {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a pthread_t fits the handle field");

struct ThreadAccess
{
    static void* entry(void* argument)
    {
        auto* thread = static_cast<Thread*>(argument);
        thread->id_.store(static_cast<std::uint32_t>(syscall(SYS_gettid)), std::memory_order_release);
        thread->prepareThread();
        thread->run();
        return nullptr;
    }
};

namespace {

pid_t currentThreadId() noexcept
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

void setNiceValue(int nice) noexcept
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), nice);
}

void setNormalPolicy() noexcept
{
    sched_param parameter{};
    parameter.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameter);
}

} // namespace

void Thread::start()
{
    if (!tryStart())
        BASE_ASSERT_FAILED(String("Fatal state: CreateThread() failed"));
}

bool Thread::tryStart()
{
    state_ = stateStarted;
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, &ThreadAccess::entry, this) != 0)
        return false;
    handle_ = static_cast<std::uintptr_t>(thread);
    hasHandle_ = true;
    return true;
}

void Thread::join()
{
    if (hasHandle_) {
        pthread_join(static_cast<pthread_t>(handle_), nullptr);
        hasHandle_ = false;
        handle_ = 0;
        id_.store(0, std::memory_order_release);
    }
    state_ = stateEnded;
}

void setDebuggerThreadName(const std::string& name) noexcept
{
    // The kernel keeps 15 bytes; cut before a UTF-8 continuation byte so the name stays valid.
    std::size_t length = name.size() < 15 ? name.size() : 15;
    if (length < name.size())
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    const std::string shortName = name.substr(0, length);
    pthread_setname_np(pthread_self(), shortName.c_str());
}

bool tryApplyRealTimePriority(std::int32_t level) noexcept
{
    // Real-time priorities of the audio levels, below the 99 that the kernel's own threads use.
    static constexpr int realTimePriorities[3] = {80, 75, 70};
    if (level < 0 || level > 2)
        return false;
    sched_param parameter{};
    parameter.sched_priority = realTimePriorities[level];
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
}

void applyThreadPriority(std::int32_t level) noexcept
{
    // Nice values of the below-normal, lowest and idle levels.
    static constexpr int niceValues[3] = {5, 10, 19};

    if (level >= 0 && level <= 2) {
        if (tryApplyRealTimePriority(level))
            return;
        level = Thread::normalPriorityLevel; // refused: silently normal
    }
    setNormalPolicy();
    setNiceValue(level >= 4 && level <= 6 ? niceValues[level - 4] : 0);
}

bool enterBackgroundIoMode() noexcept
{
    // The kernel's I/O priority word: the class in the top bits, above the level within the class.
    constexpr long whoThread = 1; // IOPRIO_WHO_PROCESS takes a thread id too
    constexpr long idleClass = 3;
    constexpr int classShift = 13;
    return ::syscall(SYS_ioprio_set, whoThread, static_cast<long>(::gettid()), idleClass << classShift) == 0;
}

std::int32_t processorCount() noexcept
{
    static const std::int32_t count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<std::int32_t>(CPU_COUNT(&set));
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? static_cast<std::int32_t>(online) : 1;
    }();
    return count;
}

} // namespace base::core

namespace base::platform {

void preferProcessor(std::int32_t index) noexcept
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (index < 0 || pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0)
        return;
    std::int32_t seen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        if (seen++ == index) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            return;
        }
    }
}

std::uint32_t enterWorkerFloatingPointMode() noexcept
{
    // Flush-to-zero (bit 15), denormals-are-zero (bit 6), the six exception masks (bits 7 to 12);
    // rounding field (bits 13 and 14) cleared: round to nearest.
    constexpr std::uint32_t workerBits = 0x9FC0;
    constexpr std::uint32_t roundingField = 0x6000;
    const std::uint32_t saved = _mm_getcsr();
    _mm_setcsr((saved | workerBits) & ~roundingField);
    return saved;
}

void restoreFloatingPointMode(std::uint32_t saved) noexcept
{
    _mm_setcsr(saved);
}

void pauseWhileWaiting(std::uint32_t round) noexcept
{
    constexpr std::uint32_t spinRounds = 4096;
    if (round < spinRounds) {
        _mm_pause();
        return;
    }
    timespec pause{0, 50000}; // 50 µs
    nanosleep(&pause, nullptr);
}

} // namespace base::platform
