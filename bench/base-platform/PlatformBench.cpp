// The platform services that sit on hot paths, each beside the standard library's equivalent:
// the microsecond clock (read once per audio slice), the semaphore hand-over of the worker pool,
// and the lock of the console streams.
#include "base/core/Clock.h"
#include "base/core/Mutex.h"
#include "base/core/MutexLock.h"
#include "base/core/Semaphore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <semaphore>

namespace {

using namespace base::core;

void currentTimeMicrosClock(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(currentTimeMicros());
}
BENCHMARK(currentTimeMicrosClock);

void steadyClockPeer(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(steadyClockPeer);

// One release and one acquire without contention, as a worker finds its work ready.
void semaphoreReleaseAcquire(benchmark::State& state)
{
    Semaphore semaphore;
    for (auto _ : state) {
        semaphore.release();
        semaphore.acquire();
    }
}
BENCHMARK(semaphoreReleaseAcquire);

void countingSemaphorePeer(benchmark::State& state)
{
    std::counting_semaphore<> semaphore(0);
    for (auto _ : state) {
        semaphore.release();
        semaphore.acquire();
    }
}
BENCHMARK(countingSemaphorePeer);

void mutexLock(benchmark::State& state)
{
    Mutex mutex;
    for (auto _ : state) {
        MutexLock lock(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(mutexLock);

void stdMutexPeer(benchmark::State& state)
{
    std::mutex mutex;
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(stdMutexPeer);

} // namespace
