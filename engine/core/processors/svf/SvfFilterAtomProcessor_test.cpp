#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/processors/svf/SvfFilterAtomProcessor.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace engine::svf_processor_test {
namespace {

using namespace testsupport;

constexpr std::int32_t block = 256;

// A parent that counts how often a child tells it of a new process function.
struct Parent final : Processable
{
    const Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const Outport*) override {}
    void applyAttribute(std::int32_t, Arguments*) override {}
    void refreshProcessFunction(Processable*) override { ++refreshed; }
    std::int32_t refreshed = 0;
};

// A processor of one layout with its sources: noise in, constant cutoff 1 kHz, gain 2, Q 0.7.
struct Svf
{
    explicit Svf(PortKind kind = PortKind::audioQuad, SvfFilterSettings settings = {},
                 PortKind inputKind = PortKind::none)
        : processor(recordOf({kind}, {kind}, 0, {48000, block}), {}, settings),
          signal(block, audioChannels(inputKind == PortKind::none ? kind : inputKind))
    {
        processor.connectInport(0, &signal.port);
        processor.connectInport(1, &type.port);
        processor.connectInport(2, &cutoff.port);
        processor.connectInport(3, &gain.port);
        processor.connectInport(4, &resonance.port);
        cutoff.constant({1000});
        gain.constant({2});
        resonance.constant({0.7f});
        processor.attach(&parent);
        setType(svf::lowpass12);
    }
    void setType(std::int32_t value) { type.events({{carriedEventTime, value}}); }
    void command(std::int32_t id, Arguments* arguments)
    {
        std::unique_ptr<Arguments> owned(arguments);
        processor.applyAttribute(id, arguments);
    }
    // One slice of `frames` frames of noise continuing from the last; the output's values.
    std::vector<float> slice(std::int32_t frames = block)
    {
        signal.fill([&](std::int32_t i, std::int32_t c) { return noiseAt(position + i, c); });
        position += frames;
        processor.processFunction()(contextOf(frames, 48000));
        std::vector<float> out;
        const AudioBuffer& b = outputOf(processor);
        for (std::int32_t i = 0; i < frames; ++i)
            for (std::int32_t c = 0; c < b.channels; ++c)
                out.push_back(sampleOf(b, i, c));
        return out;
    }

    Parent parent;
    SvfFilterAtomProcessor processor;
    AudioSource signal;
    IntSource type{PortKind::intParameter};
    AudioSource cutoff{block, 1}, gain{block, 1}, resonance{block, 1};
    BoolSource enable{PortKind::boolParameter};
    std::int32_t position = 0;
};

// The output equals the slice's input (the noise of its frames), channel for channel.
bool copiesInput(Svf& svf, const std::vector<float>& out, std::int32_t frames, std::int32_t from)
{
    const std::int32_t channels = std::int32_t(out.size()) / frames;
    const std::int32_t inputChannels = svf.signal.port.buffer()->channels;
    for (std::int32_t i = 0; i < frames; ++i)
        for (std::int32_t c = 0; c < channels; ++c)
            if (out[std::size_t(i * channels + c)] != noiseAt(from + i, c % inputChannels))
                return false;
    return true;
}

TEST(SvfFilterAtomProcessor, PortsAndConstruction)
{
    Svf svf;
    EXPECT_EQ(svf.processor.inportCount(), 6);
    EXPECT_EQ(svf.processor.outportCount(), 1);
    EXPECT_EQ(svf.processor.getInport(6), nullptr);
    EXPECT_EQ(svf.processor.getOutport(1), nullptr);
    for (std::int32_t port = 0; port < 6; ++port)
        EXPECT_EQ(svf.processor.isInportOptional(port), port == 5) << port;
    EXPECT_EQ(outputOf(svf.processor).channels, 4);
    EXPECT_EQ(outputOf(svf.processor).frames, block);
    // The outport holds the block at the record's rate.
    SvfFilterAtomProcessor fast(recordOf({PortKind::audioStereo}, {PortKind::audioStereo}, 2, {48000, 64}));
    EXPECT_EQ(outputOf(fast).frames, 256);
    EXPECT_EQ(outputOf(fast).channels, 2);
    // The clip level in dB becomes the linear clip gain.
    SvfFilterAtomProcessor loud(recordOf({PortKind::audioQuad}, {PortKind::audioQuad}), {}, {1, 4, 6.0, 0});
    EXPECT_FLOAT_EQ(loud.clipGain(), float(std::pow(10.0, 0.3)));
}

