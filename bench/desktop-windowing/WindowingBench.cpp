// The hand-over of runnables to desktop-windowing's event thread: 10,000 runnables posted from
// another thread through asyncExecOnNativeEventThreadImpl, each timed from just before its post
// to the start of its run on the event thread, one at a time (each waits for the one before) and
// all at once. The peer is the same hand-over without the virtual machine and the display server:
// a queue under a mutex and a wake pipe polled by a plain thread.
#include "native/desktop-windowing/EventThreadHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;
using windowing::test::EventThread;
using windowing::test::VirtualServer;

constexpr int runnableCount = 10000;

// The X server and the event thread, made on first use and ended when the program ends.
// The virtual machine runs without checked JNI, as the application's does.
JNIEnv* uncheckedJvm()
{
    native::testsupport::withoutCheckedJni();
    return native::testsupport::jvmEnvironment();
}

struct Ground
{
    Ground() : env(uncheckedJvm()), events(env) { events.start(env); }
    ~Ground()
    {
        server.stop();
        events.join(env);
    }
    VirtualServer server;
    JNIEnv* env;
    EventThread events;
};

JNIEnv* environment()
{
    static Ground ground;
    return ground.env;
}

// Post-to-run times in microseconds: their median and 99th percentile as counters.
void report(benchmark::State& state, std::vector<double> latencies)
{
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}

// One batch: posts runnable i with post(i), stamping posted[i] just before; without burst each
// post waits until the runnable before has run (done counts those that ran). Afterwards the
// post-to-run times, in microseconds, are added to latencies (not timed).
template <typename Post>
void postBatch(benchmark::State& state, bool burst, Post post, const std::atomic<int>& done,
               std::vector<Clock::time_point>& posted, const std::vector<Clock::time_point>& ran,
               std::vector<double>& latencies)
{
    for (int i = 0; i < runnableCount; ++i) {
        posted[static_cast<std::size_t>(i)] = Clock::now();
        post(i);
        if (!burst) {
            while (done.load(std::memory_order_acquire) != i + 1) {
            }
        }
    }
    while (done.load(std::memory_order_acquire) != runnableCount) {
    }
    state.PauseTiming();
    for (std::size_t i = 0; i < posted.size(); ++i)
        latencies.push_back(std::chrono::duration<double, std::micro>(ran[i] - posted[i]).count());
    state.ResumeTiming();
}

// burst 0: each post waits until the runnable before has run; 1: all posted back to back.
void postToRunThroughTheEventThread(benchmark::State& state)
{
    JNIEnv* env = environment();
    const bool burst = state.range(0) != 0;
    std::vector<Clock::time_point> posted(runnableCount);
    std::vector<Clock::time_point> ran(runnableCount);
    std::atomic<int> done{0};
    std::vector<std::function<void(JNIEnv*)>> bodies;
    for (int i = 0; i < runnableCount; ++i)
        bodies.emplace_back([&, i](JNIEnv*) {
            ran[static_cast<std::size_t>(i)] = Clock::now();
            done.store(i + 1, std::memory_order_release);
        });
    std::vector<double> latencies;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<jobject> runnables;
        for (auto& body : bodies) {
            jobject local = EventThread::runnable(env, &body);
            runnables.push_back(env->NewGlobalRef(local));
            env->DeleteLocalRef(local);
        }
        done.store(0);
        state.ResumeTiming();
        postBatch(
            state, burst, [&](int i) { EventThread::post(env, runnables[static_cast<std::size_t>(i)]); },
            done, posted, ran, latencies);
        state.PauseTiming();
        for (jobject runnable : runnables)
            env->DeleteGlobalRef(runnable);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * runnableCount);
    report(state, std::move(latencies));
}
BENCHMARK(postToRunThroughTheEventThread)
    ->ArgName("burst")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The peer: a queue of indices under a mutex, a wake pipe and a thread that polls it.
void postToRunPlainThreadPeer(benchmark::State& state)
{
    const bool burst = state.range(0) != 0;
    int wake[2];
    if (pipe(wake) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    std::mutex mutex;
    std::deque<int> queue;
    std::vector<Clock::time_point> posted(runnableCount);
    std::vector<Clock::time_point> ran(runnableCount);
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    std::thread consumer([&] {
        pollfd descriptor{wake[0], POLLIN, 0};
        while (!stop.load()) {
            poll(&descriptor, 1, 100);
            char drained[256];
            if (descriptor.revents) {
                [[maybe_unused]] const ssize_t n = read(wake[0], drained, sizeof drained);
            }
            std::deque<int> batch;
            {
                std::lock_guard lock(mutex);
                batch.swap(queue);
            }
            for (const int i : batch) {
                ran[static_cast<std::size_t>(i)] = Clock::now();
                done.store(i + 1, std::memory_order_release);
            }
        }
    });
    std::vector<double> latencies;
    for (auto _ : state) {
        done.store(0);
        postBatch(
            state, burst,
            [&](int i) {
                {
                    std::lock_guard lock(mutex);
                    queue.push_back(i);
                }
                const char byte = 1;
                [[maybe_unused]] const ssize_t written = write(wake[1], &byte, 1);
            },
            done, posted, ran, latencies);
    }
    stop.store(true);
    consumer.join();
    close(wake[0]);
    close(wake[1]);
    state.SetItemsProcessed(state.iterations() * runnableCount);
    report(state, std::move(latencies));
}
BENCHMARK(postToRunPlainThreadPeer)
    ->ArgName("burst")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
