// The audio atoms' processors: sample-rate reduction, stereo width, the velocity amplifier, the
// multiplexer, interleave and deinterleave, sample-and-hold, noise and the mute atom's invert.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/audio/DeinterleaveProcessor.h"
#include "engine/core/processors/audio/InterleaveProcessor.h"
#include "engine/core/processors/audio/MultiplexerAtomProcessor.h"
#include "engine/core/processors/audio/MuteAtomProcessor.h"
#include "engine/core/processors/audio/NoiseProcessor.h"
#include "engine/core/processors/audio/SampleAndHoldProcessor.h"
#include "engine/core/processors/audio/SampleRateReductionAtomProcessor.h"
#include "engine/core/processors/audio/StereoWidthAtomProcessor.h"
#include "engine/core/processors/audio/VelocityAmpMultiplierAtomProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace engine::audio_atoms_test {
namespace {

using namespace testsupport;

// Slice length and rate are shared by the creation record and the block context, so both describe
// the same stream.
constexpr std::int32_t block = 64;
constexpr double rate = 48000;

ProcessorCreationRecord record(std::initializer_list<PortKind> inputs,
                               std::initializer_list<PortKind> outputs)
{
    return recordOf(inputs, outputs, 0, {std::int32_t(rate), block});
}

// Each value tells which frame and channel it came from: 40.5 is frame 40 of channel 1. A
// misplaced sample therefore shows its origin.
float ramp(std::int32_t i, std::int32_t c)
{
    return float(i) + 0.5f * float(c);
}

TEST(SampleRateReduction, HoldsEachSampledFrameUntilTheNext)
{
    // The hold is the rate divided by the requested frequency: 48000 / 12000 = 4 frames. A
    // frequency above the rate cannot sample more than once per frame, so 96000 also holds for 1.
    struct Case
    {
        float hz;
        std::int32_t hold; // frames each sampled value stays
    } cases[] = {{12000, 4}, {96000, 1}, {48000, 1}};
    for (const Case& c : cases) {
        SampleRateReductionAtomProcessor p(
            record({PortKind::audioMono, PortKind::audioMono}, {PortKind::audioMono}));
        AudioSource signal(block, 1), hz(block, 1);
        signal.fill(ramp);
        hz.constant({c.hz});
        p.connectInport(0, &signal.port);
        p.connectInport(1, &hz.port);
        // Tests with inports follow the same order: connect them, attach, then fetch the process
        // function and run a slice.
        p.attach(nullptr);
        p.processFunction()(contextOf(block, rate));
        const AudioBuffer& out = outputOf(p);
        // The phase reaches 1 at frame hold − 1 first.
        for (std::int32_t i = c.hold - 1; i < block; ++i) {
            // The integer division finds the latest sampled frame. With a hold of 4, frames 3 to 6
            // all give 3, and frame 7 gives 7.
            const std::int32_t sampled = (i + 1) / c.hold * c.hold - 1;
            ASSERT_EQ(sampleOf(out, i, 0), float(sampled)) << c.hz << " frame " << i;
        }
    }
}

// The frame (1, 0.25) has a middle of 0.625 and a half difference of 0.375, which the width
// scales. Width 2 gives 0.625 + 0.75 = 1.375 on the left and 0.625 - 0.75 = -0.125 on the right.
TEST(StereoWidth, WidthZeroIsMonoOneIsUnchangedAndZeroInputStaysConstant)
{
    struct Case
    {
        float width;
        float left, right; // of the frame (1, 0.25)
    } cases[] = {{0, 0.625f, 0.625f}, {1, 1, 0.25f}, {2, 1.375f, -0.125f}};
    for (const Case& c : cases) {
        StereoWidthAtomProcessor p(
            record({PortKind::audioStereo, PortKind::audioMono}, {PortKind::audioStereo}));
        AudioSource signal(block, 2), width(block, 1);
        signal.fill([](std::int32_t, std::int32_t ch) { return ch == 0 ? 1.0f : 0.25f; });
        width.constant({c.width});
        p.connectInport(0, &signal.port);
        p.connectInport(1, &width.port);
        p.attach(nullptr);
        p.processFunction()(contextOf(block, rate));
        EXPECT_FLOAT_EQ(sampleOf(outputOf(p), 7, 0), c.left) << c.width;
        EXPECT_FLOAT_EQ(sampleOf(outputOf(p), 7, 1), c.right) << c.width;
        // Zero input must come out as a constant, with stride 0. Index 5 lies past the first
        // stereo frame, so the check also covers the repeated part of the stored constant.
        signal.constant({0, 0});
        p.processFunction()(contextOf(block, rate));
        EXPECT_EQ(outputOf(p).stride, 0);
        EXPECT_EQ(outputOf(p).data()[5], 0.0f);
    }
}

// The amount is in decibels and is scaled by 1 - velocity. Velocity 0.5 with amount 24 attenuates
// by 12 dB, a gain of about 0.2512, the same as velocity 0 with amount 12. Full velocity or a zero
// amount leaves the signal unchanged.
TEST(VelocityAmp, AttenuatesByTheAmountScaledByOneLessTheVelocity)
{
    struct Case
    {
        float velocity, amount, gain;
    } cases[] = {{0.5f, 24, 0.25118864f}, {1, 24, 1}, {0, 12, 0.25118864f}, {0, 0, 1}};
    for (const Case& c : cases) {
        for (const PortKind kind : {PortKind::audioMono, PortKind::audioStereo}) {
            VelocityAmpMultiplierAtomProcessor p(
                record({kind, PortKind::audioMono, PortKind::audioMono}, {kind}));
            AudioSource signal(block, audioChannels(kind)), velocity(block, 1), amount(block, 1);
            signal.fill([](std::int32_t, std::int32_t ch) { return ch == 0 ? 1.0f : -2.0f; });
            // The velocity arrives as a per-frame signal although its value does not change, while
            // the amount is a true constant.
            velocity.fill([&](std::int32_t, std::int32_t) { return c.velocity; });
            amount.constant({c.amount});
            p.connectInport(0, &signal.port);
            p.connectInport(1, &velocity.port);
            p.connectInport(2, &amount.port);
            p.attach(nullptr);
            p.processFunction()(contextOf(block, rate));
            EXPECT_NEAR(sampleOf(outputOf(p), 9, 0), c.gain, 1e-4f) << c.velocity << " " << c.amount;
            if (kind == PortKind::audioStereo) {
                // The right channel carries -2, so its expected value and its tolerance are both
                // twice those of the left.
                EXPECT_NEAR(sampleOf(outputOf(p), 9, 1), -2 * c.gain, 2e-4f);
            }
        }
    }
}

// A multiplexer with three signal inputs, of which the middle one stays unconnected. Input k holds
// 100 × (k + 1) plus the frame number, so a sample names both the input and the frame it was taken
// from.
struct MultiplexerFixture
{
    MultiplexerFixture()
        : p(record({PortKind::intParameter, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
                   {PortKind::audioMono}))
    {
        p.connectInport(0, &selector.port);
        for (std::int32_t k = 0; k < 3; ++k) {
            inputs[k].fill([k](std::int32_t i, std::int32_t) { return float(100 * (k + 1) + i); });
            if (k != 1)
                p.connectInport(k + 1, &inputs[k].port);
        }
        p.attach(nullptr);
    }
    MultiplexerAtomProcessor p;
    IntSource selector{PortKind::intParameter};
    AudioSource inputs[3] = {{block, 1}, {block, 1}, {block, 1}};
};

TEST(Multiplexer, TheSelectorPicksAnInputOrSilence)
{
    // Selector 2 reads the third input, 300 + 5 at frame 5. Selector 1 names the unconnected
    // input, while 3 and -1 are out of range; all three must give silence.
    struct Case
    {
        std::int32_t selector;
        float frame5; // 0 for silence
    } cases[] = {{2, 305}, {0, 105}, {1, 0}, {3, 0}, {-1, 0}};
    for (const Case& c : cases) {
        MultiplexerFixture f;
        EXPECT_TRUE(f.p.isReady()) << "signal inputs are optional";
        f.selector.events({{carriedEventTime, c.selector}});
        f.p.processFunction()(contextOf(block, rate));
        EXPECT_EQ(sampleOf(outputOf(f.p), 5, 0), c.frame5) << c.selector;
        // Silence is expected as a constant, not as a buffer of written zeros.
        if (c.frame5 == 0) {
            EXPECT_EQ(outputOf(f.p).stride, 0);
        }
    }
    // A change inside the slice switches at its frame.
    MultiplexerFixture f;
    // Frame 9 still comes from the first input (109) and frame 10 already from the third (310).
    // From frame 20 the selector 7 is out of range, so the rest of the slice is silent.
    f.selector.events({{carriedEventTime, 0}, {atFrame(10), 2}, {atFrame(20), 7}});
    f.p.processFunction()(contextOf(block, rate));
    const AudioBuffer& out = outputOf(f.p);
    EXPECT_EQ(sampleOf(out, 9, 0), 109.0f);
    EXPECT_EQ(sampleOf(out, 10, 0), 310.0f);
    EXPECT_EQ(sampleOf(out, 20, 0), 0.0f);
}

TEST(Interleave, ConstantInputsStayConstantAndASignalMakesEveryFrame)
{
    InterleaveProcessor p(record({PortKind::audioMono, PortKind::audioMono}, {PortKind::audioStereo}));
    AudioSource a(block, 1), b(block, 1);
    a.constant({0});
    b.constant({0.5f});
    p.connectInport(0, &a.port);
    p.connectInport(1, &b.port);
    p.attach(nullptr);
    p.processFunction()(contextOf(block, rate));
    EXPECT_EQ(outputOf(p).stride, 0);
    EXPECT_EQ(outputOf(p).data()[7], 0.5f);
    b.fill(ramp);
    p.processFunction()(contextOf(block, rate));
    EXPECT_EQ(outputOf(p).stride, 2);
    for (std::int32_t i : {0, 33, 63}) {
        EXPECT_EQ(sampleOf(outputOf(p), i, 0), 0.0f);
        EXPECT_EQ(sampleOf(outputOf(p), i, 1), float(i));
    }
}

// Each outport carries one channel as a mono buffer of its own. For the constant, index 7 must
// hold that channel's value again, so a leftover stereo pair would fail. For the ramp, frame 40
// gives 40 on the first output and 40.5 on the second.
TEST(Deinterleave, SplitsChannelsAndKeepsConstantsConstant)
{
    DeinterleaveProcessor p(record({PortKind::audioStereo}, {PortKind::audioMono, PortKind::audioMono}));
    AudioSource in(block, 2);
    in.constant({0.25f, -0.5f});
    p.connectInport(0, &in.port);
    p.attach(nullptr);
    p.processFunction()(contextOf(block, rate));
    for (std::int32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(outputOf(p, k).stride, 0);
        EXPECT_EQ(outputOf(p, k).data()[7], k == 0 ? 0.25f : -0.5f);
    }
    in.fill(ramp);
    p.processFunction()(contextOf(block, rate));
    EXPECT_EQ(sampleOf(outputOf(p, 0), 40, 0), 40.0f);
    EXPECT_EQ(sampleOf(outputOf(p, 1), 40, 0), 40.5f);
}

// The output is 0 until the first trigger, then holds the sampled value. Two triggers at one frame
// are not merged: each takes a frame of its own, so the second at frame 9 samples frame 10, and
// that value stays to the end of the slice.
TEST(SampleAndHold, EachTriggerSamplesOneFrame)
{
    SampleAndHoldProcessor p(record({PortKind::audioMono, PortKind::trigger}, {PortKind::audioMono}));
    AudioSource signal(block, 1);
    ParameterSource<Event> triggers(PortKind::trigger);
    signal.fill(ramp);
    p.connectInport(0, &signal.port);
    p.connectInport(1, &triggers.port);
    p.attach(nullptr);
    triggers.events({{atFrame(5)}, {atFrame(9)}, {atFrame(9)}});
    p.processFunction()(contextOf(block, rate));
    const AudioBuffer& out = outputOf(p);
    EXPECT_EQ(sampleOf(out, 4, 0), 0.0f);
    EXPECT_EQ(sampleOf(out, 8, 0), 5.0f);
    EXPECT_EQ(sampleOf(out, 9, 0), 9.0f);
    EXPECT_EQ(sampleOf(out, 63, 0), 10.0f) << "the second trigger at frame 9 samples frame 10";
}

// Uniform noise has a mean absolute value of 0.5, so the limit of 0.3 over 128 samples leaves room
// for chance but rejects noise that is far too quiet. Two processors must not produce the same
// sequence; fewer than four equal samples are tolerated as coincidence.
TEST(Noise, UniformBetweenMinusOneAndOneAndOwnedByEachProcessor)
{
    NoiseProcessor a(record({}, {PortKind::audioStereo})), b(record({}, {PortKind::audioStereo}));
    a.attach(nullptr);
    b.attach(nullptr);
    a.processFunction()(contextOf(block, rate));
    b.processFunction()(contextOf(block, rate));
    double sum = 0;
    std::int32_t same = 0;
    for (std::int32_t i = 0; i < block; ++i) {
        for (std::int32_t c = 0; c < 2; ++c) {
            const float x = sampleOf(outputOf(a), i, c);
            ASSERT_TRUE(x >= -1 && x <= 1);
            sum += std::fabs(x);
            same += x == sampleOf(outputOf(b), i, c);
        }
    }
    EXPECT_EQ(outputOf(a).stride, 2);
    EXPECT_GT(sum / (2 * block), 0.3);
    EXPECT_LT(same, 4);
}

// The mute input is true in both runs, so the plain processor must end at 0 and the inverted one
// must pass the signal at 1.
TEST(MuteAtom, InvertFromTheAtomExchangesTheMuteInput)
{
    for (const bool invert : {false, true}) {
        MuteAtomProcessor p(record({PortKind::audioMono, PortKind::boolParameter}, {PortKind::audioMono}), {},
                            invert);
        AudioSource signal(block, 1);
        BoolSource mute(PortKind::boolParameter);
        signal.constant({1});
        mute.events({{carriedEventTime, true}});
        p.connectInport(0, &signal.port);
        p.connectInport(1, &mute.port);
        p.attach(nullptr);
        // Only the last frame of 40 slices is read, 2560 frames or about 53 ms in, so the check is
        // on the settled level and not on how it gets there.
        for (std::int32_t slice = 0; slice < 40; ++slice)
            p.processFunction()(contextOf(block, rate));
        EXPECT_EQ(sampleOf(outputOf(p), 63, 0), invert ? 1.0f : 0.0f) << invert;
    }
}

} // namespace
} // namespace engine::audio_atoms_test
