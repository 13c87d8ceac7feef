#include "engine/core/dsp/KernelTestSupport.h"
#include "engine/core/processors/svf/SvfKernels.h"
#include "engine/core/processors/svf/SvfTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>

namespace engine::svf {
namespace {

using testing::everyKernel;
using testing::FrameValues;
using testing::Reference;

std::string nameOf(const Kernel& k)
{
    return "family " + std::to_string(int(k.family)) + " mix " + std::to_string(int(k.mix)) + " steps " +
           std::to_string(k.steps);
}

// A one-channel buffer of `values` (constant when `constant`: the first value).
AudioBuffer::Ptr bufferOf(const std::vector<float>& values, bool constant, std::int32_t channels = 1)
{
    const auto frames = std::int32_t(values.size() / std::size_t(channels));
    AudioBuffer::Ptr b = AudioBuffer::allocate(frames > 0 ? frames : 1, channels);
    if (constant) {
        for (std::int32_t c = 0; c < channels; ++c)
            b->data()[c] = values.empty() ? 0.0f : values[std::size_t(c)];
        b->makeConstant();
    } else {
        if (!values.empty())
            std::memcpy(b->data(), values.data(), values.size() * sizeof(float));
        b->stride = channels;
    }
    return b;
}

// Coefficients of a plausible filter per frame: cutoffs up to 0.45 x the rate over `steps` steps,
// damping 0.05 to 2, bell and shelf gains 0.1 to 8, limit scales 0 to 0.3.
// Its own generator and arithmetic only (no library function), so that the hashes below hold on
// any machine.
struct Generator
{
    std::uint32_t seed = 1234;
    std::uint32_t random()
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
    float uniform(float lo, float hi) { return lo + (hi - lo) * (float(random()) / float(1 << 24)); }

