// The filter atoms: the biquad coefficient atom through the IIR against scipy, the cuts, the moving
// average and maximum, the allpass diffusers, and many slices under the allocation trap.

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/filters/FilterAtomProcessors.h"
#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <vector>

namespace engine::filter_atoms_test {
namespace {

using namespace testsupport;

// Frames per slice that the processors' records and most of the sources are sized for. Slices
// handed to them have to stay within it; the tests run anything from 1 to 512 frames. The
// coefficient chain is the exception and uses 1024 throughout.
constexpr std::int32_t block = 512;

ProcessorCreationRecord recordAt(std::initializer_list<PortKind> inputs, PortKind output,
                                 std::int32_t rate = 48000, std::int32_t rateShift = 0)
{
    return recordOf(inputs, {output}, rateShift, {rate, block});
}

// Runs a processor slice by slice over a signal of channel 0, returning channel 0 of its output.
std::vector<float> runOver(Processor& p, AudioSource& in, const std::vector<float>& x, std::int32_t slice,
                           double rate = 48000)
{
    // The input is cut into pieces of slice frames and a shorter last one: 400 samples at 61 give
    // six full slices and one of 34. State kept between slices is exercised this way, so the
    // result should not depend on where the cuts fall.
    std::vector<float> y;
    for (std::size_t start = 0; start < x.size(); start += std::size_t(slice)) {
        const auto frames = std::int32_t(std::min<std::size_t>(std::size_t(slice), x.size() - start));
        // The guard on frames keeps the index inside x even when the source asks for more frames
        // than the last, shorter slice holds.
        in.fill([&](std::int32_t i, std::int32_t) { return i < frames ? x[start + std::size_t(i)] : 0.0f; });
        p.getProcessFunction()(contextOf(frames, rate));
        for (std::int32_t i = 0; i < frames; ++i)
            y.push_back(sampleOf(outputOf(p), i, 0));
    }
    return y;
}

// --- Biquad coefficient atom

TEST(BiquadCoefficientAtom, MapsTheAtomTypesOntoTheFilterCodes)
{
    // The index is the atom's type, the entry its filter code. The mapping is not in order: type 7
    // goes back to code 3, and no type yields code 5.
    const std::int32_t expected[] = {0, 1, 2, 4, 6, 7, 8, 3};
    for (std::int32_t value = 0; value < 8; ++value)
        EXPECT_EQ(BiquadCoefficientAtomProcessor::codeOf(value), expected[value]) << value;
    // One below the range, one just past its end and one far out: all give -1, which the atom
    // treats as no type.
    for (std::int32_t value : {-1, 8, 1000})
        EXPECT_EQ(BiquadCoefficientAtomProcessor::codeOf(value), -1) << value;
}

// Joins a coefficient atom to an IIR filter the way a graph would, with constant frequency, gain
// and q and a type sent as an event at frame 0. Both processors are made for 1024 frames, so a
// slice may be no longer than that.
struct CoefficientChain
{
    CoefficientChain(std::int32_t type, float f, float gain, float q)
        : coefficients(recordOf(
              {PortKind::intParameter, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
              {PortKind::biquadParameter}, 0, {48000, 1024})),
          filter(PortKind::audioMono, 1024)
    {
        frequency.constant({f});
        gainSource.constant({gain});
        qSource.constant({q});
        types.events({{0, type}});
        coefficients.connectInport(0, &types.port);
        coefficients.connectInport(1, &frequency.port);
        coefficients.connectInport(2, &gainSource.port);
        coefficients.connectInport(3, &qSource.port);
        // The atom's outport takes the inport that IirFilter's constructor gave to its own
        // coefficient source, so events sent through filter.send do not reach this filter.
        filter.processor.connectInport(1, coefficients.getOutport(0));
    }
    std::vector<float> slice(std::int32_t frames, const std::function<float(std::int32_t, std::int32_t)>& x)
    {
        // The atom has to run before the filter, which reads the events of this very slice from
        // the atom's outport. In the other order the filter would work with coefficients one slice
        // old.
        coefficients.getProcessFunction()(contextOf(frames, 48000));
        types.carry();
        // The filter fixture counts frames across calls, so x is asked for frames since the chain
        // was made, not since the slice began.
        return filter.slice(frames, x);
    }

    BiquadCoefficientAtomProcessor coefficients;
    IntSource types{PortKind::intParameter};
    AudioSource frequency{1024, 1}, gainSource{1024, 1}, qSource{1024, 1};
    IirFilter filter;
};

// Each atom type through the IIR: a noise burst against scipy.signal.lfilter on the coefficients of
// the type's code (double precision), and the spectrum of the impulse response against
// scipy.signal.freqz within 0.1 dB up to 0.45 times the rate.
TEST(BiquadCoefficientAtom, EveryTypeFiltersLikeScipy)
{
    // The data holds four lines per type: coefficients, input, output and impulse response. The
    // error is absolute for reference values below 1 and relative above. Bins where the reference
    // is at most 1e-3 (-60 dB) are compared by plain difference, since a ratio in decibels blows
    // up near a zero of the response.
    const char* script = R"(
import sys
import numpy as np
from scipy.signal import lfilter, freqz
lines = open(sys.argv[1]).read().split('\n')
bad = []
for i in range(0, len(lines) - 1, 4):
    b0, b1, b2, a1, a2 = map(float, lines[i].split())
    x = np.array(lines[i + 1].split(), dtype=np.float64)
    y = np.array(lines[i + 2].split(), dtype=np.float64)
    h = np.array(lines[i + 3].split(), dtype=np.float64)
    ref = lfilter([b0, b1, b2], [1.0, a1, a2], x)
    err = np.max(np.abs(y - ref) / np.maximum(1.0, np.abs(ref)))
    spectrum = np.abs(np.fft.rfft(h))
    f = np.fft.rfftfreq(len(h), 1 / 48000.0)
    _, r = freqz([b0, b1, b2], [1.0, a1, a2], worN=f, fs=48000.0)
    r = np.abs(r)
    band = (f <= 0.45 * 48000) & (r > 1e-3)
    db = np.max(np.abs(20 * np.log10(spectrum[band] / r[band])))
    deep = np.max(np.abs(spectrum - r)[(f <= 0.45 * 48000) & (r <= 1e-3)], initial=0.0)
    if err > 2e-6 or db > 0.1 or deep > 1e-4:
        bad.append((i // 4, err, db, deep))
print('failing types', bad)
sys.exit(1 if bad else 0)
)";
    std::ostringstream data;
    // Seventeen significant digits carry a double through text unchanged, so that printing adds no
    // error to the 2e-6 tolerance.
    data.precision(17);
    // All are multiples of the 1024-frame slice. The silent tail shows the decay after the burst
    // as well, and 8192 frames of response give spectrum bins about 5.9 Hz apart.
    constexpr std::int32_t burst = 2048, tail = 2048, response = 8192;
    for (std::int32_t type = 0; type < 8; ++type) {
        const float f = 2000, gain = 2, q = 1.2f;
        // The reference coefficients are computed directly from the type's code, not read from the
        // atom's outport, so a wrong event from the atom shows up as a difference in the output.
        const BiquadCoefficients k = BiquadCoeffProcessor::computeCoefficients(
            f, gain, q, BiquadCoefficientAtomProcessor::codeOf(type), 48000);
        data << k.b0 << ' ' << k.b1 << ' ' << k.b2 << ' ' << k.a1 << ' ' << k.a2 << '\n';
        CoefficientChain noise(type, f, gain, q);
        const auto x = [](std::int32_t i, std::int32_t c) { return i < burst ? noiseAt(i, c) : 0.0f; };
        std::vector<float> y;
        for (std::int32_t done = 0; done < burst + tail; done += 1024) {
            const std::vector<float> part = noise.slice(1024, x);
            y.insert(y.end(), part.begin(), part.end());
        }
        // noiseAt depends on nothing but frame and channel, so calling x again writes the very
        // input the filter was given.
        for (std::int32_t i = 0; i < burst + tail; ++i)
            data << x(i, 0) << ' ';
        data << '\n';
        for (float v : y)
            data << v << ' ';
        data << '\n';
        // A fresh chain starts with empty filter memory and at frame 0. Since its frame count runs
        // on over the eight slices, the test i == 0 holds once and gives a single impulse.
        CoefficientChain impulse(type, f, gain, q);
        for (std::int32_t done = 0; done < response; done += 1024)
            for (float v :
                 impulse.slice(1024, [](std::int32_t i, std::int32_t) { return i == 0 ? 1.0f : 0.0f; }))
                data << v << ' ';
        data << '\n';
    }
    std::string output;
    // The check also comes back false when Python or its modules cannot be loaded, so a machine
    // without scipy fails here rather than skipping; the script's output says which it was.
    EXPECT_TRUE(runPythonCheck(script, data.str(), output)) << output;
}

TEST(BiquadCoefficientAtom, PeakAtUnityPassesAndUnknownTypesKeepTheLastCoefficients)
{
    // Type 3 maps to code 4. At gain 1 its numerator and denominator cancel, leaving b0 = 1 and
    // the other checked coefficients at exactly 0, hence the comparisons without a tolerance.
    CoefficientChain chain(3, 1000, 1, 0.7f);
    chain.slice(64, noiseAt);
    const auto sent = eventsOf<BiquadEvent>(chain.coefficients.getOutport(0));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].b0, 1.0);
    EXPECT_EQ(sent[0].b1, 0.0);
    EXPECT_EQ(sent[0].a1, 0.0);
    // A value outside the enumeration changes nothing: no new coefficients are sent.
    chain.types.events({{0, 3}, {atFrame(10), 42}});
    // Only the atom is run. The slice is 1024 frames long, so the event at frame 10 falls inside
    // it and is really seen.
    chain.coefficients.getProcessFunction()(contextOf(1024, 48000));
    for (const BiquadEvent& e : eventsOf<BiquadEvent>(chain.coefficients.getOutport(0)))
        EXPECT_EQ(e.time, std::int32_t(0x80000000)) << "only the carried value";
    // Nor does one before any known type.
    CoefficientChain unknown(9, 1000, 2, 0.7f);
    // Type 9 has no code and there are no earlier coefficients to keep, so the outport stays empty
    // instead of sending some default.
    unknown.slice(64, noiseAt);
    EXPECT_TRUE(eventsOf<BiquadEvent>(unknown.coefficients.getOutport(0)).empty());
}

// --- Cuts

struct Cut
{
    Cut(bool low, PortKind kind, float cutoff, std::int32_t poles = 1)
    {
        // The output has the signal's own layout, while the cutoff on inport 1 is mono and shared
        // by all channels.
        const auto record = recordAt({kind, PortKind::audioMono}, kind);
        if (low)
            processor = std::make_unique<LowCutAtomProcessor>(record, ProcessorCreationParameters{},
                                                              CutSettings{poles});
        else
            processor = std::make_unique<HighCutAtomProcessor>(record, ProcessorCreationParameters{},
                                                               CutSettings{poles});
        signal = std::make_unique<AudioSource>(block, audioChannels(kind));
        frequency.constant({cutoff});
        processor->connectInport(0, &signal->port);
        processor->connectInport(1, &frequency.port);
    }
    // The steady-state amplitude of a sine of frequency f through the cut.
    double gainAt(double f)
    {
        // Runs 200 slices of 512 frames and takes the peak over the last 50. The first 76800
        // frames, 1.6 s, let the onset die away, along with whatever an earlier call left in the
        // cut's memory.
        double peak = 0;
        std::int32_t n = 0;
        for (std::int32_t s = 0; s < 200; ++s, n += block) {
            signal->fill([&](std::int32_t i, std::int32_t) {
                // Adding n keeps the sine's phase running across slices; restarting it at each
                // slice would put a jump into the signal every 512 frames.
                return float(std::sin(2 * std::numbers::pi * f * (n + i) / 48000));
            });
            processor->getProcessFunction()(contextOf(block, 48000));
            if (s >= 150)
                for (std::int32_t i = 0; i < block; ++i)
                    peak = std::max(peak, double(std::fabs(sampleOf(outputOf(*processor), i, 0))));
        }
        return peak;
    }

