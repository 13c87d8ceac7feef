// Handing work to a plug-in host's thread: PluginHost::postAction (lock-free ring and the coalesced
// wake of the thread's queue) against base::core::MessageLoop (std::mutex, std::deque and a
// condition variable), with 1 to 8 producers. Throughput: every producer posts its share, the
// time runs until the host thread has run the last one. Latency: one post, then wait until it ran.
// Allocations made while posting are counted (the action itself is made once, before timing).
#include "pluginhost/lib/PluginHost.h"

#include "base/core/MessageLoop.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace {

// Allocations of the producers' posting loops only.
std::atomic<std::uint64_t> allocations{0};
thread_local bool countingAllocations = false;

} // namespace

[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (countingAllocations)
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using base::core::SmartPtr;
constexpr std::int64_t postsPerIteration = 1 << 16;

class CountAction final : public pluginhost::PluginHostAction
{
public:
    void run() override { runs.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<std::int64_t> runs{0};
};

// A host with its loop on a thread of its own.
struct HostThread
{
    HostThread()
    {
        thread = std::thread([this] {
            auto made = SmartPtr<pluginhost::PluginHost>::fromNew(new pluginhost::PluginHost(44100, 256));
            host.store(made.get());
            made->runMessageLoop();
        });
        while (!host.load())
            std::this_thread::yield();
    }
    ~HostThread()
    {
        host.load()->quit();
        thread.join();
    }
    std::atomic<pluginhost::PluginHost*> host{nullptr};
    std::thread thread;
};

struct LoopThread
{
    LoopThread()
    {
        thread = std::thread([this] { loop.run(); });
    }
    ~LoopThread()
    {
        loop.quit();
        thread.join();
    }
    base::core::MessageLoop loop;
    std::thread thread;
};

// Runs post on as many threads as the argument says, postsPerIteration in all (rounded down to a
// multiple of the producers), and waits until done(total) has seen them all run.
template <class Post, class Done> void producing(benchmark::State& state, Post&& post, Done&& done)
{
    const int producers = int(state.range(0));
    const std::int64_t share = postsPerIteration / producers;
    const std::int64_t total = share * producers;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        const std::uint64_t before = allocations.load();
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                countingAllocations = true;
                for (std::int64_t i = 0; i < share; ++i)
                    post();
                countingAllocations = false;
            });
        for (auto& thread : threads)
            thread.join();
        allocated += allocations.load() - before;
        while (!done(total))
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * total);
    state.counters["allocs/post"] =
        benchmark::Counter(double(allocated) / double(state.iterations() * total));
}

void BM_PostAction_Throughput(benchmark::State& state)
{
    HostThread host;
    auto action = SmartPtr<CountAction>::fromNew(new CountAction());
    const SmartPtr<pluginhost::PluginHostAction> posted(action);
    std::int64_t expected = 0;
    producing(
        state,
        [&] {
            while (!host.host.load()->postAction(posted))
                std::this_thread::yield();
        },
        [&](std::int64_t total) {
            return action->runs.load() >= expected + total ? (expected += total, true) : false;
        });
}

void BM_MutexQueue_Throughput(benchmark::State& state)
{
    LoopThread loop;
    std::atomic<std::int64_t> runs{0};
    std::int64_t expected = 0;
    producing(
        state, [&] { loop.loop.post([&runs] { runs.fetch_add(1, std::memory_order_relaxed); }); },
        [&](std::int64_t total) {
            return runs.load() >= expected + total ? (expected += total, true) : false;
        });
}

void BM_PostAction_Latency(benchmark::State& state)
{
    HostThread host;
    auto action = SmartPtr<CountAction>::fromNew(new CountAction());
    const SmartPtr<pluginhost::PluginHostAction> posted(action);
    std::int64_t runs = 0;
    for (auto _ : state) {
        host.host.load()->postAction(posted);
        ++runs;
        while (action->runs.load(std::memory_order_acquire) < runs) {
        }
    }
}

void BM_MutexQueue_Latency(benchmark::State& state)
{
    LoopThread loop;
    std::atomic<std::int64_t> done{0};
    std::int64_t runs = 0;
    for (auto _ : state) {
        loop.loop.post([&done] { done.fetch_add(1, std::memory_order_release); });
        ++runs;
        while (done.load(std::memory_order_acquire) < runs) {
        }
    }
}

} // namespace

BENCHMARK(BM_PostAction_Throughput)->DenseRange(1, 8, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexQueue_Throughput)->DenseRange(1, 8, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostAction_Latency)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MutexQueue_Latency)->UseRealTime()->Unit(benchmark::kMicrosecond);
