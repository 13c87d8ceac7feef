// The transport node's slice as the document root runs it: groove step, advancePosition,
// fillBlockTiming and finishBlock, 32 frames at 48 kHz, playing at 120 bpm through a loop of two
// beats with the groove's accent on (one vector cosine per slice), ticks at sixteenths. The
// metronome's slice (clicks with play ticks on) is measured on top of it. A slice that allocates
// fails the run.

#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/messages/kavel_core/TransportLine.h"
#include "engine/mirror/transport/MetronomeNode.h"
#include "engine/mirror/transport/TransportTestSupport.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kvl::core;
using engine::testsupport::AllocationTrap;

constexpr std::int32_t sliceFrames = 32;

struct PlayingTransport
{
    PlayingTransport() : loop(4, 2, true)
    {
        rig.node.setLoopRegion(&loop);
        rig.groove->setValues({true, 1, 0.3, 2, 0.6, 0.1});
        rig.send(line::transport::message::playbackStartTime, engine::Arguments::withDouble(4));
        rig.send(line::transport::message::readyToStart);
    }
    kvl::mirror::testsupport::FixedLoop loop;
    kvl::mirror::testsupport::TransportRig rig{48000};
};

void transportSlice(benchmark::State& state)
{
    PlayingTransport playing;
    std::int64_t ticks = 0;
    AllocationTrap trap;
    for (auto _ : state)
        ticks += playing.rig.slice(sliceFrames).tickRecordCount;
    if (trap.allocations() != 0)
        state.SkipWithError(trap.report());
    state.counters["ticks_per_slice"] = double(ticks) / double(state.iterations());
}

void transportAndMetronomeSlice(benchmark::State& state)
{
    PlayingTransport playing;
    kvl::mirror::MetronomeNode metronome(nullptr, {true, -12.0, true, 0}, {48000, 1024});
    AllocationTrap trap;
    for (auto _ : state)
        metronome.processBlock(playing.rig.slice(sliceFrames));
    if (trap.allocations() != 0)
        state.SkipWithError(trap.report());
}

BENCHMARK(transportSlice)->Name("transport_slice_32");
BENCHMARK(transportAndMetronomeSlice)->Name("transport_and_metronome_slice_32");

} // namespace
