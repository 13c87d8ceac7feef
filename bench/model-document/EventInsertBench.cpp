// Inserting events into an event timeline through the engine's class, as the application's change
// requests do: the model's insert, then the child command posted into the open batch for the
// timeline's node. 100,000 instrument notes, each already with its node (the node classes of
// timelines and events are not there yet: the tests' recording nodes stand in, made outside the
// timing), inserted at the end and at the front. The peer is std::vector::insert of the same
// pointers at the same places. The batch is committed and the timeline released outside the
// timing.

#include "HookBench.h"

#include "kavel_core/InstrumentNoteEvent.h"
#include "kavel_core/InstrumentNoteEventTimeline.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using base::core::SmartPtr;

enum class Place { end, front };

std::int32_t placeOf(Place place, std::int32_t count)
{
    return place == Place::end ? count : 0;
}

void setInsertCounters(benchmark::State& state, std::int64_t inserts)
{
    // Seconds per insert, printed with an SI prefix.
    state.counters["per_insert"] =
        benchmark::Counter(static_cast<double>(inserts),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_eventTimelineInsert(benchmark::State& state, Place place)
{
    const auto count = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            model::test::HookBench bench;
            auto timeline = bench.make<kvl::core::InstrumentNoteEventTimeline>();
            bench.giveNode(*timeline);
            std::vector<SmartPtr<kvl::core::InstrumentNoteEvent>> notes;
            notes.reserve(static_cast<std::size_t>(count));
            for (std::int32_t i = 0; i < count; ++i) {
                notes.push_back(bench.make<kvl::core::InstrumentNoteEvent>());
                bench.giveNode(*notes.back());
            }
            state.ResumeTiming();
            for (std::int32_t i = 0; i < count; ++i)
                timeline->insertEvent(notes[static_cast<std::size_t>(i)].get(), placeOf(place, i));
            state.PauseTiming();
            benchmark::DoNotOptimize(timeline->eventsCount());
            notes.clear();
            timeline = nullptr;
            bench.commit();
        }
        state.ResumeTiming();
    }
    setInsertCounters(state, count);
}

void BM_vectorInsert(benchmark::State& state, Place place)
{
    const auto count = static_cast<std::int32_t>(state.range(0));
    std::vector<std::uint64_t> items(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        items[static_cast<std::size_t>(i)] = 0x1000u + 64u * static_cast<std::uint64_t>(i);
    for (auto _ : state) {
        std::vector<void*> list;
        for (std::int32_t i = 0; i < count; ++i)
            list.insert(list.begin() + placeOf(place, i), reinterpret_cast<void*>(static_cast<std::uintptr_t>(
                                                              items[static_cast<std::size_t>(i)])));
        benchmark::DoNotOptimize(list.data());
        state.PauseTiming();
        list = {};
        state.ResumeTiming();
    }
    setInsertCounters(state, count);
}

} // namespace

BENCHMARK_CAPTURE(BM_eventTimelineInsert, end, Place::end)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_vectorInsert, end, Place::end)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_eventTimelineInsert, front, Place::front)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_vectorInsert, front, Place::front)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