// No audio output kind: a one-channel outport and no process function.
TEST(SvfFilterAtomProcessor, RecordWithoutAudioOutputIsRefused)
{
    SvfFilterAtomProcessor processor(recordOf({PortKind::audioQuad}, {PortKind::intParameter}));
    EXPECT_EQ(processor.channels(), 0);
    EXPECT_EQ(outputOf(processor).channels, 1);
    EXPECT_TRUE(processor.getProcessFunction().isNone());
}

// The dispatcher by oversampling and nonlinearity; commands 0 and 1 choose it again and tell the
// parent only of a change.
TEST(SvfFilterAtomProcessor, DispatcherFollowsOversamplingAndNonlinearity)
{
    Svf svf;
    const ProcessFunction first = svf.processor.processFunction();
    EXPECT_EQ(first,
              (ProcessFunction::of<&SvfFilterAtomProcessor::process<4, 1, svf::softLimit>>(&svf.processor)));
    svf.command(SvfFilterAtomProcessor::setInternalOversampling, Arguments::withInt32(1));
    EXPECT_EQ(svf.parent.refreshed, 0);
    svf.command(SvfFilterAtomProcessor::setInternalOversampling, Arguments::withInt32(3));
    EXPECT_EQ(svf.parent.refreshed, 1);
    svf.command(SvfFilterAtomProcessor::setNonlinearity, Arguments::withInt32(svf::tanh));
    EXPECT_EQ(svf.parent.refreshed, 2);
    EXPECT_EQ(svf.processor.processFunction(),
              (ProcessFunction::of<&SvfFilterAtomProcessor::process<4, 3, svf::tanh>>(&svf.processor)));
    // An unknown nonlinearity is none.
    svf.command(SvfFilterAtomProcessor::setNonlinearity, Arguments::withInt32(9));
    EXPECT_EQ(svf.processor.processFunction(),
              (ProcessFunction::of<&SvfFilterAtomProcessor::process<4, 3, svf::none>>(&svf.processor)));
    // Commands 2, 3 and unknown ones leave the dispatcher and the parent alone.
    svf.command(SvfFilterAtomProcessor::setClipGain, Arguments::withFloat(2));
    svf.command(SvfFilterAtomProcessor::setResonanceMode, Arguments::withInt32(1));
    svf.command(17, Arguments::withInt32(1));
    EXPECT_EQ(svf.parent.refreshed, 3);
}

// Oversampling outside 1 to 4 copies the input; back in range the filter resumes from its state and
// the parent hears of it.
TEST(SvfFilterAtomProcessor, OversamplingOutOfRangeCopiesAndResumes)
{
    Svf reference, svf;
    reference.slice();
    svf.slice();
    for (const std::int32_t n : {0, 5, -1}) {
        svf.command(SvfFilterAtomProcessor::setInternalOversampling, Arguments::withInt32(n));
        const std::int32_t from = svf.position;
        EXPECT_TRUE(copiesInput(svf, svf.slice(), block, from)) << n;
    }
    const std::int32_t told = svf.parent.refreshed;
    svf.command(SvfFilterAtomProcessor::setInternalOversampling, Arguments::withInt32(1));
    EXPECT_EQ(svf.parent.refreshed, told + 1);
    // The copied slices left the state alone: the filter goes on as if they were not there.
    svf.position = reference.position;
    EXPECT_EQ(svf.slice(), reference.slice());
}

