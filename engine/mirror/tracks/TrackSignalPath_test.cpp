// Two tracks through the engine's offline render: a source track (a sine summed into its input, two
// devices, its mixer at -6 dB and pan 0.25 with a post-fader send of 0.5) and a return track whose
// input sums the send. libsndfile reads the WAV files back and numpy checks the levels against the
// mixer's pan law.
#include "engine/mirror/tracks/TrackNode.h"

#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/MixerModuleNode.h"
#include "engine/mirror/chains/SendModuleNode.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/TrackLine.h"
#include "engine/mirror/routing/AudioDestinationNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "engine/mirror/testsupport/ModuleFixture.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace kvl::mirror {
namespace {

using engine::PortKind;
using engine::testsupport::AudioSource;
using engine::testsupport::BoolSource;
using engine::testsupport::ManualDevice;
using engine::testsupport::RecordingRoot;
using engine::testsupport::TestDocument;

constexpr std::int32_t rate = 44100;
constexpr std::int32_t block = 256;
const engine::ProcessingFormat pathFormat{rate, block};

// What sums into the source track's input: a 0.5 sine of 1 kHz on both channels.
class SineInput final : public ComponentNode
{
public:
    SineInput() : ComponentNode(nullptr) {}
    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output : nullptr; }
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&SineInput::process>(this);
    }
    void process(const engine::BlockContext& context)
    {
        engine::AudioBuffer& b = *output.buffer();
        b.stride = 2;
        for (std::int32_t i = 0; i < context.frames; ++i)
            b.data()[2 * i] = b.data()[2 * i + 1] =
                float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(frame++) / double(rate)));
    }
    engine::AudioOutport output{block, 2};
    std::int64_t frame = 0;
};

// A constant mono parameter (volume, pan, amount) on outport 0.
class ConstantLevel final : public ComponentNode
{
public:
    explicit ConstantLevel(float value) : ComponentNode(nullptr)
    {
        source.constant({value, value, value, value, value, value, value, value});
    }
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &source.port : nullptr;
    }
    AudioSource source{block, 1};
};

// A boolean parameter: the value at frame 0 of the first slice, carried after it.
class HeldBool final : public ComponentNode
{
public:
    explicit HeldBool(bool on) : ComponentNode(nullptr), on(on)
    {
        source.events({{engine::testsupport::atFrame(0), on}});
    }
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &source.port : nullptr;
    }
    void hold() { source.events({{engine::carriedEventTime, on}}); }
    BoolSource source{PortKind::boolParameter};
    bool on;
};

// A device's contents: a gain on its stereo audio.
class GainContents final : public ComponentNode
{
public:
    explicit GainContents(float gain) : ComponentNode(nullptr), gain(gain) {}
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
                out.data()[2 * f + c] = in ? in->data()[f * in->stride + c] * gain : 0.0f;
    }
    float gain;
    engine::AudioInport input;
    engine::AudioOutport audio{block, 2};
};

struct GainDevice
{
    explicit GainDevice(float gain) : contents(gain), device(nullptr, pathFormat, true, false)
    {
        device.syncFromParts(&enabled, nullptr, &contents, 0, true);
    }
    HeldBool enabled{true};
    GainContents contents;
    NativeDeviceNode device;
};

