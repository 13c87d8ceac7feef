/*
 * Runs a biquad filter on generated signals and compares its output with references worked out
 * elsewhere: scipy's lfilter, the input itself, silence, or a second filter given fewer events. In
 * most tests an event is sent to a filter first and a slice is then processed, with the signal
 * computed from the absolute frame number, so filter memory and ramps must carry over from slice
 * to slice. The last test instead chains the real coefficient processor into the filter and counts
 * allocations. Outputs are interleaved, so frame i of channel c sits at i × channels + c.
 */
#include "engine/core/processors/filters/BiquadCoeffProcessor.h"
#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace engine {
namespace {

using namespace testsupport;

// Fixes the sample rate at 48000, so the tests' frequencies are to be read against a Nyquist limit
// of 24000 Hz.
BiquadCoefficients coefficients(double f, double gain, double q, std::int32_t type)
{
    return BiquadCoeffProcessor::computeCoefficients(f, gain, q, type, 48000);
}

// Every layout, and inputs narrower and wider than the output, slices of odd sizes, several filters:
// each output channel against scipy.signal.lfilter on the same coefficients and the input channel it
// reads (channel c modulo the input's count: a mono input on every channel).
TEST(IIRProcessor, MatchesScipyLfilterOnEveryLayout)
{
    // Reads three lines per filtered channel: the five coefficients, the input and the filter's
    // output. The leading denominator coefficient is passed as 1, since the five values are
    // already normalised. The error is relative for references above 1 in magnitude and absolute
    // below, so samples near zero do not inflate it. The exit status carries the verdict, and the
    // printed worst value explains a failure.
    const char* script = R"(
import sys
import numpy as np
from scipy.signal import lfilter
worst = 0.0
lines = open(sys.argv[1]).read().split('\n')
i = 0
while i < len(lines) and lines[i]:
    b0, b1, b2, a1, a2 = map(float, lines[i].split()); i += 1
    x = np.array(lines[i].split(), dtype=np.float64); i += 1
    y = np.array(lines[i].split(), dtype=np.float64); i += 1
    ref = lfilter([b0, b1, b2], [1.0, a1, a2], x)
    err = np.max(np.abs(y - ref) / np.maximum(1.0, np.abs(ref)))
    worst = max(worst, err)
print('worst relative difference', worst)
sys.exit(0 if worst < 2e-6 else 1)
)";
    std::ostringstream data;
    // 17 significant digits let a double survive the trip through text, so lfilter works on
    // exactly the coefficients the filter had.
    data.precision(17);
    const BiquadCoefficients filters[] = {coefficients(1000, 1, 0.7071, 0), coefficients(300, 1, 4, 1),
                                          coefficients(5000, 1, 2, 2),      coefficients(8000, 0.3, 1, 4),
                                          coefficients(200, 4, 0.7, 7),     coefficients(12000, 0.5, 0.9, 8)};
    std::int32_t cases = 0;
    const std::pair<PortKind, PortKind> layouts[] = {
        {PortKind::audioMono, PortKind::audioMono},  {PortKind::audioStereo, PortKind::audioStereo},
        {PortKind::audioQuad, PortKind::audioQuad},  {PortKind::audioMono, PortKind::audioStereo},
        {PortKind::audioMono, PortKind::audioQuad},  {PortKind::audioStereo, PortKind::audioMono},
        {PortKind::audioQuad, PortKind::audioStereo}};
    for (const auto& [input, output] : layouts)
        for (const BiquadCoefficients& k : filters) {
            IirFilter filter(input, output, 128);
            const std::int32_t inputs = audioChannels(input);
            // lfilter knows only fixed coefficients, so the single event goes out before the first
            // slice and none follows.
            filter.send({eventOf(k)});
            std::vector<float> out;
            // The slices add up to 500 frames, up to the full block of 128 and down to a single
            // frame. They are joined into one signal, which matches lfilter's unbroken run only if
            // the memories survive each slice boundary.
            for (std::int32_t frames : {97, 128, 1, 33, 128, 113}) {
                const std::vector<float> y = filter.slice(frames, noiseAt);
                out.insert(out.end(), y.begin(), y.end());
            }
            const std::int32_t channels = filter.channels, total = std::int32_t(out.size()) / channels;
            for (std::int32_t c = 0; c < channels; ++c) {
                data << k.b0 << ' ' << k.b1 << ' ' << k.b2 << ' ' << k.a1 << ' ' << k.a2 << '\n';
                // Writes the input channel that output channel c reads. With stereo into mono that
                // is channel 0; with mono into quad, c % 1 gives channel 0 four times.
                for (std::int32_t i = 0; i < total; ++i)
                    data << noiseAt(i, c % inputs) << ' ';
                data << '\n';
                for (std::int32_t i = 0; i < total; ++i)
                    data << out[i * channels + c] << ' ';
                data << '\n';
            }
            ++cases;
        }
    std::string output;
    EXPECT_TRUE(runPythonCheck(script, data.str(), output)) << output;
    // 7 layouts × 6 filters: shows that the loops ran over the whole table.
    EXPECT_EQ(cases, 42);
}