// Bypass, a disabled filter and types without a kernel copy the input (a constant as a constant)
// and keep the state.
TEST(SvfFilterAtomProcessor, BypassDisabledAndUnknownTypesCopyTheInput)
{
    Svf reference, svf;
    svf.processor.connectInport(5, &svf.enable.port);
    svf.enable.events({{carriedEventTime, true}});
    reference.slice(100);
    svf.slice(100);
    const struct
    {
        std::int32_t type;
        bool enabled;
    } rows[] = {{svf::bypass, true},     {9, true},         {10, true}, {14, true}, {-1, true},
                {svf::lowpass12, false}, {svf::bell, false}};
    for (const auto& row : rows) {
        svf.setType(row.type);
        svf.enable.events({{carriedEventTime, !row.enabled}, {atFrame(3), row.enabled}});
        const std::int32_t from = svf.position;
        EXPECT_TRUE(copiesInput(svf, svf.slice(50), 50, from)) << row.type;
    }
    svf.setType(svf::lowpass12);
    svf.enable.events({{carriedEventTime, true}});
    svf.position = reference.position;
    EXPECT_EQ(svf.slice(), reference.slice());
    // A constant input stays constant through a bypass.
    svf.setType(svf::bypass);
    svf.signal.constant({1, 2, 3, 4});
    svf.processor.processFunction()(contextOf(64, 48000));
    EXPECT_TRUE(outputOf(svf.processor).isConstant());
    EXPECT_EQ(sampleOf(outputOf(svf.processor), 9, 3), 4.0f);
}

// The last type event of a slice holds from its first frame.
TEST(SvfFilterAtomProcessor, TypeChangeInsideASliceHoldsFromItsStart)
{
    Svf svf, highpass;
    highpass.setType(svf::highpass12);
    svf.type.events({{carriedEventTime, svf::lowpass12}, {atFrame(100), svf::highpass12}});
    EXPECT_EQ(svf.slice(), highpass.slice());
}

// What each setting changes, per type: two processors that differ in one setting, same input.
TEST(SvfFilterAtomProcessor, EffectOfEachSetting)
{
    enum Setting { nonlinearity, clipLevel, resonanceMode, oversampling12, oversampling23 };
    const struct
    {
        Setting setting;
        std::vector<std::int32_t> changes, keeps;
    } rows[] = {
        {nonlinearity,
         {svf::lowpass12, svf::highpass12, svf::bandpass, svf::notch, svf::allpass, svf::bell},
         {svf::lowpass24, svf::highpass24, svf::bandpass12, svf::loshelf, svf::hishelf}},
        {clipLevel,
         {svf::lowpass24, svf::highpass24, svf::bandpass12},
         {svf::lowpass12, svf::bell, svf::loshelf}},
        {resonanceMode,
         {svf::lowpass12, svf::highpass12, svf::bandpass, svf::notch, svf::allpass, svf::lowpass24,
          svf::highpass24, svf::bandpass12},
         {svf::bell, svf::loshelf, svf::hishelf}},
        {oversampling12,
         {svf::lowpass12, svf::notch, svf::loshelf},
         {svf::bell, svf::lowpass24, svf::bandpass12}},
        {oversampling23, {svf::lowpass24, svf::highpass24, svf::hishelf}, {svf::bell}},
    };
    for (const auto& row : rows) {
        for (const bool changes : {true, false}) {
            for (const std::int32_t type : changes ? row.changes : row.keeps) {
                SvfFilterSettings a{1, svf::none, 0, svf::q}, b = a;
                switch (row.setting) {
                case nonlinearity:
                    b.nonlinearity = svf::softLimit;
                    break;
                case clipLevel:
                    b.clipLevel = 12;
                    break;
                case resonanceMode:
                    b.resonanceMode = svf::r2;
                    break;
                case oversampling12:
                    b.internalOversampling = 2;
                    break;
                case oversampling23:
                    a.internalOversampling = 2;
                    b.internalOversampling = 3;
                    break;
                }
                for (const PortKind kind :
                     {PortKind::audioQuad, PortKind::audioStereo, PortKind::audioMono}) {
                    Svf x(kind, a), y(kind, b);
                    x.setType(type);
                    y.setType(type);
                    x.slice();
                    y.slice();
                    EXPECT_EQ(x.slice() != y.slice(), changes)
                        << "setting " << row.setting << " type " << type;
                }
            }
        }
    }
}

