// One track's automation: 256 decimal parameters, each with an arrangement lane of a point per
// beat (64 beats, then the song jumps back to its start and the arrangement restarts, as a looping
// transport and the lane sequencer would), run by the track's automation lanes processor in one
// 32-frame slice per iteration at 48 kHz and 120 beats a minute. Every allocation on the slice path
// is trapped (a benchmark that allocates fails). The model thread's update cycle (the parameters'
// reports) runs every 64 slices outside the timing. Parameters report their value when the engine's
// 15 ms meter flag is set; report_every_slice/1 sets it in every slice (each parameter posts a
// model action every slice then, its ramp moving). "transport_only" is the test transport
// filling the slice context alone. Figures: bench/README.md.

#include "engine/core/sequencing/SequencingTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/ModelActionTarget.h"
#include "engine/mirror/parameters/AutomationLanesProcessor.h"
#include "engine/mirror/parameters/DecimalValueAtomNode.h"
#include "engine/mirror/parameters/ParameterTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using engine::testsupport::AllocationTrap;
using engine::testsupport::TestPoint;
using engine::testsupport::TestTimeline;
using engine::testsupport::TestTransport;

constexpr std::int32_t parameterCount = 256;
constexpr std::int32_t beats = 64;
constexpr std::int32_t sliceFrames = 32;
constexpr std::int32_t drainEvery = 64;

struct Target final : kvl::mirror::ModelActionTarget
{
    void handleEngineAction(std::int32_t, engine::Arguments*) override { ++actions; }
    bool liesWithin(const ModelActionTarget*) const override { return false; }
    std::int64_t actions = 0;
};

struct Lane final : kvl::mirror::AutomationLaneBinding
{
    kvl::mirror::ValueAtomNode* valueAtomNode() const noexcept override { return node.get(); }
    kvl::mirror::AutomationLaneSequencerChainBase* automationChain() const noexcept override
    {
        return chain.get();
    }

    std::vector<std::unique_ptr<TestPoint>> points;
    TestTimeline timeline;
    std::unique_ptr<kvl::mirror::DecimalValueAtomNode> node;
    std::unique_ptr<kvl::mirror::AutomationLaneSequencerChainBase> chain;
};

struct Track
{
    Track()
    {
        engine::buildInterpolationTables();
        atom.decimal = false;
        lanes.reserve(parameterCount);
        for (std::int32_t p = 0; p < parameterCount; ++p) {
            auto lane = std::make_unique<Lane>();
            for (std::int32_t b = 0; b < beats; ++b) {
                lane->points.push_back(std::make_unique<TestPoint>(b, double((b * 7 + p) % 11) / 10));
                lane->timeline.events.push_back(lane->points.back().get());
            }
            kvl::mirror::ValueAtomSetup setup;
            setup.object = nullptr;
            setup.atom = &atom;
            setup.queue = &queue;
            setup.actionTarget = &target;
            setup.format = {48000, sliceFrames};
            setup.hasTrackAutomation = true;
            lane->node =
                std::make_unique<kvl::mirror::DecimalValueAtomNode>(setup, kvl::mirror::DecimalValueSetup{});
            lane->node->syncFromModel();
            lane->chain = lane->node->createAutomationChain();
            lane->node->attachAutomationChain(lane->chain.get());
            lane->chain->setLane(lane.get());
            lane->chain->setArrangementTimeline(&lane->timeline);
            processor.insertLane(lane.get(), p);
            lanes.push_back(std::move(lane));
        }
        processor.connectInport(0, &clips);
        processor.connectInport(1, &arranger);
        transport.start();
        restart = true;
    }

    // The next slice's context; the arrangement (re)starts at the song's start. The meter flag
    // (which lets parameters report) comes every 15 ms as in the engine, or with `everySlice` in
    // every slice.
    const engine::BlockContext& next(bool everySlice = false)
    {
        if (transport.song >= beats) {
            transport.jumpTo(0);
            restart = true;
        }
        transport.slice(sliceFrames);
        meterCountdown -= sliceFrames;
        transport.context.meterUpdate = everySlice || meterCountdown <= 0;
        if (meterCountdown <= 0)
            meterCountdown += 720;
        return transport.context;
    }

    void slice(const engine::BlockContext& context)
    {
        arranger.writableBuffer().clear();
        if (restart)
            arranger.writable<engine::ClipEvent>().push({0, context.beatPosition, nullptr, 3, false});
        restart = false;
        processor.process(context);
    }

    kvl::mirror::parameter_tests::FakeValueAtom atom;
    kvl::mirror::EngineCommandQueue queue;
    Target target;
    std::vector<std::unique_ptr<Lane>> lanes;
    kvl::mirror::AutomationLanesProcessor processor;
    engine::EventOutport clips{engine::PortKind::clipLane, 8};
    engine::EventOutport arranger{engine::PortKind::clipLane, 8};
    TestTransport transport{48000, 120};
    bool restart = false;
    std::int32_t meterCountdown = 0;
};

void automationLanes(benchmark::State& state)
{
    Track track;
    const bool everySlice = state.range(0) != 0;
    // Warm-up outside the trap: the engine's block pools (which the reports come from) fill up.
    for (std::int32_t i = 0; i < 4 * drainEvery; ++i) {
        track.slice(track.next(true));
        if (i % drainEvery == drainEvery - 1)
            track.queue.runModelActions();
    }
    track.target.actions = 0;
    std::int64_t slices = 0;
    AllocationTrap trap;
    for (auto _ : state) {
        track.slice(track.next(everySlice));
        if (++slices % drainEvery == 0) {
            state.PauseTiming();
            {
                engine::testsupport::AllowAllocation modelThread;
                track.queue.runModelActions();
            }
            state.ResumeTiming();
        }
    }
    if (trap.allocations() != 0)
        state.SkipWithError(trap.report());
    state.counters["parameters"] = parameterCount;
    state.counters["reports_per_slice"] = double(track.target.actions) / double(slices);
}
BENCHMARK(automationLanes)->ArgName("report_every_slice")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void transportOnly(benchmark::State& state)
{
    TestTransport transport{48000, 120};
    transport.start();
    for (auto _ : state) {
        if (transport.song >= beats)
            transport.jumpTo(0);
        benchmark::DoNotOptimize(transport.slice(sliceFrames));
    }
}
BENCHMARK(transportOnly)->Name("transport_only")->Unit(benchmark::kMicrosecond);

} // namespace