TEST(IIRProcessor, IdentityAndDisabledPassTheInputThrough)
{
    // Depends on the absolute frame, so the expected sample of a later slice follows from the
    // frames already processed: 300, then 812, 1012 and 1112. The channel offset of 0.2 would
    // reveal swapped channels.
    const auto ramp = [](std::int32_t i, std::int32_t c) {
        return 0.001f * float(i % 500) - 0.2f * float(c);
    };
    IirFilter filter(PortKind::audioStereo);
    filter.send({eventOf(coefficients(500, 1, 0.7, 0))});
    filter.slice(300, ramp);
    // Peaking at gain 1.0 is the identity: once the 512-frame ramp toward it has ended, the input
    // passes unchanged.
    filter.send({eventOf(coefficients(500, 1.0, 0.7, 4), 0, 512)});
    // This slice uses up exactly the 512 frames of the ramp. At frame 100 the coefficients are
    // only about a fifth of the way, so the output must still differ from the input.
    std::vector<float> out = filter.slice(512, ramp);
    EXPECT_NE(out[2 * 100], ramp(300 + 100, 0));
    // The comparison is for equality, not nearness: with identity coefficients the samples are
    // copied.
    out = filter.slice(200, ramp);
    for (std::int32_t i = 0; i < 200; ++i)
        ASSERT_EQ(out[2 * i + 1], ramp(812 + i, 1)) << i;

    // Disabled: the input as it is; a ramp in progress ends at its target.
    BoolSource enable(PortKind::boolParameter);
    // Up to here inport 2 was unconnected, which counts as enabled.
    filter.processor.connectInport(2, &enable.port);
    filter.send({eventOf(coefficients(500, 1, 0.7, 0), 0, 512)});
    enable.events({{atFrame(0), false}});
    // Only 100 of the ramp's 512 frames pass while disabled. The coefficients must nevertheless
    // equal the target exactly afterwards, not a value 100/512 of the way there.
    out = filter.slice(100, ramp);
    for (std::int32_t i = 0; i < 100; ++i)
        ASSERT_EQ(out[2 * i], ramp(1012 + i, 0)) << i;
    EXPECT_EQ(filter.processor.coefficients(), coefficients(500, 1, 0.7, 0));
    // No coefficient event accompanies the enabling: the filter goes on with the target it reached
    // while disabled.
    enable.events({{atFrame(0), true}});
    out = filter.slice(100, ramp);
    EXPECT_NE(out[2 * 50], ramp(1112 + 50, 0));
}

// Bypassed (disabled, or the identity) with an input narrower or wider than the output: every
// output channel carries the input channel it reads, and nothing is read past the input.
TEST(IIRProcessor, TheBypassWritesEveryOutputChannelOfAnyInput)
{
    const std::pair<PortKind, PortKind> layouts[] = {{PortKind::audioMono, PortKind::audioStereo},
                                                     {PortKind::audioMono, PortKind::audioQuad},
                                                     {PortKind::audioStereo, PortKind::audioQuad},
                                                     {PortKind::audioStereo, PortKind::audioMono},
                                                     {PortKind::audioQuad, PortKind::audioStereo}};
    for (const auto& [input, output] : layouts)
        for (const bool disabled : {true, false}) {
            IirFilter filter(input, output, 1024);
            BoolSource enable(PortKind::boolParameter);
            filter.processor.connectInport(2, &enable.port);
            enable.events({{atFrame(0), !disabled}});
            // The disabled case gets a filter that would change the signal, so only the enable
            // input can explain a copy. The enabled case gets default coefficients, which are the
            // identity, so only these can.
            filter.send({eventOf(disabled ? coefficients(500, 1, 0.7, 0) : BiquadCoefficients{})});
            const std::int32_t inputs = audioChannels(input);
            // The slice fills the whole block. Indexing a mono input by a stereo output's layout
            // would reach sample 2047 at the last frame, where the input has 1024.
            const std::vector<float> out = filter.slice(1024, noiseAt);
            for (std::int32_t i = 0; i < 1024; ++i)
                for (std::int32_t c = 0; c < filter.channels; ++c)
                    ASSERT_EQ(out[i * filter.channels + c], noiseAt(i, c % inputs))
                        << audioChannels(input) << " to " << filter.channels << " channel " << c << " frame "
                        << i;
        }
}