// Bell and shelves copy the input for a constant gain within two units in the last place of 1,
// leaving the state alone; three units above filters, and so does a per-frame gain of 1.
TEST(SvfFilterAtomProcessor, UnityGainPassesTheInputThrough)
{
    const float one = 1.0f;
    const auto ulps = [&](std::int32_t n) {
        return std::bit_cast<float>(std::bit_cast<std::int32_t>(one) + n);
    };
    for (const PortKind kind : {PortKind::audioQuad, PortKind::audioStereo, PortKind::audioMono})
        for (const std::int32_t type : {svf::bell, svf::loshelf, svf::hishelf}) {
            for (const std::int32_t n : {-3, -2, -1, 0, 1, 2, 3}) {
                Svf svf(kind);
                svf.setType(type);
                svf.slice();
                float before[svf::stateFloats];
                std::copy(svf.processor.state(), svf.processor.state() + svf::stateFloats, before);
                svf.gain.constant({ulps(n)});
                const std::int32_t from = svf.position;
                const bool copied = copiesInput(svf, svf.slice(), block, from);
                EXPECT_EQ(copied, n >= -2 && n <= 2) << type << " " << n;
                EXPECT_EQ(std::equal(before, before + svf::stateFloats, svf.processor.state()), copied);
            }
            // A per-frame gain of 1 filters: the shelves write the input exactly, the bell adds its band.
            Svf svf(kind);
            svf.setType(type);
            svf.slice();
            svf.gain.fill([](std::int32_t, std::int32_t) { return 1.0f; });
            const std::int32_t from = svf.position;
            EXPECT_EQ(copiesInput(svf, svf.slice(), block, from), type != svf::bell) << type;
            // A constant input copied stays constant, its frame repeated over the first 8 values.
            svf.gain.constant({1});
            svf.signal.constant({0.25f, -0.5f, 0.75f, 1});
            svf.processor.processFunction()(contextOf(block, 48000));
            const AudioBuffer& out = outputOf(svf.processor);
            EXPECT_TRUE(out.isConstant());
            for (std::int32_t i = 0; i < 8; ++i)
                EXPECT_EQ(out.data()[i], svf.signal.port.buffer()->data()[i % out.channels])
                    << type << " " << i;
        }
}

// lowpass24 at oversampling 1 and 2 alike; bell alike at every oversampling.
TEST(SvfFilterAtomProcessor, StepsShareKernelsWhereTheTableSaysSo)
{
    const struct
    {
        std::int32_t type, n1, n2;
        std::int32_t mode1 = svf::q, mode2 = svf::q;
    } rows[] = {{svf::lowpass24, 1, 2},
                {svf::bandpass12, 1, 2},
                {svf::bell, 1, 4},
                {svf::bell, 2, 3},
                {svf::highpass24, 2, 1},
                {svf::bell, 1, 1, svf::q, svf::r2},
                {svf::bell, 3, 2, svf::r2, svf::q}};
    for (const PortKind kind : {PortKind::audioQuad, PortKind::audioStereo, PortKind::audioMono})
        for (const auto& row : rows) {
            Svf x(kind, {row.n1, svf::softLimit, 0, row.mode1}),
                y(kind, {row.n2, svf::softLimit, 0, row.mode2});
            x.setType(row.type);
            y.setType(row.type);
            EXPECT_EQ(x.slice(), y.slice()) << row.type;
        }
}

// Cascade: channel c of the output hears only channel c of the input, one frame later in stage 2.
TEST(SvfFilterAtomProcessor, CascadeKeepsChannelsApart)
{
    for (const PortKind kind : {PortKind::audioQuad, PortKind::audioStereo})
        for (std::int32_t hot = 0; hot < audioChannels(kind); ++hot) {
            Svf svf(kind);
            svf.setType(svf::lowpass24);
            svf.signal.fill([&](std::int32_t i, std::int32_t c) { return i == 0 && c == hot ? 1.0f : 0.0f; });
            svf.processor.processFunction()(contextOf(64, 48000));
            const AudioBuffer& out = outputOf(svf.processor);
            for (std::int32_t c = 0; c < out.channels; ++c) {
                EXPECT_EQ(sampleOf(out, 0, c), 0.0f) << hot;
                double energy = 0;
                for (std::int32_t i = 0; i < 64; ++i)
                    energy += std::abs(sampleOf(out, i, c));
                EXPECT_EQ(energy > 0, c == hot) << hot << " " << c;
            }
        }
}

