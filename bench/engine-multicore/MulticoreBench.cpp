// A document a user would call heavy, rendered offline in process: 64 tracks, each an 8-voice atom
// instrument (sine, 12 dB lowpass, AHDSR) playing a clip of 32 notes through its mixer, each sending
// to 4 return tracks, all summed into the master. 16 beats at 120 bpm (8 s)
// per iteration in slices of 512 frames at 44.1 kHz, from a fresh root whose transport plays from
// beat 0 (the build is not timed).
//
// Rows by threads in all (the calling thread and its helpers): "serial" (one thread, no executor),
// the engine's executor on 2, 4 and 6 threads (1, 3 and 5 workers; it measures and runs each slice
// the faster way), and the peer: the same run order as a plain fork-join over
// std::threads with a spin barrier, level by level of its dependencies (the floor of what
// scheduling costs: its threads spin between slices and at every level). Reported: time per render and the
// multiple of real time, and for the executor the share of slices it chose to spread; every render's
// master output must equal the serial one sample for sample.

#include "SyntheticDocument.h"

#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/KavelDocument.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/ComponentExecutor.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/runtime/ParallelComponentExecutor.h"
#include "engine/core/runtime/WorkerPool.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "engine/mirror/transport/TransportNode.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace kvl::core;

constexpr std::int32_t frames = 512;
constexpr std::int32_t rate = 44100;
constexpr double seconds = 8;                      // 16 beats at 120 bpm
constexpr std::int32_t slices = 8 * rate / frames; // 689

SmartPtr<KavelDocument> heavyDocument()
{
    return model::test::syntheticDocument({.tracks = 64,
                                           .clips = 64,
                                           .notes = 64 * 32,
                                           .instrument = true,
                                           .instrumentOnEveryTrack = true,
                                           .returnTracks = 4,
                                           .routed = true,
                                           .everyTrackSends = true,
                                           .delayAfterInstrument = true});
}

// A spinning thread's pause; after many rounds it gives its processor up, so that on a machine
// with more runnable threads than processors the peer still finishes (on idle cores it never gets
// that far within a slice).
void relax(std::uint32_t spins)
{
    if (spins < 100000)
        __builtin_ia32_pause();
    else
        std::this_thread::yield();
}

// The peer: `threads` threads (the caller and threads - 1 of its own) run the order's entries level
// by level, entry i of a level on thread i mod threads, a spin barrier after each level.
class ForkJoinExecutor final : public engine::ComponentExecutor
{
public:
    explicit ForkJoinExecutor(std::int32_t threads) : threads_(threads)
    {
        for (std::int32_t t = 1; t < threads_; ++t)
            helpers_.emplace_back([this, t] { helperLoop(t); });
    }
    ~ForkJoinExecutor()
    {
        stop_.store(true, std::memory_order_release);
        for (std::thread& helper : helpers_)
            helper.join();
    }

    bool tryRun(const engine::RunOrder& order, const engine::BlockContext& context) override
    {
        if (&order != order_)
            plan(order);
        order.markActive(active_.get());
        context_ = &context;
        generation_.fetch_add(1, std::memory_order_acq_rel);
        runShare(0);
        return true;
    }

private:
    // Levels: an entry's level is one more than its deepest dependency's.
    void plan(const engine::RunOrder& order)
    {
        const auto n = static_cast<std::size_t>(order.size());
        std::vector<std::int32_t> level(n, 0), waiting(n);
        std::vector<std::int32_t> ready;
        for (std::size_t i = 0; i < n; ++i) {
            waiting[i] = order[std::int32_t(i)].dependencyCount;
            if (waiting[i] == 0)
                ready.push_back(std::int32_t(i));
        }
        std::int32_t levels = 0;
        while (!ready.empty()) {
            const std::int32_t i = ready.back();
            ready.pop_back();
            levels = std::max(levels, level[std::size_t(i)] + 1);
            const engine::RunOrder::Entry& entry = order[i];
            for (std::int32_t d = 0; d < entry.dependantCount; ++d) {
                const std::int32_t dependant = order.dependants()[std::size_t(entry.firstDependant + d)];
                level[std::size_t(dependant)] =
                    std::max(level[std::size_t(dependant)], level[std::size_t(i)] + 1);
                if (--waiting[std::size_t(dependant)] == 0)
                    ready.push_back(dependant);
            }
        }
        levels_.assign(std::size_t(levels), {});
        for (std::size_t i = 0; i < n; ++i)
            levels_[std::size_t(level[i])].push_back(std::int32_t(i));
        active_ = std::make_unique<bool[]>(n);
        order_ = &order;
    }

