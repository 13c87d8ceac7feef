// Track nodes per slice (32 frames at 48 kHz): 128 inactive tracks as their group runs them (each
// offers no routine, so nothing of theirs runs), and one active track with no device chain: its
// sequencers, delays, monitoring, note merges, summing and the input-activity test, stopped
// transport, silent input. Then 64 active tracks, each with a chain of 4 devices (a gain each over
// the stereo signal), a track mixer with volume, pan and mute, and a sine summed into its input:
// the DSP load is the slice's CPU time over its 667 µs of audio. Then 4 sounding instrument tracks
// alone and beside 60 silent ones whose instruments sleep. Last, the same 64 tracks of 4 devices run
// by the engine on the dummy device, with the load the engine reports.

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/runtime/devices/DummyAudioIoDevice.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/MixerModuleNode.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/testsupport/DocumentFixture.h"
#include "engine/mirror/testsupport/ModuleFixture.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "engine/mirror/tracks/TrackNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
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

std::unique_ptr<kvl::mirror::TrackNode> makeTrack(bool active)
{
    kvl::mirror::TrackNodeSetup setup;
    setup.active = active;
    setup.format = {48000, 32};
    auto track = std::make_unique<kvl::mirror::TrackNode>(nullptr, setup);
    track->prepare();
    track->attach(nullptr);
    return track;
}

void inactiveTracks(benchmark::State& state)
{
    std::vector<std::unique_ptr<kvl::mirror::TrackNode>> tracks;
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
    std::unique_ptr<kvl::mirror::TrackNode> track = makeTrack(true);
    const engine::BlockContext context = sliceContext();
    for (auto _ : state)
        track->processFunction()(context);
}
BENCHMARK(activeTrackWithoutDevices)->Unit(benchmark::kNanosecond);

constexpr engine::ProcessingFormat sliceFormat{48000, 32};

// A device's contents: a gain over the stereo signal.
class GainContents final : public kvl::mirror::ComponentNode
{
public:
    explicit GainContents(std::int32_t block) : kvl::mirror::ComponentNode(nullptr), audio(block, 2) {}
    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &audio : nullptr; }
    void connectInport(std::int32_t port, const engine::Outport* outport) override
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
    engine::AudioOutport audio;
};

// Nodes that only offer outport 0: a parameter's constant level, a held switch, a sine summed into
// the track's input.
class LevelNode final : public kvl::mirror::ComponentNode
{
public:
    LevelNode(float value, std::int32_t block) : kvl::mirror::ComponentNode(nullptr), source(block, 1)
    {
        source.constant({value, value, value, value, value, value, value, value});
    }
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &source.port : nullptr;
    }
    engine::testsupport::AudioSource source;
};

class SwitchNode final : public kvl::mirror::ComponentNode
{
public:
    explicit SwitchNode(bool on) : kvl::mirror::ComponentNode(nullptr)
    {
        source.events({{engine::carriedEventTime, on}});
    }
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &source.port : nullptr;
    }
    engine::testsupport::BoolSource source{engine::PortKind::boolParameter};
};

class SineNode final : public kvl::mirror::ComponentNode
{
public:
    explicit SineNode(std::int32_t block) : kvl::mirror::ComponentNode(nullptr), source(block, 2)
    {
        source.fill([](std::int32_t frame, std::int32_t) { return 0.5f * std::sin(0.13f * float(frame)); });
    }
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &source.port : nullptr;
    }
    engine::testsupport::AudioSource source;
};

struct DeviceTrack
{
    explicit DeviceTrack(engine::ProcessingFormat format = sliceFormat)
        : volume(0.5f, format.blockSize), pan(0.25f, format.blockSize)
    {
        auto* input = new SineNode(format.blockSize); // the track's

        kvl::mirror::DeviceChainSetup chainSetup;
        chainSetup.format = format;
        auto* chain = new kvl::mirror::DeviceChainNode(nullptr, chainSetup); // the track's, with its devices
        for (std::int32_t i = 0; i < 4; ++i) {
            contents.push_back(std::make_unique<GainContents>(format.blockSize));
            auto* device = new kvl::mirror::NativeDeviceNode(nullptr, format, true, false);
            device->syncFromParts(&enabled, nullptr, contents.back().get(), 0, true);
            chain->childInserted(0, device, i);
        }
        kvl::mirror::MixerSetup mixerSetup;
        mixerSetup.format = format;
        mixerSetup.volume = &volume;
        mixerSetup.pan = &pan;
        mixerSetup.mute = &mute;
        auto* mixer = new kvl::mirror::TrackMixerModuleNode(nullptr, mixerSetup, nullptr);
        mixer->prepare();

        kvl::mirror::TrackNodeSetup setup;
        setup.format = format;
        setup.inputSummationPoint = input;
        setup.deviceChain = chain;
        setup.mixer = mixer;
        track = std::make_unique<kvl::mirror::TrackNode>(nullptr, setup);
        track->prepare();
        track->attach(nullptr);
    }