// Voices that share one set of coefficient buffers (run one after the other, as an atom's voices
// run) filter exactly as voices with their own: each slice writes every coefficient its kernel reads.
TEST(SvfFilterAtomProcessor, VoicesSharingCoefficientBuffersFilterAsWithTheirOwn)
{
    const std::int32_t types[] = {svf::lowpass12, svf::bell, svf::loshelf, svf::lowpass24, svf::notch};
    for (const std::int32_t first : types)
        for (const std::int32_t second : types) {
            SCOPED_TRACE(testing::Message() << first << " " << second);
            SvfFilterSettings plain;
            plain.nonlinearity = svf::none;
            Svf own[2] = {Svf(PortKind::audioStereo), Svf(PortKind::audioStereo, plain)};
            Svf shared[2] = {Svf(PortKind::audioStereo), Svf(PortKind::audioStereo, plain)};
            shared[1].processor.shareCoefficientBuffers(shared[0].processor);
            for (Svf* voices : {own, shared}) {
                voices[0].setType(first);
                voices[1].setType(second);
                voices[1].gain.constant({0.5f});
                voices[1].resonance.constant({3.0f});
                voices[1].position = 5000;
            }
            for (std::int32_t slice = 0; slice < 4; ++slice) {
                // The first voice's cutoff sweeps; the second's is constant.
                for (Svf* voices : {own, shared})
                    voices[0].cutoff.fill([&](std::int32_t i, std::int32_t) {
                        return 200.0f + 30.0f * float(slice * block + i);
                    });
                for (std::int32_t voice = 0; voice < 2; ++voice)
                    ASSERT_EQ(shared[voice].slice(), own[voice].slice()) << slice << " " << voice;
            }
        }
}

// activate clears the state: the same input gives the first slice's output again.
TEST(SvfFilterAtomProcessor, ActivateClearsTheState)
{
    Svf svf;
    svf.setType(svf::bandpass);
    const auto first = svf.slice();
    svf.slice();
    svf.processor.activate();
    svf.position = 0;
    EXPECT_EQ(svf.slice(), first);
}

// A narrower input is spread over the channels, never read past its end.
TEST(SvfFilterAtomProcessor, NarrowerInputIsSpread)
{
    for (const PortKind input : {PortKind::audioMono, PortKind::audioStereo}) {
        Svf svf(PortKind::audioQuad, {}, input);
        const auto out = svf.slice();
        const std::int32_t width = audioChannels(input);
        for (std::int32_t i = 0; i < block; ++i)
            for (std::int32_t c = width; c < 4; ++c)
                ASSERT_EQ(out[std::size_t(i * 4 + c)], out[std::size_t(i * 4 + c % width)]);
        svf.setType(svf::bypass);
        const std::int32_t from = svf.position;
        EXPECT_TRUE(copiesInput(svf, svf.slice(), block, from));
    }
}

// Clip gains that are not finite and positive are ignored.
TEST(SvfFilterAtomProcessor, BadClipGainIsIgnored)
{
    Svf svf;
    svf.command(SvfFilterAtomProcessor::setClipGain, Arguments::withFloat(4));
    for (const float bad : {0.0f, -1.0f, std::nanf(""), INFINITY})
        svf.command(SvfFilterAtomProcessor::setClipGain, Arguments::withFloat(bad));
    EXPECT_EQ(svf.processor.clipGain(), 4.0f);
    svf.command(SvfFilterAtomProcessor::setClipGain, nullptr);
    EXPECT_EQ(svf.processor.clipGain(), 4.0f);
}

// A NaN in the input costs its slice; the next one is finite again.
TEST(SvfFilterAtomProcessor, NanCostsOneSlice)
{
    Svf svf;
    svf.slice();
    svf.signal.fill([](std::int32_t i, std::int32_t) { return i == 10 ? std::nanf("") : 0.5f; });
    svf.processor.processFunction()(contextOf(block, 48000));
    EXPECT_TRUE(std::isnan(sampleOf(outputOf(svf.processor), 20, 0)));
    for (const float x : svf.slice())
        ASSERT_TRUE(std::isfinite(x));
}