    void runShare(std::int32_t thread)
    {
        for (const std::vector<std::int32_t>& entries : levels_) {
            for (std::size_t i = std::size_t(thread); i < entries.size(); i += std::size_t(threads_)) {
                const std::int32_t index = entries[i];
                if (active_[std::size_t(index)])
                    (*order_)[index].processable->processFunction()(*context_);
            }
            barrier();
        }
    }

    void barrier()
    {
        const std::uint32_t round = round_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == threads_) {
            arrived_.store(0, std::memory_order_relaxed);
            round_.store(round + 1, std::memory_order_release);
        } else {
            for (std::uint32_t spins = 0; round_.load(std::memory_order_acquire) == round; ++spins)
                relax(spins);
        }
    }

    void helperLoop(std::int32_t thread)
    {
        std::uint64_t seen = 0;
        std::uint32_t idle = 0;
        while (!stop_.load(std::memory_order_acquire)) {
            const std::uint64_t generation = generation_.load(std::memory_order_acquire);
            if (generation == seen) {
                relax(++idle);
                continue;
            }
            idle = 0;
            seen = generation;
            runShare(thread);
        }
    }

    const std::int32_t threads_;
    std::vector<std::thread> helpers_;
    std::vector<std::vector<std::int32_t>> levels_;
    std::unique_ptr<bool[]> active_;
    const engine::RunOrder* order_ = nullptr;
    const engine::BlockContext* context_ = nullptr;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::int32_t> arrived_{0};
    std::atomic<std::uint32_t> round_{0};
    std::atomic<bool> stop_{false};
};

// The document built and played from beat 0; renders its 8 s and returns a checksum of the master.
struct Render
{
    Render() : document(heavyDocument()), model(*document)
    {
        root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), model);
        root->installRunOrders();
        root->transport()->startPlayback();
        context.frames = frames;
        context.sampleRate = rate;
        context.rateReciprocal = 1.0 / rate;
    }

    // `parallelSlices` (optional) counts the slices the engine's executor chose to spread.
    std::uint64_t run(engine::ComponentExecutor* executor,
                      const engine::ParallelComponentExecutor* engines = nullptr,
                      std::int64_t* parallelSlices = nullptr)
    {
        context.executor = executor;
        const engine::Outport* master = root->mainTrackGroup()->getOutport(0);
        std::uint64_t sum = 0;
        for (std::int32_t slice = 0; slice < slices; ++slice) {
            root->processBlock(context);
            if (engines && parallelSlices && engines->spreadChoice().lastRanParallel())
                ++*parallelSlices;
            if (const engine::AudioBuffer* buffer = master ? engine::resolvedAudioBuffer(master) : nullptr) {
                for (std::int32_t i = 0; i < frames * buffer->stride; ++i) {
                    std::uint32_t bits;
                    std::memcpy(&bits, &buffer->data()[i], sizeof bits);
                    sum = sum * 1099511628211ull + bits;
                }
            }
        }
        return sum;
    }

    SmartPtr<KavelDocument> document;
    DocumentNodeModel model;
    std::unique_ptr<kvl::mirror::KavelDocumentNode> root;
    engine::BlockContext context;
};

std::uint64_t serialChecksum()
{
    static const std::uint64_t sum = Render().run(nullptr);
    return sum;
}

enum class Way { serial, executor, forkJoin };