// The two tracks and what feeds them. The tracks own their chain, mixers and summation points;
// the parameters, devices and the send's source stay here.
struct TwoTracks
{
    TwoTracks()
    {
        chain = new DeviceChainNode(nullptr, DeviceChainSetup{.format = pathFormat});
        for (GainDevice* device : {&first, &second})
            chain->childInserted(0, &device->device, std::int64_t(chain->deviceCount()));

        MixerSetup mixer{.format = pathFormat, .volume = &volume, .pan = &pan, .mute = &mute};
        sourceMixer = new TrackMixerModuleNode(nullptr, mixer, nullptr);
        send = new SendModuleNode(nullptr, {.format = pathFormat, .amount = &amount, .output = &sendOutput});
        sourceMixer->childInserted(0, send, 0);
        sourceMixer->prepare();

        TrackNodeSetup setup;
        setup.format = pathFormat;
        setup.inputSummationPoint = sine;
        setup.postFaderSource = new SelectableAudioSourceNode(nullptr, 0);
        setup.deviceChain = chain;
        setup.mixer = sourceMixer;
        source = std::make_unique<TrackNode>(nullptr, setup);

        // The return track: the send sums into its input; no chain, no mixer.
        summation = new TrackAudioDestinationNode(nullptr, block, 2);
        summation->insertSource(0, &sendOutput);
        TrackNodeSetup returnSetup;
        returnSetup.format = pathFormat;
        returnSetup.inputSummationPoint = summation;
        returnTrack = std::make_unique<TrackNode>(nullptr, returnSetup);

        for (TrackNode* track : {source.get(), returnTrack.get()}) {
            track->prepare();
            track->attach(nullptr);
        }
    }
    ~TwoTracks() { chain->relationCleared(0); } // the devices are this bench's
    void run(const engine::BlockContext& context)
    {
        source->processFunction()(context);
        returnTrack->processFunction()(context);
        for (HeldBool* b : {&first.enabled, &second.enabled, &mute})
            b->hold();
    }

    GainDevice first{0.5f};
    GainDevice second{0.8f};
    ConstantLevel volume{float(std::pow(10.0, -6.0 / 20))};
    ConstantLevel pan{0.25f};
    HeldBool mute{false};
    ConstantLevel amount{0.5f};
    SendAudioSourceNode sendOutput{nullptr};
    SineInput* sine = new SineInput; // the source track owns it
    SendModuleNode* send = nullptr;
    DeviceChainNode* chain = nullptr;
    TrackMixerModuleNode* sourceMixer = nullptr;
    TrackAudioDestinationNode* summation = nullptr;
    std::unique_ptr<TrackNode> source;
    std::unique_ptr<TrackNode> returnTrack;
};

struct Range final : engine::RenderRange
{
    std::int32_t framesToRender() override
    {
        const auto frames = std::int32_t(std::min<std::int64_t>(block, remaining));
        remaining -= frames;
        return frames;
    }
    void begin() override {}
    void end() override {}
    std::int64_t remaining = 8820;
};