// Two- and one-channel outports get the dispatchers of their group, and every type filters. A mono
// input is spread over a stereo output. Lanes above the channel count stay 0.0, but for the
// two-channel four-pole types, whose stage 2 runs in lanes 2 and 3.
TEST(SvfFilterAtomProcessor, NarrowGroupsFilterEveryType)
{
    for (const PortKind kind : {PortKind::audioStereo, PortKind::audioMono}) {
        Svf svf(kind, {3, svf::tanh, 0, svf::q});
        const std::int32_t channels = audioChannels(kind);
        if (channels == 2)
            EXPECT_EQ(
                svf.processor.processFunction(),
                (ProcessFunction::of<&SvfFilterAtomProcessor::process<2, 3, svf::tanh>>(&svf.processor)));
        else
            EXPECT_EQ(
                svf.processor.processFunction(),
                (ProcessFunction::of<&SvfFilterAtomProcessor::process<1, 3, svf::tanh>>(&svf.processor)));
        for (const std::int32_t type :
             {svf::lowpass12, svf::highpass12, svf::bandpass, svf::notch, svf::allpass, svf::bell,
              svf::loshelf, svf::hishelf, svf::lowpass24, svf::highpass24, svf::bandpass12}) {
            svf.setType(type);
            const std::int32_t from = svf.position;
            EXPECT_FALSE(copiesInput(svf, svf.slice(), block, from)) << channels << " " << type;
            const bool cascade = svf::kernelFor(channels, 3, svf::tanh, type).family == svf::Family::cascade;
            for (std::int32_t vector = 0; vector < 5; ++vector)
                for (std::int32_t lane = 0; lane < 4; ++lane)
                    if ((cascade || channels == 1 ? lane % 2 : lane) >= channels && vector != 3) {
                        ASSERT_EQ(svf.processor.state()[vector * 4 + lane], 0.0f)
                            << type << " vector " << vector << " lane " << lane;
                    }
        }
    }
    Svf spread(PortKind::audioStereo, {}, PortKind::audioMono);
    const auto out = spread.slice();
    for (std::int32_t i = 0; i < block; ++i)
        ASSERT_EQ(out[std::size_t(2 * i)], out[std::size_t(2 * i + 1)]);
}

// The four-pole types from a clear: the first output frame is 0 and frame i does not hear input i
// (stage 2 takes stage 1's previous frame); a soft-limited bell's first frame is its input (the
// cleared limit gain takes the band to 0), its limit gain 1 after it; a bell gain of 0 gives
// finite output.
TEST(SvfFilterAtomProcessor, NarrowFirstFramesAndZeroGain)
{
    for (const PortKind kind : {PortKind::audioStereo, PortKind::audioMono}) {
        const std::int32_t channels = audioChannels(kind);
        for (const std::int32_t type : {svf::lowpass24, svf::highpass24, svf::bandpass12}) {
            for (const std::int32_t hot : {0, 5}) {
                Svf svf(kind, {1, svf::none, 0, svf::q});
                svf.setType(type);
                svf.signal.fill([&](std::int32_t i, std::int32_t) { return i == hot ? 1.0f : 0.0f; });
                svf.processor.processFunction()(contextOf(16, 48000));
                for (std::int32_t c = 0; c < channels; ++c) {
                    EXPECT_EQ(sampleOf(outputOf(svf.processor), hot, c), 0.0f) << type << " " << hot;
                    EXPECT_NE(sampleOf(outputOf(svf.processor), hot + 1, c), 0.0f) << type << " " << hot;
                }
            }
        }
        Svf bell(kind, {2, svf::softLimit, 0, svf::q});
        bell.setType(svf::bell);
        const auto out = bell.slice(1);
        for (std::int32_t c = 0; c < channels; ++c)
            EXPECT_EQ(out[std::size_t(c)], noiseAt(0, c));
        for (std::int32_t lane = 0; lane < 4; ++lane)
            EXPECT_EQ(bell.processor.state()[12 + lane], 1.0f);
        for (const std::int32_t l : {svf::none, svf::softLimit}) {
            Svf zero(kind, {1, l, 0, svf::q});
            zero.setType(svf::bell);
            zero.gain.constant({0});
            for (std::int32_t i = 0; i < 3; ++i)
                for (const float x : zero.slice())
                    ASSERT_TRUE(std::isfinite(x));
        }
    }
}