    FrameValues values(std::size_t frames, std::int32_t steps, bool moving, std::int32_t inputChannels)
    {
        FrameValues v;
        const float fc0 = uniform(0.001f, 0.45f), k0 = uniform(0.05f, 2.0f), gain0 = uniform(0.1f, 8.0f);
        const float ls0 = uniform(0.0f, 0.3f);
        const float signal0 = uniform(-1, 1);
        for (std::size_t i = 0; i < frames; ++i) {
            const float fc = moving ? uniform(0.001f, 0.45f) : fc0;
            const float x = std::numbers::pi_v<float> * fc / float(steps);
            const float g = x + x * x * x / 3; // about tan(x)
            const float k = moving ? uniform(0.05f, 2.0f) : k0;
            const float gain = moving ? uniform(0.1f, 8.0f) : gain0;
            v.g.push_back(g);
            v.k.push_back(k);
            v.a.push_back(float(double(g) / (1 + double(g) * (double(g) + k))));
            v.bellMix.push_back((gain - 1) * k);
            v.limitScale.push_back(moving ? uniform(0.0f, 0.3f) : ls0);
            v.gain.push_back(gain);
        }
        for (std::size_t i = 0; i < frames * std::size_t(inputChannels); ++i)
            v.input.push_back(moving ? uniform(-1, 1) : signal0 * float(i % std::size_t(inputChannels) + 1));
        return v;
    }
};

// The four-channel frames a loop reads from an input of `channels` channels (spread).
std::vector<float> spread(const std::vector<float>& input, std::int32_t channels)
{
    std::vector<float> out;
    for (std::size_t i = 0; i < input.size() / std::size_t(channels); ++i)
        for (std::int32_t c = 0; c < 4; ++c)
            out.push_back(input[i * std::size_t(channels) + std::size_t(c % channels)]);
    return out;
}

// Runs a kernel's loop at `level` over frames [from, to) of `v` into an output of `group` channels;
// returns `group` floats per frame.
std::vector<float> runLoop(Kernel kernel, const FrameValues& v, std::int32_t channels, bool constant,
                           std::size_t from, std::size_t to, float* state, std::int32_t level,
                           std::int32_t group = 4)
{
    auto part = [&](const std::vector<float>& x, std::int32_t width = 1) {
        return std::vector<float>(x.begin() + std::ptrdiff_t(from * std::size_t(width)),
                                  x.begin() + std::ptrdiff_t(to * std::size_t(width)));
    };
    const auto frames = std::uint32_t(to - from);
    const auto input = bufferOf(part(v.input, channels), constant, channels);
    const auto g = bufferOf(part(v.g), constant), k = bufferOf(part(v.k), constant);
    const auto a = bufferOf(part(v.a), constant), bellMix = bufferOf(part(v.bellMix), constant);
    const auto limitScale = bufferOf(part(v.limitScale), constant), gain = bufferOf(part(v.gain), constant);
    AudioBuffer::Ptr output = AudioBuffer::allocate(std::int32_t(frames > 0 ? frames : 1), group);
    output->stride = group;
    runKernel(kernel,
              {input.get(), output.get(), g.get(), k.get(), a.get(), bellMix.get(), limitScale.get(),
               gain.get(), state, frames},
              level);
    return std::vector<float>(output->data(), output->data() + frames * std::size_t(group));
}

// The values the reference reads for frames of a possibly constant slice, into a group of `group`
// channels (the lanes above it 0.0).
FrameValues asRead(const FrameValues& v, bool constant, std::int32_t channels, std::int32_t group = 4)
{
    FrameValues r = v;
    if (constant && !v.g.empty()) {
        for (auto* x : {&r.g, &r.k, &r.a, &r.bellMix, &r.limitScale, &r.gain})
            std::fill(x->begin(), x->end(), x->front());
        for (std::size_t i = 0; i < r.input.size(); ++i)
            r.input[i] = v.input[i % std::size_t(channels)];
    }
    r.input = spread(r.input, channels);
    for (std::size_t i = 0; i < r.input.size(); ++i)
        if (std::int32_t(i % 4) >= group)
            r.input[i] = 0;
    return r;
}

bool sameBits(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The first `group` lanes of each four-lane frame.
template <typename T> std::vector<T> lanesOf(const std::vector<T>& frames, std::int32_t group)
{
    std::vector<T> out;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (std::int32_t(i % 4) < group)
            out.push_back(frames[i]);
    return out;
}

// Output channel groups with the input widths they read: the group's own, and narrower or wider.
constexpr std::pair<std::int32_t, std::int32_t> groupsAndInputs[] = {{4, 4}, {4, 2}, {4, 1}, {2, 2},
                                                                     {2, 1}, {2, 4}, {1, 1}, {1, 2}};

// Every kernel of every channel group at every level the machine runs, each input layout, constant
// and per-frame inputs, 0 to 256 frames in random splits: the float reference bit for bit (outputs
// and state, the limit gain included), and the double reference within a small error.
TEST(SvfKernelLoops, EqualTheFloatReferenceAndStayNearTheDoubleOne)
{
    Generator gen;
    for (const std::int32_t level : dsp::testing::supportedLevels()) {
        for (const Kernel& kernel : everyKernel()) {
            for (const auto& [group, channels] : groupsAndInputs) {
                for (const bool constant : {false, true}) {
                    const std::size_t frames = std::size_t(gen.random() % 257);
                    const FrameValues v = gen.values(frames, kernel.steps, !constant, channels);
                    const FrameValues read = asRead(v, constant, channels, group);
                    alignas(16) float state[stateFloats] = {};
                    Reference<float> single;
                    Reference<double> precise;
                    // A warm start: a state from an earlier stretch of signal.
                    for (std::int32_t i = 0; i < stateFloats; ++i) {
                        state[i] =
                            i % 20 >= 12 && i % 20 < 16 ? gen.uniform(0.1f, 1.0f) : gen.uniform(-0.5f, 0.5f);
                        single.state[i] = state[i];
                        precise.state[i] = state[i];
                    }
                    // Constant slices are run whole: a part of a constant would restart at frame 0.
                    std::vector<float> got;
                    std::size_t from = 0;
                    do {
                        const std::size_t to =
                            constant ? frames : std::min(frames, from + 1 + gen.random() % 97);
                        const auto part =
                            runLoop(kernel, v, channels, constant, from, to, state, level, group);
                        got.insert(got.end(), part.begin(), part.end());
                        from = to;
                    } while (from < frames);
                    const auto expected = lanesOf(single.run(kernel, read), group);
                    const auto exact = lanesOf(precise.run(kernel, read), group);
                    ASSERT_EQ(got.size(), expected.size());
                    double peak = 1;
                    for (const double x : exact)
                        peak = std::max(peak, std::abs(x));
                    for (std::size_t i = 0; i < got.size(); ++i) {
                        ASSERT_TRUE(sameBits(got[i], expected[i]))
                            << nameOf(kernel) << " level " << level << " group " << group << " channels "
                            << channels << " constant " << constant << " value " << i << ": " << got[i]
                            << " vs " << expected[i];
                        ASSERT_NEAR(got[i], exact[i], 2e-3 * peak) << nameOf(kernel) << " value " << i;
                    }
                    // A narrow group's loop keeps to the first five vectors (the reference runs
                    // the four-channel cascade's second pair too).
                    for (std::int32_t i = 0; i < (group == 4 ? stateFloats : 20); ++i)
                        ASSERT_TRUE(sameBits(state[i], single.state[i])) << nameOf(kernel) << " state " << i;
                }
            }
        }
    }
}

// The first frames of a unit impulse with g = 1, k = 1, a = 1/3 from a zero state, by hand:
// frame 0 gives l = b = 1/3, frame 1 l = 2/3, b = 0, frame 2 l = 2/9, b = -4/9.
TEST(SvfKernelLoops, WorkedSteps)
{
    const struct
    {
        std::int32_t type, nonlinearity;
        double frames[3];
    } rows[] = {
        {lowpass12, none, {1.0 / 3, 2.0 / 3, 2.0 / 9}},
        {bandpass, none, {1.0 / 3, 0, -4.0 / 9}},
        {highpass12, none, {1 - 2.0 / 3, -2.0 / 3, -2.0 / 9 + 4.0 / 9}},
        {notch, none, {2.0 / 3, 0, 4.0 / 9}},
        {allpass, none, {1.0 / 3, 0, 8.0 / 9}},
        // Limit scale 0.5 and a limit gain of 1: 17/18 after frame 0 scales frame 1; frame 1's
        // band is 0, so frame 2 runs at a limit gain of 1.
        {lowpass12, softLimit, {1.0 / 3, 17.0 / 27, 17.0 / 27 + (1.0 / 3) * (-2 * 17.0 / 27)}},
    };
    for (const auto& row : rows) {
        const Kernel kernel = kernelFor(4, 1, row.nonlinearity, row.type);
        FrameValues v;
        v.g = v.k = v.gain = std::vector<float>(3, 1.0f);
        v.a = std::vector<float>(3, 1.0f / 3);
        v.bellMix = std::vector<float>(3, 0.0f);
        v.limitScale = std::vector<float>(3, 0.5f);
        v.input = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        alignas(16) float state[stateFloats] = {};
        for (std::int32_t lane = 0; lane < 4; ++lane)
            state[12 + lane] = 1;
        const auto out = runLoop(kernel, v, 4, false, 0, 3, state, 0);
        for (std::int32_t i = 0; i < 3; ++i)
            for (std::int32_t c = 0; c < 4; ++c)
                EXPECT_NEAR(out[std::size_t(i * 4 + c)], row.frames[i], 1e-6) << row.type << " frame " << i;
        if (row.nonlinearity == softLimit) {
            alignas(16) float fresh[stateFloats] = {};
            for (std::int32_t lane = 0; lane < 4; ++lane)
                fresh[12 + lane] = 1;
            runLoop(kernel, v, 4, false, 0, 1, fresh, 0);
            EXPECT_NEAR(fresh[12], 17.0 / 18, 1e-6);
            runLoop(kernel, v, 4, false, 1, 2, fresh, 0);
            EXPECT_FLOAT_EQ(fresh[12], 1.0f);
        }
    }
}

// A fixed sweep of every kernel, hashed: the levels give the same bits, and a change to any loop
// shows here.
TEST(SvfKernelLoops, OutputHashesOfEveryLevel)
{
    constexpr std::uint64_t expectedHash = 0xbbec2822f214c6a3ull;
    for (const std::int32_t level : dsp::testing::supportedLevels()) {
        Generator gen;
        std::uint64_t hash = 1469598103934665603ull;
        auto mixIn = [&](float x) {
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
            for (std::int32_t i = 0; i < 4; ++i) {
                hash ^= (bits >> (8 * i)) & 0xFF;
                hash *= 1099511628211ull;
            }
        };
        for (const Kernel& kernel : everyKernel()) {
            for (const std::int32_t channels : {4, 2, 1}) {
                const FrameValues v = gen.values(200, kernel.steps, true, channels);
                alignas(16) float state[stateFloats] = {};
                for (const float x : runLoop(kernel, v, channels, false, 0, 200, state, level))
                    mixIn(x);
                for (const float x : state)
                    mixIn(x);
            }
        }
        EXPECT_EQ(hash, expectedHash) << "level " << level << std::hex << " hash 0x" << hash;
    }
}

// A NaN costs the slice it comes in: the state is cleared after it, and the next slice is finite.
TEST(SvfKernelLoops, NonFiniteStateIsClearedAfterTheSlice)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Kernel& kernel : everyKernel()) {
        FrameValues v;
        v.g = v.k = v.gain = v.limitScale = v.bellMix = std::vector<float>(4, 0.5f);
        v.a = std::vector<float>(4, 0.2f);
        v.input = std::vector<float>(16, 0.25f);
        v.input[5] = nan;
        alignas(16) float state[stateFloats] = {};
        runLoop(kernel, v, 4, false, 0, 4, state, 0);
        for (const float x : state)
            ASSERT_EQ(x, 0.0f) << nameOf(kernel);
        v.input[5] = 0.25f;
        for (const float x : runLoop(kernel, v, 4, false, 0, 4, state, 0))
            ASSERT_TRUE(std::isfinite(x)) << nameOf(kernel);
    }
}

// Two channels are channels 0 and 1 of the four-channel loop on the same input, outputs and state;
// one channel is channel 0 of the two-channel loop. A channel's lanes are its own (the cascade's
// stage 2 too: lane c + 2); the others stay 0.0 in the previous input, band, low and (cascade)
// stage output vectors.
TEST(SvfKernelLoops, NarrowGroupsAreLanesOfTheWideOnes)
{
    Generator gen;
    for (const Kernel& kernel : everyKernel()) {
        const bool cascade = kernel.family == Family::cascade;
        const FrameValues v = gen.values(150, kernel.steps, true, 2);
        alignas(16) float states[3][stateFloats] = {};
        std::vector<float> outs[3];
        const std::int32_t groups[] = {4, 2, 1};
        for (std::int32_t i = 0; i < 3; ++i)
            for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, 64}, {64, 65}, {65, 150}})
                for (const float x : runLoop(kernel, v, 2, false, from, to, states[i], 0, groups[i]))
                    outs[i].push_back(x);
        for (std::int32_t i = 1; i < 3; ++i) {
            const std::int32_t wide = groups[i - 1], narrow = groups[i];
            for (std::size_t f = 0; f < 150; ++f)
                for (std::int32_t c = 0; c < narrow; ++c)
                    ASSERT_TRUE(sameBits(outs[i][f * std::size_t(narrow) + std::size_t(c)],
                                         outs[i - 1][f * std::size_t(wide) + std::size_t(c)]))
                        << nameOf(kernel) << " group " << narrow << " frame " << f;
            for (std::int32_t vector = 0; vector < 5; ++vector)
                for (std::int32_t lane = 0; lane < 4; ++lane) {
                    const float x = states[i][vector * 4 + lane];
                    const std::int32_t channel = cascade ? lane % 2 : lane;
                    if (channel < narrow && (vector < 4 || cascade)) {
                        EXPECT_TRUE(sameBits(x, states[i - 1][vector * 4 + lane])) << nameOf(kernel);
                    } else if (channel >= narrow && vector != 3) {
                        EXPECT_EQ(x, 0.0f) << nameOf(kernel) << " vector " << vector << " lane " << lane;
                    }
                }
        }
    }
}