// `threads` threads in all: the caller and threads - 1 workers (the engine's executor: the calling
// thread works on the order while it waits, as the audio thread does), or the caller and
// threads - 1 spinning helpers (the peer).
void render(benchmark::State& state, Way way)
{
    const auto threads = static_cast<std::int32_t>(state.range(0));
    engine::WorkerPool pool;
    pool.threads().setWorkerCount(threads - 1);
    auto executor = std::make_unique<engine::ParallelComponentExecutor>(pool);
    std::unique_ptr<ForkJoinExecutor> forkJoin;
    if (way == Way::forkJoin)
        forkJoin = std::make_unique<ForkJoinExecutor>(threads);
    engine::ComponentExecutor* chosen = nullptr;
    if (way == Way::executor)
        chosen = executor.get();
    else if (way == Way::forkJoin)
        chosen = forkJoin.get();
    const std::uint64_t expected = serialChecksum();
    std::int64_t parallelSlices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto render = std::make_unique<Render>();
        state.ResumeTiming();
        const std::uint64_t sum = render->run(chosen, executor.get(), &parallelSlices);
        state.PauseTiming();
        if (sum != expected) {
            state.SkipWithError("the render differs from the serial render");
            break;
        }
        render.reset();
        state.ResumeTiming();
    }
    state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    if (way == Way::executor)
        state.counters["parallel_share"] = double(parallelSlices) / double(state.iterations() * slices);
}

void rows(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

// The hand-over alone: an order of one entry per thread, each entry waiting until every entry of
// the batch has started, so that each runs on a thread of its own and the batch ends only once the
// last worker has taken its entry: the time per batch is what waking the workers and handing them
// their entries costs. Batches come back to back (as an offline render's slices and the levels of
// one slice do), or after the caller has idled `gap` µs (as a device's periods leave the workers
// waiting).
class Meeting final : public engine::Processable
{
public:
    Meeting(std::atomic<std::int32_t>& started, std::int32_t threads) : started_(started), threads_(threads)
    {
    }
    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const engine::Outport*) override {}
    void applyAttribute(std::int32_t, engine::Arguments*) override {}
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&Meeting::process>(this);
    }

    void process(const engine::BlockContext&)
    {
        started_.fetch_add(1, std::memory_order_acq_rel);
        // Yields soon, so that on a busy machine a worker sharing the caller's processor gets to
        // start.
        for (std::uint32_t spins = 0; started_.load(std::memory_order_acquire) % threads_ != 0; ++spins) {
            if (spins < 1000)
                __builtin_ia32_pause();
            else
                std::this_thread::yield();
        }
    }

private:
    std::atomic<std::int32_t>& started_;
    const std::int32_t threads_;
};

void handOver(benchmark::State& state)
{
    const auto threads = static_cast<std::int32_t>(state.range(0));
    const auto gap = std::chrono::microseconds(state.range(1));
    engine::WorkerPool pool;
    pool.threads().setWorkerCount(threads - 1);
    engine::ParallelComponentExecutor executor(pool, engine::ParallelComponentExecutor::Spreading::always);
    std::atomic<std::int32_t> started{0};
    std::vector<std::unique_ptr<Meeting>> entries;
    engine::RunOrder order;
    for (std::int32_t i = 0; i < threads; ++i) {
        entries.push_back(std::make_unique<Meeting>(started, threads));
        entries.back()->attach(nullptr);
        order.add(entries.back().get());
    }
    order.finish();
    engine::BlockContext context;
    for (auto _ : state) {
        if (gap.count() > 0) {
            const auto until = std::chrono::steady_clock::now() + gap;
            while (std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_until(until);
        }
        const auto start = std::chrono::steady_clock::now();
        executor.tryRun(order, context);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK(handOver)
    ->ArgNames({"threads", "gap_us"})
    ->ArgsProduct({{2, 4, 6}, {0, 1000}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

BENCHMARK_CAPTURE(render, serial, Way::serial)->Arg(1)->Apply(rows);
BENCHMARK_CAPTURE(render, executor, Way::executor)->Arg(2)->Arg(4)->Arg(6)->Apply(rows);
BENCHMARK_CAPTURE(render, forkJoinPeer, Way::forkJoin)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Apply(rows);

} // namespace
