// The audio utility atoms: the documented examples, the delay's comb against scipy, and many
// slices under the allocation trap.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/processors/utility/UtilityAtomProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <sstream>
#include <vector>

namespace engine::utility_atoms_test {
namespace {

using namespace engine::testsupport;

// Frames each source has room for; the longest slice run below is 480.
constexpr std::int32_t blockSize = 512;
constexpr double rate = 48000;

ProcessorCreationRecord record(std::initializer_list<PortKind> inputs, PortKind output)
{
    return recordOf(inputs, {output}, 0, {std::int32_t(rate), blockSize});
}

// Sources of one processor: signals or constants, connected in order.
struct Inputs
{
    // Held by pointer so that a source keeps its address when the vector grows, since the
    // processor stays connected to the address of its port.
    std::vector<std::unique_ptr<AudioSource>> sources;

    // The inport index is the source's position, so the order of the add calls must follow the
    // processor's inport order.
    AudioSource& add(Processor& p, std::int32_t channels = 1)
    {
        sources.push_back(std::make_unique<AudioSource>(blockSize, channels));
        p.connectInport(std::int32_t(sources.size() - 1), &sources.back()->port);
        return *sources.back();
    }
    AudioSource& operator[](std::size_t i) { return *sources[i]; }
};

void runSlice(Processor& p, std::int32_t frames = 64)
{
    p.processFunction()(contextOf(frames, rate));
}

// With the first input at 1 and the second at 0, the output is the first input's gain. Mode 0
// gives 1 - m, so 0.25 yields 0.75. Both values of mode 1 fit 1 - m * m * (2 - m): 0.5 gives 1 -
// 0.25 * 1.5 = 0.625, and 0.25 gives 1 - 0.0625 * 1.75 = 0.890625.
TEST(UtilityAtoms, MixLaws)
{
    const struct
    {
        std::int32_t mode;
        float m, expected;
    } cases[] = {{0, 0.5f, 0.5f}, {1, 0.5f, 0.625f}, {0, 0.25f, 0.75f}, {1, 0.25f, 0.890625f}};
    for (const auto& c : cases) {
        MixAtomProcessor p(
            record({PortKind::audioMono, PortKind::audioMono, PortKind::audioMono}, PortKind::audioMono), {},
            MixSettings{c.mode});
        Inputs in;
        in.add(p).fill([](std::int32_t, std::int32_t) { return 1.0f; });
        in.add(p).constant({0.0f});
        in.add(p).constant({c.m});
        p.attach(nullptr);
        runSlice(p);
        EXPECT_NEAR(sampleOf(outputOf(p), 5, 0), c.expected, 1e-6) << "mode " << c.mode << " m " << c.m;
    }
}

// Compares addresses, not samples: at m = 1 and m = 0 the outport must hand on the very buffer of
// the second or first input. With both inputs constant zero it must hand on the shared silent
// buffer even at m = 0.5.
TEST(UtilityAtoms, MixForwardsInsteadOfComputingAtTheEnds)
{
    MixAtomProcessor p(
        record({PortKind::audioStereo, PortKind::audioStereo, PortKind::audioMono}, PortKind::audioStereo),
        {});
    Inputs in;
    AudioSource& a = in.add(p, 2);
    AudioSource& b = in.add(p, 2);
    AudioSource& m = in.add(p);
    a.fill([](std::int32_t i, std::int32_t) { return float(i); });
    b.fill([](std::int32_t i, std::int32_t) { return -float(i); });
    p.attach(nullptr);
    m.constant({1.0f});
    runSlice(p);
    EXPECT_EQ(&outputOf(p), b.port.buffer());
    m.constant({0.0f});
    runSlice(p);
    EXPECT_EQ(&outputOf(p), a.port.buffer());
    a.constant({0.0f, 0.0f});
    b.constant({0.0f, 0.0f});
    m.constant({0.5f});
    runSlice(p);
    EXPECT_EQ(&outputOf(p), silentStereoOutport().buffer());
}

TEST(UtilityAtoms, PanLaw)
{
    const struct
    {
        float pan, left, right;
    } cases[] = {{-1, 1.6396f, 0}, {0, 1.0001561f, 1.0001561f}, {1, 0, 1.6396f}};
    for (const auto& c : cases) {
        PanAtomProcessor p(record({PortKind::audioMono, PortKind::audioMono}, PortKind::audioStereo), {});
        Inputs in;
        in.add(p).constant({1.0f});
        in.add(p).constant({c.pan});
        p.attach(nullptr);
        runSlice(p);
        EXPECT_EQ(outputOf(p).stride, 0);
        EXPECT_NEAR(sampleOf(outputOf(p), 0, 0), c.left, 1e-5) << c.pan;
        EXPECT_NEAR(sampleOf(outputOf(p), 0, 1), c.right, 1e-5) << c.pan;
    }
}

// The cases pin the curve's fixed points: t = 0 leaves x as it is, and x = 0 and x = 1 stay put
// when bent. Only 0.5 bent by 1 moves, to 0.9375.
TEST(UtilityAtoms, BendCurve)
{
    const struct
    {
        float x, t, expected;
    } cases[] = {{0.5f, 1, 0.9375f}, {0.3f, 0, 0.3f}, {1, 0.7f, 1}, {0, -1, 0}};
    for (const auto& c : cases) {
        BendCurveAtomProcessor p(record({PortKind::audioMono, PortKind::audioMono}, PortKind::audioMono), {});
        Inputs in;
        in.add(p).constant({c.x});
        in.add(p).constant({c.t});
        p.attach(nullptr);
        runSlice(p);
        EXPECT_EQ(outputOf(p).stride, 0);
        // Reads the fourth value of a constant buffer directly, so the constant has to be stored
        // in more than its first element.
        EXPECT_FLOAT_EQ(outputOf(p).data()[3], c.expected) << c.x << " bent by " << c.t;
    }
}

TEST(UtilityAtoms, SlewRateTakes480FramesForAUnitStepAt100PerSecond)
{
    SlewRateProcessor p(record({PortKind::audioStereo, PortKind::audioMono}, PortKind::audioStereo), {});
    Inputs in;
    AudioSource& x = in.add(p, 2);
    in.add(p).constant({100.0f});
    p.attach(nullptr);
    x.constant({0.0f, 0.0f});
    // Lets the limiter settle on 0; it takes its first input as its starting value, so without
    // this slice there would be no step to limit.
    runSlice(p, 16);
    x.constant({1.0f, -1.0f});
    std::int32_t reached = -1;
    for (std::int32_t slice = 0; slice < 10 && reached < 0; ++slice) {
        runSlice(p, 64);
        for (std::int32_t i = 0; i < 64 && reached < 0; ++i) {
            // One frame moves the output by 1/480, about 0.0021, so the 1e-4 margin absorbs
            // rounding without letting an earlier frame count. The crossing is due in slice 7 at i
            // = 31, giving 7 * 64 + 31 + 1 = 480.
            if (sampleOf(outputOf(p), i, 0) >= 1.0f - 1e-4f) {
                reached = slice * 64 + i + 1;
                EXPECT_NEAR(sampleOf(outputOf(p), i, 1), -1.0f, 1e-4f);
            }
        }
    }
    EXPECT_NEAR(reached, 480, 1);
}

// Ten slices of 48 frames are 480 frames, the attack time of 0.01 s. The level is squared because
// the exponential rise to 1 - 1/e, about 0.632, is expected of the power; the level itself is then
// near 0.795.
TEST(UtilityAtoms, EnvelopeFollowerReachesOneMinusOneOverEAfterTheAttackTime)
{
    EnvelopeFollowerProcessor p(
        record({PortKind::audioMono, PortKind::audioMono, PortKind::audioMono}, PortKind::audioMono), {});
    Inputs in;
    in.add(p).constant({1.0f});
    in.add(p).constant({0.01f});
    in.add(p).constant({0.1f});
    p.attach(nullptr);
    for (std::int32_t slice = 0; slice < 10; ++slice)
        runSlice(p, 48);
    const float level = sampleOf(outputOf(p), 47, 0);
    EXPECT_NEAR(level * level, 1 - std::exp(-1.0), 1e-3);
}

TEST(UtilityAtoms, VibratoModulationSwingsAndReturnsToZero)
{
    VibratoDelaytimeModulationAtomProcessor p(
        record({PortKind::audioMono, PortKind::audioMono}, PortKind::audioMono), {});
    Inputs in;
    in.add(p).constant({5.0f});
    AudioSource& depth = in.add(p);
    depth.constant({1.0f});
    p.attach(nullptr);
    // b is half a semitone up and c half a semitone down. The swing is 0.1 * (1.0293 - 0.97153),
    // about 0.00578 and below the cap of 0.05, so the output should run between about -0.00289 and
    // 0.00289.
    const double b = std::exp2(1.0 / 24), c = 1 / b;
    const double swing = std::min(0.05, 0.5 / 5 * (b - c));
    float lowest = 0, highest = 0;
    // 12800 frames are about 0.267 s, more than one cycle of 0.2 s, so both extremes are met.
    for (std::int32_t slice = 0; slice < 200; ++slice) {
        runSlice(p, 64);
        for (std::int32_t i = 0; i < 64; ++i) {
            lowest = std::min(lowest, sampleOf(outputOf(p), i, 0));
            highest = std::max(highest, sampleOf(outputOf(p), i, 0));
        }
    }
    EXPECT_NEAR(highest, swing / 2, 1e-5);
    EXPECT_NEAR(lowest, -swing / 2, 1e-5);

    // With no depth the output walks back to zero at 0.01 per second, which is 0.0001 over a slice
    // of 480 frames, and must not overshoot, hence the max with 0.
    depth.constant({0.0f});
    const float start = sampleOf(outputOf(p), 63, 0);
    runSlice(p, 480);
    EXPECT_NEAR(std::fabs(sampleOf(outputOf(p), 479, 0)), std::max(0.0, std::fabs(start) - 0.01 * 480 / rate),
                1e-6);
    // These slices allow 0.01 of travel, well over the largest excursion of 0.00289, so the output
    // must have landed on exact zero and turned into a constant.
    for (std::int32_t slice = 0; slice < 100; ++slice)
        runSlice(p, 480);
    EXPECT_EQ(outputOf(p).stride, 0);
    EXPECT_EQ(outputOf(p).data()[0], 0.0f);
}

// An audio delay over `channels` channels with constant time, mix and feedback.
struct Delay
{
    // Fed by the sources of in, in the order audio, time, mix, feedback; in[0] and in[1] can be
    // refilled between slices to change the audio or the time.
    AudioDelayProcessor p;
    Inputs in;