// The first frame after a clear, per group, oversampling, nonlinearity and type, from the slice's
// own g, k and a: one plain step gives band a x and low a g x; a soft-limited frame at one step
// multiplies both by the cleared limit gain 0 (the limit gain then 1), at two steps its second step
// starts from zero states with the input alone. R2 with resonance 0 is k = 0.
TEST(SvfFilterAtomProcessor, FirstFrameAfterAClear)
{
    const struct
    {
        std::int32_t n, l, mode;
        float resonance;
        bool zeroStates; // the soft-limited first step at one step per frame
    } settings[] = {
        {1, svf::none, svf::q, 0.7f, false},       {1, svf::assymetric, svf::r2, 0.0f, false},
        {1, svf::softLimit, svf::q, 0.7f, true},   {2, svf::softLimit, svf::q, 0.7f, false},
        {2, svf::softLimit, svf::r2, 0.3f, false}, {1, svf::hardClip, svf::q, 0.05f, false},
    };
    for (const PortKind kind : {PortKind::audioStereo, PortKind::audioMono}) {
        for (const auto& row : settings) {
            for (const std::int32_t type :
                 {svf::lowpass12, svf::highpass12, svf::bandpass, svf::notch, svf::allpass}) {
                Svf svf(kind, {row.n, row.l, 0, row.mode});
                svf.setType(type);
                svf.resonance.constant({row.resonance});
                svf.cutoff.fill([](std::int32_t i, std::int32_t) { return 500.0f + 40.0f * float(i); });
                const auto out = svf.slice(8);
                // The steps of the first frame with the routine's coefficients for n steps.
                svf::CoefficientBuffers buffers(8);
                const svf::CoefficientInputs inputs{svf.cutoff.port.buffer(),
                                                    svf.gain.port.buffer(),
                                                    svf.resonance.port.buffer(),
                                                    row.mode,
                                                    1.0f,
                                                    1 / 48000.0,
                                                    8};
                const AudioBuffer* kb =
                    svf::computeCoefficients(svf::Recipe::plain, row.n, inputs, buffers.targets());
                const float g = buffers.g->data()[0], k = kb->data()[0], a = buffers.a->data()[0];
                if (row.mode == svf::r2 && row.resonance == 0) {
                    EXPECT_EQ(k, 0.0f);
                }
                const std::int32_t channels = audioChannels(kind);
                for (std::int32_t c = 0; c < channels; ++c) {
                    const float x = noiseAt(0, c);
                    const float b = row.zeroStates ? 0.0f : x * a, l = row.zeroStates ? 0.0f : (a * g) * x;
                    const float expected[] = {l, x - (k * b + l), b, 0, x - k * b, 0, 0, x - (k + k) * b};
                    EXPECT_EQ(out[std::size_t(c)], expected[type])
                        << channels << " n " << row.n << " l " << row.l << " type " << type << " channel "
                        << c;
                }
                if (row.l == svf::softLimit) {
                    for (std::int32_t lane = 0; lane < 4; ++lane)
                        EXPECT_NE(svf.processor.state()[12 + lane], 0.0f);
                }
                if (row.zeroStates) {
                    // The limit gain after that frame is 1: run one frame alone.
                    Svf one(kind, {row.n, row.l, 0, row.mode});
                    one.setType(type);
                    one.slice(1);
                    for (std::int32_t lane = 0; lane < 4; ++lane)
                        EXPECT_EQ(one.processor.state()[12 + lane], 1.0f);
                }
            }
        }
    }
}