    SwitchNode enabled{true};
    LevelNode volume;
    LevelNode pan;
    SwitchNode mute{false};
    std::vector<std::unique_ptr<GainContents>> contents;
    std::unique_ptr<kvl::mirror::TrackNode> track;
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

// An instrument track: one device whose contents sound at a constant level, or, silent, fall asleep
// after 48 silent frames; a track mixer with volume, pan and mute; nothing summed into its input.
struct InstrumentTrack
{
    explicit InstrumentTrack(bool sounding)
        : instrument(0, -120.0, 0.001), volume(1.0f, sliceFormat.blockSize), pan(0.0f, sliceFormat.blockSize)
    {
        instrument.addOutputChain(engine::PortKind::audioStereo);
        instrument.level(0, sounding ? 0.5f : 0.0f);
        instrument.node.wakeUp();
        auto* chain = new kvl::mirror::DeviceChainNode(
            nullptr, kvl::mirror::DeviceChainSetup{.format = sliceFormat});                  // the track's
        auto* device = new kvl::mirror::NativeDeviceNode(nullptr, sliceFormat, true, false); // the chain's
        device->syncFromParts(&enabled, nullptr, &instrument.node, 0, true);
        chain->childInserted(0, device, 0);
        auto* mixer = new kvl::mirror::TrackMixerModuleNode(
            nullptr,
            kvl::mirror::MixerSetup{.format = sliceFormat, .volume = &volume, .pan = &pan, .mute = &mute},
            nullptr);
        mixer->prepare();
        kvl::mirror::TrackNodeSetup setup;
        setup.format = sliceFormat;
        setup.deviceChain = chain;
        setup.mixer = mixer;
        track = std::make_unique<kvl::mirror::TrackNode>(nullptr, setup);
        track->prepare();
        track->attach(nullptr);
    }

    kvl::mirror::module_test::TestModule instrument; // outlives the track's device, which does not own it
    SwitchNode enabled{true};
    LevelNode volume;
    LevelNode pan;
    SwitchNode mute{false};
    std::unique_ptr<kvl::mirror::TrackNode> track;
};

// Four sounding instrument tracks, with as many silent ones beside them as the argument says, in a
// track group: once their instruments sleep, the silent tracks run no device, chain or mixer, and
// then not even their own routine. A slice as the document runs it: the group's step before the
// slice (where an idle track looks for what is due), the group's run order, then its step after
// the slice (where a track goes idle); the group passes a parked track by in both steps.
void soundingAmongSilentTracks(benchmark::State& state)
{
    std::vector<std::unique_ptr<InstrumentTrack>> tracks; // their contents outlive the group
    std::vector<kvl::mirror::TrackNode*> nodes;
    kvl::mirror::testsupport::FakeTrackGroup model;
    for (std::int64_t i = 0; i < 4 + state.range(0); ++i) {
        tracks.push_back(std::make_unique<InstrumentTrack>(i < 4));
        nodes.push_back(tracks.back()->track.get());
        model.lists.lists[0].push_back(tracks.back()->track.release());
    }
    auto group = std::make_unique<kvl::mirror::TrackGroupNode>(nullptr, &model);
    group->buildChildren(true);
    group->installRunOrders();
    const engine::BlockContext context = sliceContext();
    const auto slice = [&] {
        group->wakeIfDue(context);
        group->processChildren(context);
        group->postProcess(context);
    };
    for (int i = 0; i < 16; ++i) // settle: the silent instruments fall asleep, then their tracks
        slice();
    std::int64_t idle = 0;
    for (const kvl::mirror::TrackNode* node : nodes)
        idle += node->isIdle() && node->isParked() ? 1 : 0;
    if (idle != state.range(0))
        state.SkipWithError("the silent tracks did not go idle");
    for (auto _ : state)
        slice();
    group.reset();
}
BENCHMARK(soundingAmongSilentTracks)->ArgName("silent")->Arg(0)->Arg(60)->Unit(benchmark::kMicrosecond);

// The document's engine side as the engine program has it, over the document fixture's stand-in
// model: the root is the document node, whose main track group holds the tracks it is given.
class TracksDocument final : public kvl::mirror::EngineDocument
{
public:
    engine::EngineNode* getOrCreateEngineNode() override
    {
        if (!root)
            root = new kvl::mirror::KavelDocumentNode(nullptr, model);
        return root;
    }
    void setRunningWithoutDevice() override { root->setRunningWithoutDevice(true); }
    double transportPosition() override { return 0; }
    void setOverloadCountdown(std::int32_t meterUpdates) override
    {
        root->setOverloadCountdown(meterUpdates);
    }
    void deviceStoppedResponding() override {}
    void runDeferredCallbacks() override {}
    kvl::mirror::EngineContext& engineContext() override { return context; }