std::vector<float> readFloats(const std::string& path, SF_INFO& info)
{
    std::vector<float> samples;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!file)
        return samples;
    samples.resize(std::size_t(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

// numpy's view of the two files: the source track's sides follow volume × g(1 ∓ pan) on the
// devices' 0.4 of the 0.5 sine, and the return track carries exactly half the source track.
const char* const levelScript = R"(
import sys
import numpy as np
a = np.loadtxt(sys.argv[1]).reshape(-1, 2)
r = np.loadtxt(sys.argv[2]).reshape(-1, 2)
g = lambda w: 1.18051207 * w - 0.180355996 * w * w
volume = 10 ** (-6 / 20)
expected = 0.5 * 0.5 * 0.8 * volume * np.array([g(1 - 0.25), g(1 + 0.25)])
peaks = np.abs(a[1000:]).max(axis=0)
if not np.allclose(peaks, expected, rtol=1e-3):
    print('source peaks', peaks, 'expected', expected); sys.exit(1)
if not np.allclose(r, 0.5 * a, atol=1e-6):
    print('return differs from half the source by', np.abs(r - 0.5 * a).max()); sys.exit(1)
if np.abs(r).max() < 0.05:
    print('return is silent'); sys.exit(1)
)";

TEST(TrackSignalPath, TwoTracksWithASendRenderOfflineAtTheMixersLevels)
{
    TestDocument document;
    KavelEngine engine(document, nullptr);
    engine.setDevice(std::make_unique<ManualDevice>(rate, block, 5));
    engine.attachAudioDevice();
    engine.setRoot(document.getOrCreateEngineNode());
    RecordingRoot* root = document.root();
    root->keepSlices = false;
    TwoTracks tracks;
    root->body = [&](const engine::BlockContext& context) { tracks.run(context); };

    const std::string folder = ::testing::TempDir() + "track-signal-path";
    std::filesystem::create_directories(folder);
    const std::vector<std::string> paths = {folder + "/source.wav", folder + "/return.wav"};
    const std::vector<base::core::String> names = {base::core::String::fromUtf8(paths[0].c_str()),
                                                   base::core::String::fromUtf8(paths[1].c_str())};
    const std::vector<const engine::Outport*> outports = {tracks.source->getOutport(0),
                                                          tracks.returnTrack->getOutport(0)};
    const std::vector<std::int32_t> latencies = {0, 0};
    Range range;
    engine.renderOffline(names, outports, latencies, range, 2, false);

    SF_INFO sourceInfo{}, returnInfo{};
    const std::vector<float> a = readFloats(paths[0], sourceInfo);
    const std::vector<float> r = readFloats(paths[1], returnInfo);
    ASSERT_EQ(sourceInfo.frames, 8820);
    ASSERT_EQ(returnInfo.frames, 8820);
    ASSERT_EQ(sourceInfo.channels, 2);
    // What other tracks select as this one's post-fader signal is its mixer's, before the delay.
    ASSERT_NE(tracks.source->postFaderSource(), nullptr);
    EXPECT_EQ(tracks.source->postFaderSource()->audioOutport(), tracks.sourceMixer->getOutport(1));
    EXPECT_TRUE(tracks.source->inputAudioPresent());
    const std::string script = folder + "/levels.py";
    std::ofstream(script) << levelScript;
    for (const auto& [samples, name] : {std::pair{&a, "source.txt"}, std::pair{&r, "return.txt"}}) {
        std::ofstream out(folder + "/" + name);
        out.precision(9);
        for (float s : *samples)
            out << s << '\n';
    }
    std::string output;
    if (FILE* pipe = ::popen(
            ("/usr/bin/python3 " + script + " " + folder + "/source.txt " + folder + "/return.txt 2>&1")
                .c_str(),
            "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << output;
    } else {
        ADD_FAILURE() << "python3 did not start";
    }
}

// The whole path under the trap: the mixer's solo and the document's solo-as-cue bound and unbound
// on the audio thread, the source track switched off and on, odd slice lengths.
TEST(TrackSignalPath, SlicesWithSoloCueAndActivityChangesAllocateNothing)
{
    TwoTracks tracks;
    HeldBool cue(true);
    std::unique_ptr<engine::Arguments> on(engine::Arguments::withBool(true));
    std::unique_ptr<engine::Arguments> off(engine::Arguments::withBool(false));
    engine::BlockContext context;
    context.sampleRate = rate;
    context.frames = block;
    tracks.run(context); // the first slice outside the trap
    std::int64_t allocations = 0;
    std::int32_t mutedSlices = 0;
    for (int i = 0; i < 1000; ++i) {
        engine::testsupport::AllocationTrap trap;
        switch (i % 5) {
        case 0:
            tracks.sourceMixer->applyAttribute(core::line::mixer_module::message::solo,
                                               i % 2 ? on.get() : off.get());
            break;
        case 1:
            tracks.sourceMixer->bindSoloAsCue(i % 3 ? cue.getOutport(0) : nullptr);
            break;
        case 2:
            tracks.source->applyAttribute(core::messages::track::active, i % 7 ? on.get() : off.get());
            break;
        default:
            break;
        }
        context.frames = i % 3 ? block : 61;
        tracks.run(context);
        mutedSlices += tracks.sourceMixer->isMuted() ? 1 : 0;
        allocations += trap.allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(mutedSlices, 0); // the mute atom is off: neither solo nor the cue mutes the channel
}

// With solo-as-cue bound, soloing no longer lifts a mute; unbound, it does again.
TEST(TrackSignalPath, TheTrackMixerFollowsTheBoundSoloAsCue)
{
    TwoTracks tracks;
    tracks.mute.on = true;
    tracks.mute.source.events({{engine::testsupport::atFrame(0), true}});
    std::unique_ptr<engine::Arguments> on(engine::Arguments::withBool(true));
    tracks.sourceMixer->applyAttribute(core::line::mixer_module::message::solo, on.get());
    engine::BlockContext context;
    context.sampleRate = rate;
    context.frames = block;
    tracks.run(context);
    EXPECT_FALSE(tracks.sourceMixer->isMuted());
    HeldBool cue(true);
    tracks.sourceMixer->bindSoloAsCue(cue.getOutport(0));
    tracks.run(context);
    EXPECT_TRUE(tracks.sourceMixer->isMuted());
    tracks.sourceMixer->bindSoloAsCue(nullptr);
    tracks.run(context);
    EXPECT_FALSE(tracks.sourceMixer->isMuted());
}

// The track's compensation latency delays what enters its device chain, with lines made on the
// model thread.
TEST(TrackSignalPath, CompensationLatencyDelaysTheChainsInput)
{
    TwoTracks tracks;
    std::unique_ptr<engine::Arguments> latency(
        core::line::pack(std::int32_t{64}, TrackNode::delayLineFor(64), TrackNode::noteQueueFor(64)));
    tracks.source->applyAttribute(core::line::track::message::compensationLatency, latency.get());
    EXPECT_EQ(tracks.source->compensationLatency(), 64);
    engine::BlockContext context;
    context.sampleRate = rate;
    context.frames = block;
    tracks.run(context);
    const engine::AudioBuffer* out = engine::resolvedAudioBuffer(tracks.source->getOutport(0));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->stride, 2);
    for (std::int32_t frame = 0; frame <= 64; ++frame)
        ASSERT_EQ(out->data()[2 * frame], 0.0f) << frame;
    EXPECT_NE(out->data()[2 * 66], 0.0f);
}

// A track playing an instrument whose contents sleep after 48 silent frames: while the instrument
// sounds, every part runs; once it has gone silent, the contents fall asleep, the device and the
// chain lose their routines and the mixer goes idle, so that after the tails no slice runs the
// device, the chain or the mixer, and the track's output is silence.
// An instrument track: one device whose contents sound at a constant level until told otherwise
// (then sleep after a few silent frames), a track mixer; nothing selected or summed into its input.
struct InstrumentTrack
{
    InstrumentTrack()
    {
        instrument.addOutputChain(PortKind::audioStereo);
        instrument.level(0, 0.5f);
        instrument.node.wakeUp();
        device.syncFromParts(&enabled, nullptr, &instrument.node, 0, true);
        chain->childInserted(0, &device, 0);
        mixer->prepare();
        TrackNodeSetup setup;
        setup.format = format;
        setup.deviceChain = chain;
        setup.mixer = mixer;
        track = std::make_unique<TrackNode>(nullptr, setup);
        track->prepare();
        track->attach(nullptr);
    }
    ~InstrumentTrack() { chain->relationCleared(0); } // the device is this fixture's

    bool devicesBusy() const
    {
        return !device.processFunction().isNone() || !chain->processFunction().isNone() ||
               !mixer->processFunction().isNone();
    }
    // One slice as the document runs it: the track's routine, then (`withStep`) its step after the
    // slice. Answers the output's first sample.
    float slice(bool withStep)
    {
        track->processFunction()(context);
        if (withStep)
            track->postProcess(context);
        for (HeldBool* b : {&enabled, &mute})
            b->hold();
        const engine::AudioBuffer* out = engine::resolvedAudioBuffer(track->getOutport(0));
        return out ? std::fabs(out->data()[0]) : 0.0f;
    }

    const engine::ProcessingFormat format = module_test::TestModule::format;
    module_test::TestModule instrument{0, -120.0, 0.001};
    HeldBool enabled{true};
    NativeDeviceNode device{nullptr, format, true, false};
    DeviceChainNode* chain = new DeviceChainNode(nullptr, DeviceChainSetup{.format = format}); // the track's
    ConstantLevel volume{1.0f};
    ConstantLevel pan{0.0f};
    HeldBool mute{false};
    MixerModuleNode* mixer = new TrackMixerModuleNode(
        nullptr, {.format = format, .volume = &volume, .pan = &pan, .mute = &mute}, nullptr); // the track's
    std::unique_ptr<TrackNode> track;
    engine::BlockContext context = engine::testsupport::contextOf(32, 48000);
};

TEST(TrackSignalPath, AnInstrumentGoneSilentLeavesNoDeviceChainOrMixerRunning)
{
    InstrumentTrack t;
    std::int32_t lastBusy = -1;
    float lastPeak = 0;
    for (std::int32_t slice = 0; slice < 200; ++slice) {
        if (slice == 50)
            t.instrument.level(0, 0.0f);
        const bool busy = t.devicesBusy();
        if (busy)
            lastBusy = slice;
        ASSERT_TRUE(busy || slice > 50) << "the instrument sounds until slice 50: " << slice;
        lastPeak = t.slice(false);
        if (slice == 40) {
            EXPECT_GT(lastPeak, 0.1f);
        }
    }
    EXPECT_GT(lastBusy, 49);
    EXPECT_LT(lastBusy, 60) << "the tails end within a few slices";
    EXPECT_EQ(lastPeak, 0.0f);
}

TEST(TrackSignalPath, ATrackGoneSilentStopsRunningAndWakesOnWhatReachesIt)
{
    InstrumentTrack t;
    std::int32_t lastRun = -1;
    for (std::int32_t slice = 0; slice < 100; ++slice) {
        if (slice == 50)
            t.instrument.level(0, 0.0f);
        if (!t.track->processFunction().isNone())
            lastRun = slice;
        const float peak = t.slice(true);
        if (slice == 40) {
            EXPECT_GT(peak, 0.1f);
        }
    }
    EXPECT_GT(lastRun, 49);
    EXPECT_LT(lastRun, 65) << "the track stops a few slices after its tails";
    ASSERT_TRUE(t.track->isIdle());
    EXPECT_FALSE(t.devicesBusy());
    EXPECT_EQ(t.slice(true), 0.0f) << "an idle track's outport keeps its silence";

    // A message wakes it; armed, it stays awake (live input may come in at any time).
    t.track->applyAttribute(core::messages::track::arm,
                            std::unique_ptr<engine::Arguments>(engine::Arguments::withBool(true)).get());
    for (std::int32_t slice = 0; slice < 50; ++slice) {
        ASSERT_FALSE(t.track->processFunction().isNone()) << slice;
        t.slice(true);
    }
    t.track->applyAttribute(core::messages::track::arm,
                            std::unique_ptr<engine::Arguments>(engine::Arguments::withBool(false)).get());
    for (std::int32_t slice = 0; slice < 20; ++slice)
        t.slice(true);
    ASSERT_TRUE(t.track->isIdle()) << "disarmed and silent, it stops again";

    // The instrument waking (a held node changing its routine) wakes the track: it sounds again.
    t.instrument.level(0, 0.5f);
    t.instrument.node.wakeUp();
    EXPECT_FALSE(t.track->isIdle());
    float peak = 0;
    for (std::int32_t slice = 0; slice < 4; ++slice)
        peak = t.slice(true);
    EXPECT_GT(peak, 0.1f);
    EXPECT_FALSE(t.track->isIdle());
}

TEST(TrackSignalPath, AnIdleTrackWakesForASourceSummedIntoItsInput)
{
    auto* input = new TrackAudioDestinationNode(nullptr, block, 2);
    TrackNodeSetup setup;
    setup.format = pathFormat;
    setup.inputSummationPoint = input;
    TrackNode track(nullptr, setup);
    track.prepare();
    track.attach(nullptr);
    engine::BlockContext context = engine::testsupport::contextOf(block, rate);
    for (std::int32_t slice = 0; slice < 4; ++slice) {
        track.processFunction()(context);
        track.postProcess(context);
    }
    ASSERT_TRUE(track.isIdle()) << "nothing reaches a track without sources";

    SineInput sine;
    input->insertSource(0, &sine);
    ASSERT_FALSE(track.isIdle());
    for (std::int32_t slice = 0; slice < 8; ++slice) {
        sine.process(context);
        track.processFunction()(context);
        track.postProcess(context);
    }
    EXPECT_FALSE(track.isIdle()) << "a track with a source stays awake";
    EXPECT_TRUE(track.inputAudioPresent());
    input->clearSources();
}

} // namespace
} // namespace kvl::mirror