// The limit gain in state vector 3: frozen through slices of other nonlinearities, resumed after;
// a type change continues from the states (the update is the same for every two-pole type).
TEST(SvfFilterAtomProcessor, NarrowStateCarriesAcrossSettingsAndTypes)
{
    for (const PortKind kind : {PortKind::audioStereo, PortKind::audioMono}) {
        Svf svf(kind, {2, svf::softLimit, -12, svf::q});
        svf.resonance.constant({8});
        svf.slice();
        float limit[4];
        std::copy(svf.processor.state() + 12, svf.processor.state() + 16, limit);
        EXPECT_LT(limit[0], 1.0f);
        svf.command(SvfFilterAtomProcessor::setNonlinearity, Arguments::withInt32(svf::none));
        svf.setType(svf::bandpass);
        svf.slice();
        svf.setType(svf::notch);
        svf.slice();
        EXPECT_TRUE(std::equal(limit, limit + 4, svf.processor.state() + 12));

        Svf lowThenBand(kind), lowThenLow(kind), band(kind);
        band.setType(svf::bandpass);
        lowThenBand.slice();
        lowThenLow.slice();
        band.position = lowThenBand.position;
        lowThenBand.setType(svf::bandpass);
        EXPECT_NE(lowThenBand.slice(), band.slice());
        lowThenLow.slice();
        EXPECT_TRUE(std::equal(lowThenBand.processor.state(),
                               lowThenBand.processor.state() + svf::stateFloats,
                               lowThenLow.processor.state()));
    }
}

// Every cutoff above 0.495 x the rate filters alike, at every oversampling, in every family.
TEST(SvfFilterAtomProcessor, CutoffsAboveTheLimitAreAlike)
{
    for (const PortKind kind : {PortKind::audioStereo, PortKind::audioMono}) {
        for (std::int32_t n = 1; n <= 4; ++n) {
            std::vector<float> first;
            for (const std::int32_t type : {svf::highpass12, svf::bell, svf::hishelf, svf::highpass24}) {
                first.clear();
                for (const float cutoff : {24000.0f, 30000.0f, 1e9f}) {
                    Svf svf(kind, {n, svf::softLimit, 0, svf::q});
                    svf.setType(type);
                    svf.cutoff.constant({cutoff});
                    const auto out = svf.slice();
                    if (first.empty())
                        first = out;
                    EXPECT_EQ(out, first) << n << " " << cutoff << " type " << type;
                }
            }
        }
    }
}

// A slice of 0 frames still sets the output's stride and leaves the state as it was.
TEST(SvfFilterAtomProcessor, ZeroFramesSetTheStrideAndKeepTheState)
{
    for (const PortKind kind : {PortKind::audioQuad, PortKind::audioStereo, PortKind::audioMono}) {
        for (const std::int32_t l : {svf::none, svf::softLimit}) {
            Svf svf(kind, {1, l, 0, svf::q});
            svf.slice(40);
            float before[svf::stateFloats];
            std::copy(svf.processor.state(), svf.processor.state() + svf::stateFloats, before);
            // Stands in for the processor's own last block: a constant output.
            ownAudioBuffer(const_cast<Outport*>(svf.processor.getOutport(0)))->makeConstant();
            svf.processor.processFunction()(contextOf(0, 48000));
            EXPECT_EQ(outputOf(svf.processor).stride, audioChannels(kind));
            EXPECT_TRUE(std::equal(before, before + svf::stateFloats, svf.processor.state()));
        }
    }
}

// 1,000 slices of odd sizes through every type, with a moving cutoff: nothing allocated.
TEST(SvfFilterAtomProcessor, SlicesAllocateNothing)
{
    std::vector<std::unique_ptr<Svf>> filters;
    for (const std::int32_t n : {1, 2, 3, 4})
        for (const std::int32_t l : {svf::none, svf::softLimit}) {
            for (const PortKind kind : {PortKind::audioQuad, PortKind::audioStereo, PortKind::audioMono}) {
                filters.push_back(std::make_unique<Svf>(kind, SvfFilterSettings{n, l, 3, n % 2}));
                filters.back()->cutoff.fill(
                    [](std::int32_t i, std::int32_t) { return 200.0f + 30.0f * float(i); });
            }
        }
    const std::int32_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 9};
    AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        for (auto& f : filters) {
            f->type.events({{carriedEventTime, types[i % 13]}});
            f->processor.processFunction()(contextOf(1 + (i * 37) % block, 48000));
        }
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine::svf_processor_test
