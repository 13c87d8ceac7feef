// Track nodes per slice (32 frames at 48 kHz): 128 inactive tracks as their group runs them (each
// offers no routine, so nothing of theirs runs), and one active track with no device chain: its
// sequencers, delays, monitoring, note merge, summing and the input-activity test, stopped
// transport, silent input.

#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/tracks/TrackNode.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace kvl::core;

engine::BlockContext sliceContext()
{
    engine::BlockContext context;
    context.frames = 32;
    context.sampleRate = 48000;
    context.rateReciprocal = 1.0 / 48000;
    return context;
}

std::unique_ptr<TrackNode> makeTrack(bool active)
{
    TrackNodeSetup setup;
    setup.active = active;
    setup.format = {48000, 32};
    auto track = std::make_unique<TrackNode>(nullptr, setup);
    track->prepare();
    track->attach(nullptr);
    return track;
}

void inactiveTracks(benchmark::State& state)
{
    std::vector<std::unique_ptr<TrackNode>> tracks;
    for (int i = 0; i < 128; ++i)
        tracks.push_back(makeTrack(false));
    const engine::BlockContext context = sliceContext();
    for (auto _ : state)
        for (const auto& track : tracks)
            track->processFunction()(context);
}
BENCHMARK(inactiveTracks)->Unit(benchmark::kNanosecond);

void activeTrackWithoutDevices(benchmark::State& state)
{
    std::unique_ptr<TrackNode> track = makeTrack(true);
    const engine::BlockContext context = sliceContext();
    for (auto _ : state)
        track->processFunction()(context);
}
BENCHMARK(activeTrackWithoutDevices)->Unit(benchmark::kNanosecond);

} // namespace
