// One track playing its arrangement: the track, lane and clip sequencers over 1,000 arrangement
// clips, one 32-frame slice per iteration at 48 kHz and 120 beats a minute, every allocation on
// the slice path trapped (a benchmark that allocates fails). The song jumps back to its start at
// its end, as a looping transport would. "transport_only" is the test transport filling the slice
// context alone: the sequencers' cost is the difference. Argument: clip length in 1/16 beats.
#include "engine/core/sequencing/SequencingTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using engine::testsupport::AllocationTrap;
using engine::testsupport::TestClip;
using engine::testsupport::TestTransport;
using engine::testsupport::TrackChain;

constexpr std::int32_t clipCount = 1000;
constexpr std::int32_t sliceFrames = 32;

struct Song
{
    explicit Song(double clipBeats)
    {
        clips.reserve(clipCount);
        for (std::int32_t i = 0; i < clipCount; ++i) {
            clips.push_back(std::make_unique<TestClip>(i * clipBeats, clipBeats));
            chain.arrangement.events.push_back(clips.back().get());
        }
        length = clipCount * clipBeats;
        transport.start();
    }
    const engine::BlockContext& next()
    {
        if (transport.song >= length)
            transport.jumpTo(0);
        return transport.slice(sliceFrames);
    }

    std::vector<std::unique_ptr<TestClip>> clips;
    TrackChain chain;
    TestTransport transport{48000, 120};
    double length = 0;
};

void trackSequencers(benchmark::State& state)
{
    Song song(state.range(0) / 16.0);
    std::int64_t written = 0;
    AllocationTrap trap;
    for (auto _ : state) {
        song.chain.process(song.next());
        written += song.chain.output().count();
    }
    if (trap.allocations() != 0)
        state.SkipWithError(trap.report());
    state.counters["events_per_slice"] = double(written) / double(state.iterations());
}

void transportOnly(benchmark::State& state)
{
    Song song(state.range(0) / 16.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(song.next().tickRecordCount);
}

BENCHMARK(trackSequencers)->Name("track_sequencers")->Arg(16)->Arg(1);
BENCHMARK(transportOnly)->Name("transport_only")->Arg(16)->Arg(1);

} // namespace