    kvl::mirror::testsupport::Trace trace;
    kvl::mirror::testsupport::FakeDocument model{trace};
    kvl::mirror::EngineContext context;
    kvl::mirror::KavelDocumentNode* root = nullptr; // the engine's once installed
};

// The 64 tracks of 4 devices in the main track group of a document node that a KavelEngine runs on
// the dummy device, started as the engine program starts it without audio hardware: the device's
// thread hands the engine a 256-frame block at 44.1 kHz every 10 ms, run as one slice of 5.8 ms.
// The DSP load is the engine's own figure (the document node's mean, over its last 16 slices, of
// the time the slice took over the slice's duration; the figure the status record carries), read
// every 15 ms for 5 s an iteration: its mean and its largest reading. The peer is the same engine
// with an empty main track group (tracks:0). "slices" counts the slices run from the start.
void tracksOnTheDummyDevice(benchmark::State& state)
{
    using namespace std::chrono_literals;
    constexpr engine::ProcessingFormat format{engine::DummyAudioIoDevice::rate,
                                              engine::DummyAudioIoDevice::block};
    constexpr auto runFor = 5s;
    constexpr auto readEvery = 15ms;
    std::vector<std::unique_ptr<DeviceTrack>> tracks; // their parameters and contents outlive the engine
    TracksDocument document;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        tracks.push_back(std::make_unique<DeviceTrack>(format));
    document.model.mainGroupModel.master =
        new kvl::mirror::testsupport::TracedTrack(document.trace, "master");
    const kvl::mirror::TrackNode* last = tracks.empty() ? nullptr : tracks.back()->track.get();
    for (const auto& t : tracks)
        document.model.mainGroupModel.lists.lists[0].push_back(t->track.release());
    auto engine = std::make_unique<kvl::mirror::KavelEngine>(document, nullptr);
    document.model.engineToUse = engine.get();
    engine->startWithoutDevice();
    engine->startDevice();
    std::this_thread::sleep_for(1s); // the chains and mixers switch on; 16 slices fill the history

    std::vector<double> readings;
    for (auto _ : state) {
        readings.clear();
        for (auto until = std::chrono::steady_clock::now() + runFor;
             std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(readEvery);
            readings.push_back(engine->dspLoad());
        }
        state.SetIterationTime(std::chrono::duration<double>(runFor).count());
    }
    engine->stopDevice();
    const std::int64_t slices = engine->blockContext().sampleCounter / format.blockSize;
    if (last && !last->inputAudioPresent())
        state.SkipWithError("the tracks did not run"); // their sine was never heard
    engine.reset();

    double sum = 0;
    for (const double load : readings)
        sum += load;
    state.counters["dspLoad"] = readings.empty() ? 0 : sum / double(readings.size());
    state.counters["dspLoadMax"] = readings.empty() ? 0 : *std::max_element(readings.begin(), readings.end());
    state.counters["readings"] = double(readings.size());
    state.counters["slices"] = double(slices);
    state.counters["sliceFrames"] = format.blockSize;
    state.counters["rate"] = format.sampleRate;
}
BENCHMARK(tracksOnTheDummyDevice)
    ->ArgName("tracks")
    ->Arg(64)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