TEST(IIRProcessor, OutOfRangeFiltersGiveSilenceOrTheInput)
{
    const struct
    {
        std::int32_t type;
        bool silent;
    } cases[] = {{1, true}, {0, false}, {9, true}};
    for (const auto& c : cases) {
        IirFilter filter(PortKind::audioMono);
        // Anything printed about the out-of-range frequency is swallowed and not checked. Each
        // capture must be ended before the next pass, because googletest permits one stderr
        // capture at a time.
        testing::internal::CaptureStderr();
        // 30000 Hz lies above the 24000 Hz limit, and the type decides whether the result is
        // silence or the unchanged input.
        filter.send({eventOf(coefficients(30000, 2, 0.7, c.type))});
        testing::internal::GetCapturedStderr();
        const std::vector<float> out = filter.slice(256, noiseAt);
        for (std::int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(out[i], c.silent ? 0.0f : noiseAt(i, 0)) << c.type << " " << i;
    }
    // A new filter is silent until its first event.
    IirFilter fresh(PortKind::audioMono);
    EXPECT_EQ(fresh.slice(64, noiseAt)[10], 0.0f);
}

TEST(IIRProcessor, TheLastFiniteEventOfASliceAppliesFromItsStart)
{
    const BiquadCoefficients first = coefficients(300, 1, 0.7, 0), last = coefficients(3000, 1, 2, 1);
    IirFilter both(PortKind::audioStereo), lastOnly(PortKind::audioStereo);
    // The latest event of the slice, yet its NaN disqualifies it, so the one at frame 100 counts
    // as the last.
    const BiquadEvent poisoned{atFrame(200), 0, NAN, 0, 1, 0, 0};
    both.send({eventOf(first, atFrame(0)), eventOf(last, atFrame(100)), poisoned});
    lastOnly.send({eventOf(last)});
    for (std::int32_t n = 0; n < 3; ++n) {
        const std::vector<float> a = both.slice(256, noiseAt), b = lastOnly.slice(256, noiseAt);
        // Exact equality from frame 0 on shows that neither the first event nor the position of
        // the second leaves a trace in the output.
        ASSERT_EQ(a, b);
        // The following slice then holds nothing but an infinite coefficient and must continue
        // with the earlier filter.
        both.send({{atFrame(5), 0, 0, 0, INFINITY, 0, 0}});
    }
}

TEST(IIRProcessor, AThousandSlicesFromTheCoefficientProcessorAllocateNothing)
{
    // This local hides the helper function of the same name for the rest of the test.
    BiquadCoeffProcessor coefficients(
        recordOf({PortKind::intParameter, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
                 {PortKind::biquadParameter}, 0, {48000, 1024}));
    IntSource type(PortKind::intParameter);
    AudioSource frequency(1024, 1), gain(1024, 1), q(1024, 1), signal(1024, 2);
    gain.constant({2});
    q.constant({0.9f});
    signal.fill(noiseAt);
    type.events({{0, 4}});
    coefficients.connectInport(0, &type.port);
    coefficients.connectInport(1, &frequency.port);
    coefficients.connectInport(2, &gain.port);
    coefficients.connectInport(3, &q.port);
    IIRProcessor filter(recordOf({PortKind::audioStereo, PortKind::biquadParameter, PortKind::boolParameter},
                                 {PortKind::audioStereo}, 0, {48000, 1024}));
    filter.connectInport(0, &signal.port);
    // The filter reads the coefficient processor's outport directly, so real events pass between
    // the two.
    filter.connectInport(1, coefficients.getOutport(0));
    double sum = 0;
    // Starts after construction and connection, which may allocate; only the processing below
    // counts.
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        const std::int32_t frames = 100 + slice % 29;
        // Every tenth slice moves the frequency, from 200 Hz up to 10100 Hz at slice 990, so the
        // filter keeps receiving new coefficients.
        if (slice % 10 == 0)
            frequency.constant({200.0f + 10.0f * float(slice)});
        // The coefficient processor must run before the filter, which reads this slice's events
        // from its outport.
        coefficients.getProcessFunction()(contextOf(frames, 48000));
        type.carry();
        filter.getProcessFunction()(contextOf(frames, 48000));
        sum += std::abs(sampleOf(outputOf(filter), frames - 1, 1));
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // A sum of zero would mean the filter stayed silent and the allocation count proved little; a
    // non-finite one would mean it blew up.
    EXPECT_TRUE(std::isfinite(sum) && sum > 0);
}

} // namespace
} // namespace engine