// The limiter in the two- and one-channel loops: a limit scale of 0 with a limit gain of 1 is the
// plain loop (outputs and states), the gain staying 1; a band state with scale x band^2 above 0.9
// gives exactly 0.1, which the next frame applies.
TEST(SvfKernelLoops, LimiterAgainstThePlainLoop)
{
    Generator gen;
    for (const std::int32_t group : {2, 1}) {
        for (std::int32_t n = 1; n <= 4; ++n) {
            for (const std::int32_t type : {lowpass12, highpass12, bandpass, notch, allpass}) {
                FrameValues v = gen.values(100, n, true, group);
                std::fill(v.limitScale.begin(), v.limitScale.end(), 0.0f);
                alignas(16) float plain[stateFloats] = {}, limited[stateFloats] = {};
                for (std::int32_t lane = 0; lane < 4; ++lane)
                    plain[12 + lane] = limited[12 + lane] = 1;
                const auto a =
                    runLoop(kernelFor(group, n, none, type), v, group, false, 0, 100, plain, 0, group);
                const auto b =
                    runLoop(kernelFor(group, n, softLimit, type), v, group, false, 0, 100, limited, 0, group);
                for (std::size_t i = 0; i < a.size(); ++i)
                    ASSERT_TRUE(sameBits(a[i], b[i])) << group << " " << n << " " << type << " value " << i;
                for (std::int32_t i = 0; i < 16; ++i)
                    ASSERT_TRUE(sameBits(plain[i], limited[i])) << group << " " << n << " " << type;
            }
        }
        // Frame 0 leaves a band of 1/3 per unit input (g = 1, k = 1, a = 1/3): 9 x 1/9 = 1 > 0.9.
        FrameValues v;
        v.g = v.k = v.gain = std::vector<float>(2, 1.0f);
        v.a = std::vector<float>(2, 1.0f / 3);
        v.bellMix = std::vector<float>(2, 0.0f);
        v.limitScale = std::vector<float>(2, 9.0f);
        v.input = std::vector<float>(std::size_t(2 * group), 0.0f);
        v.input[0] = 1;
        alignas(16) float state[stateFloats] = {};
        for (std::int32_t lane = 0; lane < 4; ++lane)
            state[12 + lane] = 1;
        runLoop(kernelFor(group, 1, softLimit, lowpass12), v, group, false, 0, 1, state, 0, group);
        EXPECT_EQ(state[12], 0.1f) << group;
        EXPECT_EQ(state[13], 1.0f) << group; // no band in lane 1
        const float band = state[4], low = state[8];
        const auto out =
            runLoop(kernelFor(group, 1, softLimit, lowpass12), v, group, false, 1, 2, state, 0, group);
        // Frame 1, input 0: its first step's states are scaled by 0.1.
        const float w = (0.0f + 1.0f) - 2.0f * low;
        EXPECT_EQ(out[0], (low + ((1.0f / 3 * 1.0f) * w + band * (2.0f * (1.0f / 3)))) * 0.1f) << group;
    }
}