    std::unique_ptr<LowOrHighCutAtomProcessor> processor;
    std::unique_ptr<AudioSource> signal;
    AudioSource frequency{block, 1};
};

TEST(CutAtoms, HighCutCoefficientAndStepPerChannel)
{
    Cut cut(false, PortKind::audioStereo, 1000);
    AudioSource& in = *cut.signal;
    in.fill([](std::int32_t, std::int32_t c) { return c == 0 ? 1.0f : -2.0f; });
    std::vector<float> left, right;
    // Slices of 7, 64 and 1 frames, 72 in all, with the same constant input. The curve checked
    // below has to continue across both boundaries.
    for (std::int32_t frames : {7, 64, 1}) {
        cut.processor->getProcessFunction()(contextOf(frames, 48000));
        for (std::int32_t i = 0; i < frames; ++i) {
            left.push_back(sampleOf(outputOf(*cut.processor), i, 0));
            right.push_back(sampleOf(outputOf(*cut.processor), i, 1));
        }
    }
    // The value is the one-pole coefficient whose gain at 1000 Hz is exactly the square root of
    // one half: with w = 2 pi 1000 / 48000 and c = 2 - cos w = 1.008555, a = c - sqrt(c * c - 1) =
    // 0.87747. The simpler exp(-w) would give 0.87730 and miss the tolerance.
    EXPECT_NEAR(cut.processor->coefficient(), 0.87747, 1e-5);
    const double a = cut.processor->coefficient();
    for (std::size_t n = 0; n < left.size(); ++n) {
        // Step response of y = (1 - a) x + a y: the first frame already gives 1 - a, about 0.1225.
        // The right channel's step is -2, so its curve and its tolerance are doubled.
        ASSERT_NEAR(left[n], 1 - std::pow(a, double(n + 1)), 1e-5) << n;
        ASSERT_NEAR(right[n], -2 * (1 - std::pow(a, double(n + 1))), 2e-5) << n;
    }
}

// 6 dB per octave and pole in the stop band, for both cuts, one to four poles (message 0 changes
// the count of a running cut); the pass band stays near 0 dB.
TEST(CutAtoms, SlopesOfSixDecibelsPerOctavePerPole)
{
    for (std::int32_t poles = 1; poles <= 4; ++poles) {
        // Built with one pole; the count under test arrives by message, whereas the low cuts below
        // get theirs through the settings. The test keeps ownership of the arguments.
        Cut high(false, PortKind::audioMono, 200);
        std::unique_ptr<Arguments> count(Arguments::withInt32(poles));
        high.processor->applyAttribute(LowOrHighCutAtomProcessor::poleCountMessage, count.get());
        EXPECT_EQ(high.processor->poleCount(), poles);
        // Both frequencies lie well above the 200 Hz cutoff and one octave apart, so each pole
        // contributes 20 log10(2) = 6.02 dB; four poles should show about 24.1 dB. The tolerance
        // grows with the poles because their deviations add up.
        const double highSlope = 20 * std::log10(high.gainAt(1600) / high.gainAt(3200));
        EXPECT_NEAR(highSlope, 6.02 * poles, 0.35 * poles) << "high-cut, poles " << poles;
        Cut low(true, PortKind::audioMono, 6000, poles);
        // The mirror image: 400 and 200 Hz lie far below the 6000 Hz cutoff, so the higher one
        // comes out louder.
        const double lowSlope = 20 * std::log10(low.gainAt(400) / low.gainAt(200));
        EXPECT_NEAR(lowSlope, 6.02 * poles, 0.35 * poles) << "low-cut, poles " << poles;
        Cut passing(true, PortKind::audioMono, 50, poles);
        EXPECT_NEAR(passing.gainAt(5000), 1.0, 0.01 * poles) << "low-cut pass band, poles " << poles;
    }
}

TEST(CutAtoms, LowCutIsTheComplementOnFourChannels)
{
    // With one pole each, the low cut is the input minus the high cut, so both outputs add up to
    // the input frame by frame. Each channel carries different noise, which makes swapped or
    // shared channel memory visible.
    Cut high(false, PortKind::audioQuad, 3000), low(true, PortKind::audioQuad, 3000);
    for (Cut* cut : {&high, &low})
        cut->signal->fill([](std::int32_t i, std::int32_t c) { return noiseAt(i, c); });
    high.processor->getProcessFunction()(contextOf(block, 48000));
    low.processor->getProcessFunction()(contextOf(block, 48000));
    for (std::int32_t i = 0; i < block; ++i)
        for (std::int32_t c = 0; c < 4; ++c)
            ASSERT_NEAR(sampleOf(outputOf(*high.processor), i, c) + sampleOf(outputOf(*low.processor), i, c),
                        noiseAt(i, c), 1e-5)
                << i << " " << c;
}

// --- Moving average and maximum

TEST(MovingFilters, AverageRefillsWithTheFirstSample)
{
    const auto record = recordAt({PortKind::audioMono}, PortKind::audioMono, 44100);
    MovingAverageFilterAtomProcessor average(record, {}, WindowSettings{4});
    AudioSource in(block, 1);
    average.connectInport(0, &in.port);
    // The first sample fills the whole window, so the output starts at 1 and not at 0.25. The 5
    // then stays in the window for four frames, (1 + 1 + 1 + 5) / 4 = 2, and leaves at the ninth.
    // Slices of 3 make the window span slice boundaries.
    EXPECT_EQ(runOver(average, in, {1, 1, 1, 1, 5, 1, 1, 1, 1}, 3, 44100),
              (std::vector<float>{1, 1, 1, 1, 2, 2, 2, 2, 1}));
    // Activation refills with the next slice's first sample.
    average.activate();
    // Refilled with 3, the window gives 3 at once; with the old ones still in it the first frame
    // would be (1 + 1 + 1 + 3) / 4 = 1.5. The 7 brings (3 + 3 + 3 + 7) / 4 = 4.
    EXPECT_EQ(runOver(average, in, {3, 3, 3, 7, 3}, 5, 44100), (std::vector<float>{3, 3, 3, 4, 4}));
}

TEST(MovingFilters, WindowsScaleWithTheRate)
{
    // The window doubles with each doubling of the rate and with each rate shift, but 48000 keeps
    // the 32 frames of 44100 instead of stretching to 35. At 88200 with a shift of 1 both factors
    // apply: 32 * 2 * 2 = 128.
    const struct
    {
        std::int32_t rate, shift, frames;
    } cases[] = {{44100, 0, 32},   {48000, 0, 32}, {96000, 0, 64},
                 {192000, 0, 128}, {48000, 1, 64}, {88200, 1, 128}};
    for (const auto& c : cases) {
        const auto record = recordAt({PortKind::audioMono}, PortKind::audioMono, c.rate, c.shift);
        EXPECT_EQ(MovingAverageFilterAtomProcessor(record, {}, WindowSettings{32}).length(), c.frames)
            << c.rate;
        EXPECT_EQ(MovingMaximumFilterAtomProcessor(record, {}, WindowSettings{32}).length(), c.frames)
            << c.rate;
    }
}

// The moving maximum against a brute-force window for every N from 1 to 40, over slices of odd
// sizes; the ring's zeros count before N samples have come.
TEST(MovingFilters, MaximumIsExactForEveryLength)
{
    std::vector<float> x(700);
    // The offset moves the noise to between -1.3 and 0.7, so short windows are often negative
    // throughout. A zero left in the ring too long would then win the maximum and show.
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = noiseAt(std::int32_t(n), 0) - 0.3f;
    for (std::int32_t length = 1; length <= 40; ++length) {
        // At 44100 the window setting is used unscaled, so length is the true number of frames.
        const auto record = recordAt({PortKind::audioMono}, PortKind::audioMono, 44100);
        MovingMaximumFilterAtomProcessor maximum(record, {}, WindowSettings{length});
        AudioSource in(block, 1);
        maximum.connectInport(0, &in.port);
        const std::vector<float> y = runOver(maximum, in, x, 37, 44100);
        for (std::size_t n = 0; n < x.size(); ++n) {
            // Until N samples have come the ring still holds zeros, so the maximum cannot fall
            // below 0. For N = 4 this concerns frames 0 to 2; frame 3 is the first with a window
            // of real samples. Equality is exact because a maximum only picks values.
            float expected = n + 1 < std::size_t(length) ? 0.0f : x[n];
            for (std::size_t k = 0; k < std::size_t(length) && k <= n; ++k)
                expected = std::max(expected, x[n - k]);
            ASSERT_EQ(y[n], expected) << "N " << length << " frame " << n;
        }
    }
}

TEST(MovingFilters, MaximumHoldsAnImpulseForTheWindow)
{
    MovingMaximumFilterAtomProcessor maximum(recordAt({PortKind::audioMono}, PortKind::audioMono, 44100), {},
                                             WindowSettings{32});
    AudioSource in(block, 1);
    maximum.connectInport(0, &in.port);
    std::vector<float> x(100, 0.0f);
    x[10] = 1;
    const std::vector<float> y = runOver(maximum, in, x, 64, 44100);
    // The impulse enters at frame 10 and counts for 32 frames, 10 to 41, across no more than one
    // slice; frame 42 is the first without it.
    for (std::size_t n = 0; n < y.size(); ++n)
        ASSERT_EQ(y[n], n >= 10 && n < 42 ? 1.0f : 0.0f) << n;
}

// --- Allpass

TEST(AllpassAtoms, ImpulseResponseAndCapacity)
{
    const auto record =
        recordAt({PortKind::audioMono, PortKind::audioMono, PortKind::audioMono}, PortKind::audioMono);
    AllpassFilterAtomProcessor allpass(record, {}, AllpassSettings{0.2});
    EXPECT_EQ(allpass.capacity(), 16384); // 9700 frames rounded up
    AudioSource in(block, 1), delay(block, 1), gain(block, 1);
    // Delays are given in seconds, here 100 frames at 48000.
    delay.constant({100.0f / 48000});
    gain.constant({0.5f});
    allpass.connectInport(0, &in.port);
    allpass.connectInport(1, &delay.port);
    allpass.connectInport(2, &gain.port);
    std::vector<float> x(400, 0.0f);
    x[0] = 1;
    const std::vector<float> y = runOver(allpass, in, x, 61);
    EXPECT_EQ(allpass.delay(), 100);
    for (std::size_t n = 0; n < y.size(); ++n) {
        // With gain g = 0.5 the impulse gives g at once and 1 - g * g = 0.75 after one delay; each
        // further round is multiplied by -g, giving -0.375 and 0.1875. Every other frame is
        // silent.
        const float expected = n == 0     ? 0.5f
                               : n == 100 ? 0.75f
                               : n == 200 ? -0.375f
                               : n == 300 ? 0.1875f
                                          : 0.0f;
        ASSERT_NEAR(y[n], expected, 1e-7) << n;
    }
    // Delays below a frame count as one; longer than the line, the line's size.
    delay.constant({0.0f});
    runOver(allpass, in, x, 8);
    EXPECT_EQ(allpass.delay(), 1);
    // Ten seconds would be 480000 frames, far past the capacity of 16384.
    delay.constant({10.0f});
    runOver(allpass, in, x, 8);
    EXPECT_EQ(allpass.delay(), 16384);
}

TEST(AllpassAtoms, NestedFollowsItsRecursionAndDeactivationClears)
{
    const auto record = recordAt({PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                                  PortKind::audioMono, PortKind::audioMono},
                                 PortKind::audioMono);
    NestedAllpassFilterAtomProcessor nested(record, {}, AllpassSettings{0.01});
    AudioSource in(block, 1), outer(block, 1), inner(block, 1), g1(block, 1), g2(block, 1);
    outer.constant({37.0f / 48000});
    inner.constant({3.5f / 48000}); // 3 frames: frame by frame
    g1.constant({0.6f});
    g2.constant({-0.4f});
    AudioSource* sources[] = {&in, &outer, &inner, &g1, &g2};
    for (std::int32_t p = 0; p < 5; ++p)
        nested.connectInport(p, &sources[p]->port);
    std::vector<float> x(300);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = noiseAt(std::int32_t(n), 0);
    // Slices of 50 are longer than the outer delay of 37, so from frame 37 on the first slice
    // already needs samples that it wrote itself.
    const std::vector<float> y = runOver(nested, in, x, 50);
    std::vector<double> lineOuter(x.size()), lineInner(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        // The reference recursion in double precision: b and c are what the outer and inner lines
        // give back, and zero until their delays have passed.
        const double b = n >= 37 ? lineOuter[n - 37] : 0, c = n >= 3 ? lineInner[n - 3] : 0;
        const double v = x[n] - 0.6 * b;
        ASSERT_NEAR(y[n], 0.6 * v + b, 1e-5) << n;
        const double u = v + 0.4 * c;
        // The outer line stores the inner allpass's output, g2 * u + c with g2 = -0.4, not v
        // itself. This is what places the inner section inside the outer loop.
        lineOuter[n] = -0.4 * u + c;
        lineInner[n] = u;
    }
    nested.deactivate();
    std::vector<float> silence(100, 0.0f);
    // Any sample left in either line would come out here: the first 37 frames read nothing but
    // what the outer line held before.
    for (float v : runOver(nested, in, silence, 50))
        ASSERT_EQ(v, 0.0f);
}

TEST(FilterAtoms, AThousandSlicesAllocateNothing)
{
    const auto mono = recordAt({PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                                PortKind::audioMono, PortKind::audioMono},
                               PortKind::audioMono);
    AudioSource signal(block, 2), control(block, 1);
    signal.fill(noiseAt);
    // One ramp from 0.001 to about 0.0061 serves every control port: as a delay in seconds it
    // moves from 48 to about 293 frames, so the delay changes within a slice.
    control.fill([](std::int32_t i, std::int32_t) { return 0.001f + 0.00001f * float(i); });
    HighCutAtomProcessor high(recordAt({PortKind::audioStereo, PortKind::audioMono}, PortKind::audioStereo),
                              {}, CutSettings{3});
    LowCutAtomProcessor low(recordAt({PortKind::audioStereo, PortKind::audioMono}, PortKind::audioStereo), {},
                            CutSettings{2});
    MovingAverageFilterAtomProcessor average(mono, {}, WindowSettings{100});
    MovingMaximumFilterAtomProcessor maximum(mono, {}, WindowSettings{100});
    AllpassFilterAtomProcessor allpass(mono, {}, AllpassSettings{});
    NestedAllpassFilterAtomProcessor nested(mono, {}, AllpassSettings{});
    Processor* all[] = {&high, &low, &average, &maximum, &allpass, &nested};
    for (Processor* p : all) {
        p->connectInport(0, &signal.port);
        for (std::int32_t port = 1; port < p->inportCount(); ++port)
            p->connectInport(port, &control.port);
    }
    double sum = 0;
    // Set up after all processors and sources are built and connected, because their buffers may
    // be allocated then; only the slices are counted.
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        // Lengths run from 100 to 128 frames and change with each slice, so buffers sized lazily
        // by the slice length would be noticed.
        const std::int32_t frames = 100 + slice % 29;
        for (Processor* p : all) {
            p->getProcessFunction()(contextOf(frames, 48000));
            sum += std::fabs(sampleOf(outputOf(*p), frames - 1, 0));
        }
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // One infinite or NaN output would spoil the whole sum, so this single check covers all 6000
    // sampled outputs; being above zero shows that something was processed.
    EXPECT_TRUE(std::isfinite(sum) && sum > 0);
}

} // namespace
} // namespace engine::filter_atoms_test
