// Track nodes per slice (32 frames at 48 kHz): 128 inactive tracks as their group runs them (each
// offers no routine, so nothing of theirs runs), and one active track with no device chain: its
// sequencers, delays, monitoring, note merges, summing and the input-activity test, stopped
// transport, silent input. Then 64 active tracks, each with a chain of 4 devices (a gain each over
// the stereo signal), a track mixer with volume, pan and mute, and a sine summed into its input:
// the DSP load is the slice's CPU time over its 667 µs of audio.

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/MixerModuleNode.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/tracks/TrackNode.h"

#include <benchmark/benchmark.h>

#include <cmath>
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

constexpr engine::ProcessingFormat sliceFormat{48000, 32};

// A device's contents: a gain over the stereo signal.
class GainContents final : public ComponentNode
{
public:
    GainContents() : ComponentNode(nullptr) {}
    engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &audio : nullptr; }
    void connectInport(std::int32_t port, engine::Outport* outport) override
    {
        if (port == 0)
            input.connect(outport);
    }
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&GainContents::process>(this);
    }
    void process(const engine::BlockContext& context)
    {
        const engine::AudioBuffer* in = engine::resolvedAudioBuffer(input.source());
        engine::AudioBuffer& out = *audio.buffer();
        out.stride = 2;
        for (std::int32_t f = 0; f < context.frames; ++f)
            for (std::int32_t c = 0; c < 2; ++c)
                out.data()[2 * f + c] = in->data()[f * in->stride + c] * 0.9f;
    }
    engine::AudioInport input;
    engine::AudioOutport audio{sliceFormat.blockSize, 2};
};

// Nodes that only offer outport 0: a parameter's constant level, a held switch, a sine summed into
// the track's input.
class LevelNode final : public ComponentNode
{
public:
    explicit LevelNode(float value) : ComponentNode(nullptr)
    {
        source.constant({value, value, value, value, value, value, value, value});
    }
    engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &source.port : nullptr; }
    engine::testsupport::AudioSource source{sliceFormat.blockSize, 1};
};

class SwitchNode final : public ComponentNode
{
public:
    explicit SwitchNode(bool on) : ComponentNode(nullptr) { source.events({{engine::carriedEventTime, on}}); }
    engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &source.port : nullptr; }
    engine::testsupport::BoolSource source{engine::PortKind::boolParameter};
};

class SineNode final : public ComponentNode
{
public:
    SineNode() : ComponentNode(nullptr)
    {
        source.fill([](std::int32_t frame, std::int32_t) { return 0.5f * std::sin(0.13f * float(frame)); });
    }
    engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &source.port : nullptr; }
    engine::testsupport::AudioSource source{sliceFormat.blockSize, 2};
};

struct DeviceTrack
{
    DeviceTrack()
    {
        auto* input = new SineNode; // the track's

        DeviceChainSetup chainSetup;
        chainSetup.format = sliceFormat;
        auto* chain = new DeviceChainNode(nullptr, chainSetup); // the track's, with its devices
        for (std::int32_t i = 0; i < 4; ++i) {
            contents.push_back(std::make_unique<GainContents>());
            auto* device = new NativeDeviceNode(nullptr, sliceFormat, true, false);
            device->syncFromParts(&enabled, nullptr, contents.back().get(), 0, true);
            chain->childInserted(0, device, i);
        }
        MixerSetup mixerSetup;
        mixerSetup.format = sliceFormat;
        mixerSetup.volume = &volume;
        mixerSetup.pan = &pan;
        mixerSetup.mute = &mute;
        auto* mixer = new TrackMixerModuleNode(nullptr, mixerSetup, nullptr);
        mixer->prepare();

        TrackNodeSetup setup;
        setup.format = sliceFormat;
        setup.inputSummationPoint = input;
        setup.deviceChain = chain;
        setup.mixer = mixer;
        track = std::make_unique<TrackNode>(nullptr, setup);
        track->prepare();
        track->attach(nullptr);
    }

    SwitchNode enabled{true};
    LevelNode volume{0.5f};
    LevelNode pan{0.25f};
    SwitchNode mute{false};
    std::vector<std::unique_ptr<GainContents>> contents;
    std::unique_ptr<TrackNode> track;
};

void sixtyFourTracksOfFourDevices(benchmark::State& state)
{
    std::vector<std::unique_ptr<DeviceTrack>> tracks;
    for (int i = 0; i < 64; ++i)
        tracks.push_back(std::make_unique<DeviceTrack>());
    const engine::BlockContext context = sliceContext();
    for (const auto& t : tracks) // settle: the chains and mixers switch on in the first slice
        t->track->processFunction()(context);
    for (auto _ : state)
        for (const auto& t : tracks)
            t->track->processFunction()(context);
    const double sliceSeconds = double(context.frames) / context.sampleRate;
    state.counters["dspLoad"] = benchmark::Counter(
        sliceSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(sixtyFourTracksOfFourDevices)->Unit(benchmark::kMicrosecond);

} // namespace