// The dispatch table: which kernel a type, oversampling and nonlinearity get.
TEST(SvfKernelTable, KernelsByTypeOversamplingAndNonlinearity)
{
    const struct
    {
        std::int32_t n, l, type;
        Kernel kernel;
    } rows[] = {
        {1, none, lowpass12, {Family::plain, Mix::lowpass, 1}},
        {3, hardClip, notch, {Family::plain, Mix::notch, 3}},
        {2, tanh, allpass, {Family::plain, Mix::allpass, 2}},
        {4, assymetric, highpass12, {Family::plain, Mix::highpass, 4}},
        {4, 7, bandpass, {Family::plain, Mix::bandpass, 4}}, // unknown nonlinearity: none
        {2, softLimit, bandpass, {Family::limited, Mix::bandpass, 2}},
        {4, none, bell, {Family::bell, Mix::bell, 1}},
        {3, softLimit, bell, {Family::limitedBell, Mix::bell, 1}},
        {3, softLimit, loshelf, {Family::shelf, Mix::loshelf, 3}},
        {1, none, hishelf, {Family::shelf, Mix::hishelf, 1}},
        {1, none, lowpass24, {Family::cascade, Mix::lowpass, 2}},
        {2, softLimit, highpass24, {Family::cascade, Mix::highpass, 2}},
        {3, none, bandpass12, {Family::cascade, Mix::bandpass, 3}},
        {4, none, lowpass24, {Family::cascade, Mix::lowpass, 4}},
        {1, none, 9, {}},
        {1, none, 10, {}},
        {1, none, bypass, {}},
        {1, none, -1, {}},
        {1, none, 14, {}},
        {0, none, lowpass12, {}},
        {5, none, lowpass12, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kernelFor(4, row.n, row.l, row.type), row.kernel)
            << row.n << " " << row.l << " " << row.type;
    EXPECT_EQ(everyKernel().size(), 59u); // 20 plain, 20 limited, 2 bell, 8 shelf, 9 cascade
    // Two and one channel: the same table.
    for (const std::int32_t c : {2, 1})
        for (std::int32_t n = 0; n <= 5; ++n)
            for (std::int32_t l = 0; l <= 5; ++l)
                for (std::int32_t type = -1; type <= 14; ++type)
                    ASSERT_EQ(kernelFor(c, n, l, type), kernelFor(4, n, l, type)) << c << n << l << type;
    for (const std::int32_t c : {3, 0, 8})
        EXPECT_FALSE(kernelFor(c, 1, none, lowpass12).exists()) << c;
    // The sharing of the table: lowpass24 at 1 and 2 steps, bell at every oversampling, shelves at
    // every nonlinearity, hard_clip, tanh and assymetric as none.
    const auto same = [](std::int32_t c, std::int32_t n1, std::int32_t l1, std::int32_t n2, std::int32_t l2,
                         std::int32_t type) {
        return kernelFor(c, n1, l1, type) == kernelFor(c, n2, l2, type);
    };
    for (const std::int32_t c : {2, 1}) {
        EXPECT_TRUE(same(c, 1, none, 2, softLimit, lowpass24));
        EXPECT_FALSE(same(c, 2, none, 3, none, lowpass24));
        for (std::int32_t n = 2; n <= 4; ++n)
            EXPECT_TRUE(same(c, 1, none, n, tanh, bell));
        EXPECT_FALSE(same(c, 1, none, 1, softLimit, bell));
        for (const std::int32_t l : {hardClip, tanh, assymetric, softLimit})
            EXPECT_TRUE(same(c, 2, none, 2, l, loshelf));
        for (const std::int32_t l : {hardClip, tanh, assymetric})
            EXPECT_TRUE(same(c, 3, none, 3, l, notch));
        EXPECT_FALSE(same(c, 3, none, 3, softLimit, notch));
        for (const std::int32_t type : {9, 10, 13})
            EXPECT_FALSE(kernelFor(c, 1, none, type).exists());
    }
    for (const Kernel& kernel : everyKernel())
        for (std::int32_t layout = 0; layout < inputLayouts; ++layout)
            for (const std::int32_t level : {0, 5})
                for (const std::int32_t group : {4, 2, 1})
                    EXPECT_NE(loopTable(level).loops[loopIndex(kernel, groupIndexOf(group), layout)], nullptr)
                        << nameOf(kernel) << " group " << group;
}

} // namespace
} // namespace engine::svf