    Delay(std::int32_t channels, double maxDelay, float time, float mix, float feedback)
        : p(record({channels == 1   ? PortKind::audioMono
                    : channels == 2 ? PortKind::audioStereo
                                    : PortKind::audioQuad,
                    PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
                   channels == 1   ? PortKind::audioMono
                   : channels == 2 ? PortKind::audioStereo
                                   : PortKind::audioQuad),
            {}, AudioDelaySettings{maxDelay})
    {
        in.add(p, channels);
        in.add(p).constant({time});
        in.add(p).constant({mix});
        in.add(p).constant({feedback});
        p.attach(nullptr);
    }
    // The output of the input x(frame, channel), frames in slices of 64.
    std::vector<float> run(std::int32_t frames, const std::function<float(std::int32_t, std::int32_t)>& x)
    {
        const std::int32_t channels = p.inportCount() > 0 ? in[0].port.buffer()->channels : 1;
        std::vector<float> out;
        // Runs whole slices, so the result has frames rounded up to a multiple of 64, interleaved
        // by channel. The processor keeps its state between calls, while x starts again at frame
        // 0.
        for (std::int32_t at = 0; at < frames; at += 64) {
            in[0].fill([&](std::int32_t i, std::int32_t c) { return x(at + i, c); });
            runSlice(p, 64);
            for (std::int32_t i = 0; i < 64 * channels; ++i)
                out.push_back(outputOf(p).data()[i]);
        }
        return out;
    }
};

// The centre of the impulse response's largest lobe, frame-wise, on one channel.
std::int32_t peakOf(const std::vector<float>& out, std::int32_t channels, std::int32_t channel)
{
    std::int32_t best = 0;
    for (std::int32_t i = 0; i < std::int32_t(out.size()) / channels; ++i) {
        if (std::fabs(out[i * channels + channel]) > std::fabs(out[best * channels + channel]))
            best = i;
    }
    return best;
}

TEST(UtilityAtoms, DelaysBelowSixteenSamplesReadAtSixteenPlusTheFraction)
{
    // Mix 1 and feedback 0 leave one echo and no dry impulse. The fraction 0.8 survives while the
    // whole part 4 is raised to 16, hence a peak at 17 and less than half of it at 16.
    Delay delay(1, 0.1, 0.0001f, 1, 0); // 4.8 samples: read at 16.8
    const auto out = delay.run(128, [](std::int32_t i, std::int32_t) { return i == 0 ? 1.0f : 0.0f; });
    EXPECT_EQ(peakOf(out, 1, 0), 17);
    EXPECT_GT(std::fabs(out[17]), std::fabs(out[16]) * 2);
}

TEST(UtilityAtoms, DelayOfFourChannelsAndDelaysPastTheBuffer)
{
    Delay delay(4, 0.01, 1.0f, 1, 0); // a second asked of a ring of 0.01 s
    const std::uint32_t longest = delay.p.longestDelay();
    ASSERT_LT(longest, 1024u);
    // Each channel's impulse has its own height, 1 to 4, so swapped channels would show.
    const auto out =
        delay.run(1024, [](std::int32_t i, std::int32_t c) { return i == 0 ? float(c + 1) : 0.0f; });
    for (std::int32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(peakOf(out, 4, c), std::int32_t(longest)) << c;
        // The interpolator may spread the impulse over neighbouring frames; summing 8 frames to
        // each side collects the lobe, whose total must equal the impulse height within 2 percent.
        double lobe = 0;
        for (std::uint32_t i = longest - 8; i <= longest + 8; ++i)
            lobe += out[i * 4 + std::uint32_t(c)];
        EXPECT_NEAR(lobe, c + 1, 0.02 * (c + 1)) << c;
    }
}

// The comb with feedback at a fractional delay against scipy's lfilter of the same comb with a
// linear fractional read: a low-frequency input keeps the two interpolators within 1e-3.
TEST(UtilityAtoms, DelayWithFeedbackMatchesTheCombOfScipy)
{
    const double delaySamples = 100.25, feedback = 0.5, mix = 0.5;
    // The extra 1e-4 of a sample outweighs the rounding of the time to float, under 1e-5 of a
    // sample here, so the read does not fall short of 100.25.
    Delay delay(2, 0.1, float((delaySamples + 1e-4) / rate), float(mix), float(feedback));
    // Channel 0 carries 300 Hz and channel 1 400 Hz. The fade over 2000 frames avoids an abrupt
    // onset, whose high frequencies would set the two interpolators apart.
    const auto x = [](std::int32_t i, std::int32_t c) {
        const double fade = i < 2000 ? 0.5 - 0.5 * std::cos(std::numbers::pi * i / 2000) : 1.0;
        return float(0.5 * fade * std::sin(2 * std::numbers::pi * (300 + 100 * c) * i / rate));
    };
    const std::int32_t frames = 4096;
    const auto out = delay.run(frames, x);
    // The reference computes w = x + g * delayed w, the read split between taps D and D + 1: for
    // 100.25 samples and feedback 0.5, a[100] = -0.375 and a[101] = -0.125. (w - x) / g recovers
    // the delayed signal, so the feedback must not be 0 here; it is then mixed linearly with the
    // dry input.
    const char* script = R"(
import sys
import numpy as np
from scipy.signal import lfilter
lines = open(sys.argv[1]).read().split('\n')
d, g, m = map(float, lines[0].split())
D = int(d); f = d - D
a = np.zeros(D + 2); a[0] = 1; a[D] = -g * (1 - f); a[D + 1] = -g * f
worst = 0.0
for k in range(2):
    x = np.array(lines[1 + 2 * k].split(), dtype=np.float64)
    y = np.array(lines[2 + 2 * k].split(), dtype=np.float64)
    w = lfilter([1.0], a, x)
    ref = x * (1 - m) + (w - x) / g * m
    worst = max(worst, np.max(np.abs(y - ref)))
print('worst difference', worst)
sys.exit(0 if worst < 1e-3 else 1)
)";
    std::ostringstream data;
    // Nine significant digits bring a float back unchanged.
    data.precision(9);
    data << delaySamples << ' ' << feedback << ' ' << mix << '\n';
    for (std::int32_t c = 0; c < 2; ++c) {
        for (std::int32_t i = 0; i < frames; ++i)
            data << x(i, c) << ' ';
        data << '\n';
        for (std::int32_t i = 0; i < frames; ++i)
            data << out[std::size_t(i * 2 + c)] << ' ';
        data << '\n';
    }
    std::string output;
    EXPECT_TRUE(runPythonCheck(script, data.str(), output)) << output;
}

// The ring holds the declared longest delay at the rate and no more, whatever the rate; a read
// across the ring's end gives what a larger ring gives: two delays of different rings, swept over
// fractional delays up to the smaller one's longest with feedback, agree sample for sample through
// many turns of the smaller ring.
TEST(UtilityAtoms, DelayRingHoldsTheDeclaredDelayAndReadsAcrossItsEndAsALargerRingDoes)
{
    for (const double seconds : {0.0, 0.01, 0.0173, 1.0}) {
        const Delay delay(2, seconds, 0, 0, 0);
        // For 0.0173 s the ring is 831 + 33 = 864 frames, as 830.4 is rounded up; a delay of 0 s
        // still gets 33.
        EXPECT_EQ(delay.p.ringSize(), std::uint32_t(std::ceil(rate * seconds)) + 33) << seconds;
        EXPECT_GT(double(delay.p.longestDelay()), rate * seconds) << seconds;
    }
    Delay small(2, 0.0173, 0, 0.7f, 0.6f), large(2, 0.5, 0, 0.7f, 0.6f);
    const std::int32_t frames = 64 * 256; // about 20 turns of the small ring
    const double longest = small.p.longestDelay();
    std::vector<float> outs[2];
    for (std::size_t d = 0; d < 2; ++d) {
        Delay* delay = d == 0 ? &small : &large;
        AudioSource& time = delay->in[1];
        for (std::int32_t at = 0; at < frames; at += 64) {
            // From below 16 samples to the longest delay and back, most of it between samples.
            time.fill([&](std::int32_t i, std::int32_t) {
                // The period of 3001 frames shares no factor with the 64-frame slice or the small
                // ring's 864 frames, so successive sweeps meet the ring's end at different delays.
                const double sweep = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (at + i) / 3001.0);
                return float((4 + sweep * (longest - 4)) / rate);
            });
            delay->in[0].fill([&](std::int32_t i, std::int32_t c) {
                return float(std::sin(0.05 * (at + i) * (c + 1)) * ((at + i) % 977 < 400 ? 1 : 0));
            });
            runSlice(delay->p, 64);
            for (std::int32_t i = 0; i < 128; ++i)
                outs[d].push_back(outputOf(delay->p).data()[i]);
        }
    }
    // Exact equality, without a tolerance: the ring's size must not alter the arithmetic.
    for (std::size_t i = 0; i < outs[0].size(); ++i)
        ASSERT_EQ(outs[0][i], outs[1][i]) << "frame " << i / 2 << " channel " << i % 2;
}

TEST(UtilityAtoms, DeactivationClearsTheDelayAndReseedsTheSlewLimiter)
{
    // 0.001 s is 48 frames, so the input goes round the loop several times, and the 64 frames run
    // after deactivation are long enough for anything left in the ring to come out.
    Delay delay(1, 0.1, 0.001f, 1, 0.9f);
    delay.run(256, [](std::int32_t, std::int32_t) { return 1.0f; });
    delay.p.deactivate();
    const auto out = delay.run(64, [](std::int32_t, std::int32_t) { return 0.0f; });
    for (const float v : out)
        ASSERT_EQ(v, 0.0f);

    SlewRateProcessor slew(record({PortKind::audioMono, PortKind::audioMono}, PortKind::audioMono), {});
    Inputs in;
    AudioSource& x = in.add(slew);
    in.add(slew).constant({1.0f});
    slew.attach(nullptr);
    x.constant({0.0f});
    runSlice(slew);
    slew.deactivate();
    x.constant({5.0f});
    runSlice(slew);
    // At 1 per second a slice of 64 frames could move the output by only about 0.0013, so a first
    // sample of 5 shows that the limiter started afresh from its new input.
    EXPECT_EQ(sampleOf(outputOf(slew), 0, 0), 5.0f);
}

TEST(UtilityAtoms, ThousandSlicesAllocateNothing)
{
    std::vector<std::unique_ptr<Processor>> processors;
    const PortKind m = PortKind::audioMono, s = PortKind::audioStereo;
    processors.push_back(std::make_unique<AudioDelayProcessor>(
        record({s, m, m, m}, s), ProcessorCreationParameters{}, AudioDelaySettings{0.05}));
    processors.push_back(std::make_unique<MixAtomProcessor>(record({s, s, m}, s),
                                                            ProcessorCreationParameters{}, MixSettings{1}));
    processors.push_back(
        std::make_unique<PanAtomProcessor>(record({m, m}, s), ProcessorCreationParameters{}));
    processors.push_back(
        std::make_unique<EnvelopeFollowerProcessor>(record({s, m, m}, s), ProcessorCreationParameters{}));
    processors.push_back(
        std::make_unique<SlewRateProcessor>(record({s, m}, s), ProcessorCreationParameters{}));
    processors.push_back(
        std::make_unique<BendCurveAtomProcessor>(record({s, m}, s), ProcessorCreationParameters{}));
    processors.push_back(std::make_unique<VibratoDelaytimeModulationAtomProcessor>(
        record({m, m}, m), ProcessorCreationParameters{}));
    // Both sources are shared by the processors. The mono ramp runs from 0.01 to 0.309, which as a
    // delay time in seconds also goes past the declared 0.05 s.
    AudioSource stereo(blockSize, 2), mono(blockSize, 1);
    stereo.fill([](std::int32_t i, std::int32_t c) { return std::sin(0.01f * float(i + c)); });
    mono.fill([](std::int32_t i, std::int32_t) { return 0.001f * float(i % 300) + 0.01f; });
    std::vector<ProcessFunction> functions;
    for (auto& p : processors) {
        for (std::int32_t k = 0; k < p->inportCount(); ++k) {
            // Inport 0 takes the stereo source, as does inport 1 of the mix; pan and vibrato were
            // created with mono inputs and get mono throughout.
            const bool wide = k == 0 || (k == 1 && dynamic_cast<MixAtomProcessor*>(p.get()));
            const bool panInput = dynamic_cast<PanAtomProcessor*>(p.get()) ||
                                  dynamic_cast<VibratoDelaytimeModulationAtomProcessor*>(p.get());
            p->connectInport(k, wide && !panInput ? &stereo.port : &mono.port);
        }
        p->attach(nullptr);
        // Fetched before the trap is set, so that neither attaching nor growing this vector is
        // counted.
        functions.push_back(p->processFunction());
        ASSERT_FALSE(functions.back().isNone());
    }
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        for (auto& f : functions)
            f(contextOf(32 + slice % 7, rate));
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine::utility_atoms_test
