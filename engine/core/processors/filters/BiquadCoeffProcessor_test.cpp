/*
 * Tests the coefficient formulas against a second set in long double, then the limits, then the
 * event timing of the running processor. The formula table is indexed by filter code and yields
 * unnormalised values that the grid test divides by a0. The Coefficients fixture wires four
 * sources to one processor, and its slice method runs a block and returns the events made in it.
 * The processor's countdown and last values carry over from slice to slice, so the order of the
 * slices within a processor test decides the expected event times.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/filters/BiquadCoeffProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// Unnormalised {a0, a1, a2, b0, b1, b2} of each type from ω, Q and the amplitude A = √gain, in long
// double: the textbook forms, with the angle itself in α (or β) where the filter uses it.
using Raw = std::array<long double, 6>;
using Formula = std::function<Raw(long double w, long double q, long double a)>;

// The index is the filter code. Entry 5 is an empty function that would throw if called, so the
// grid test reads entry 4 for it.
const Formula formulas[9] = {
    [](long double w, long double q, long double) {
        const long double c = cosl(w), al = sinl(w) / (2 * q);
        return Raw{1 + al, -2 * c, 1 - al, (1 - c) / 2, 1 - c, (1 - c) / 2};
    },
    [](long double w, long double q, long double) {
        const long double c = cosl(w), al = sinl(w) / (2 * q);
        return Raw{1 + al, -2 * c, 1 - al, (1 + c) / 2, -1 - c, (1 + c) / 2};
    },
    [](long double w, long double q, long double) {
        // The angle, not its sine, as in the allpass, notch and shelf entries; the lowpass,
        // highpass and peaking use the sine.
        const long double c = cosl(w), al = w / (2 * q);
        return Raw{1 + al, -2 * c, 1 - al, al, 0, -al};
    },
    [](long double w, long double q, long double) {
        const long double c = cosl(w), al = w / (2 * q);
        return Raw{1 + al, -2 * c, 1 - al, 1 - al, -2 * c, 1 + al};
    },
    [](long double w, long double q, long double a) {
        const long double c = cosl(w), al = sinl(w) / (2 * q);
        return Raw{1 + al / a, -2 * c, 1 - al / a, 1 + al * a, -2 * c, 1 - al * a};
    },
    nullptr, // 5: the formulas of 4
    [](long double w, long double q, long double) {
        const long double c = cosl(w), al = w / (2 * q);
        return Raw{1 + al, -2 * c, 1 - al, 1, -2 * c, 1};
    },
    [](long double w, long double q, long double a) {
        // Equal to the processor's 2 * sqrt(a) * w / (2 * q), as the twos cancel.
        const long double c = cosl(w), b = sqrtl(a) * w / q, p = a + 1, m = a - 1;
        return Raw{p + m * c + b,       -2 * (m + p * c),    p + m * c - b,
                   a * (p - m * c + b), 2 * a * (m - p * c), a * (p - m * c - b)};
    },
    [](long double w, long double q, long double a) {
        const long double c = cosl(w), b = sqrtl(a) * w / q, p = a + 1, m = a - 1;
        return Raw{p - m * c + b,       2 * (m - p * c),      p - m * c - b,
                   a * (p + m * c + b), -2 * a * (m + p * c), a * (p + m * c - b)};
    },
};

// The grid keeps away from the special cases: its frequencies lie below 24000 Hz, half the rate,
// its Q values are above the minimum and no gain is 1. That makes 9 * 7 * 4 * 4 = 1008 filters
// with five coefficients each.
TEST(BiquadCoefficients, EveryTypeFollowsItsFormulaOverAGrid)
{
    constexpr double rate = 48000;
    constexpr long double pi = std::numbers::pi_v<long double>;
    for (std::int32_t type = 0; type <= 8; ++type) {
        const Formula& formula = formulas[type == 5 ? 4 : type];
        for (const double frequency : {0.0, 20.0, 440.0, 1000.0, 9000.0, 19000.0, 23900.0})
            for (const double q : {0.1, 0.7071, 1.0, 8.0})
                for (const double gain : {0.25, 0.5, 2.0, 7.0}) {
                    const BiquadCoefficients c =
                        BiquadCoeffProcessor::computeCoefficients(frequency, gain, q, type, rate);
                    // The formulas take the amplitude, so the gain goes in as its root: 0.25
                    // becomes 0.5.
                    const Raw r = formula(2 * pi * frequency / rate, q, sqrtl(gain));
                    const long double expected[5] = {r[1] / r[0], r[2] / r[0], r[3] / r[0], r[4] / r[0],
                                                     r[5] / r[0]};
                    const double got[5] = {c.a1, c.a2, c.b0, c.b1, c.b2};
                    // The tolerance is absolute up to a magnitude of 1 and relative above it, so
                    // an expected value of 7 may be off by 7e-12. ASSERT ends the test at the
                    // first mismatch instead of printing thousands.
                    for (std::int32_t k = 0; k < 5; ++k)
                        ASSERT_NEAR(got[k], double(expected[k]), 1e-12 * std::max(1.0L, fabsl(expected[k])))
                            << "type " << type << " f " << frequency << " q " << q << " gain " << gain
                            << " k " << k;
                }
    }
}

TEST(BiquadCoefficients, LimitsAndSpecialCases)
{
    const BiquadCoefficients identity{}, zeros{0, 0, 0, 0, 0};
    // The rate is fixed at 48000, so 24000 Hz is the angle π and 30000 Hz lies beyond it.
    const auto at = [](double f, double gain, double q, std::int32_t type) {
        return BiquadCoeffProcessor::computeCoefficients(f, gain, q, type, 48000);
    };
    // Compared exactly, since gain 1 returns the identity before any formula runs.
    for (const std::int32_t type : {4, 5, 7, 8})
        EXPECT_EQ(at(1000, 1.0, 0.7, type), identity) << type;
    EXPECT_EQ(at(30000, 2, 0.7, 0), identity); // lowpass above the Nyquist frequency
    EXPECT_EQ(at(30000, 2, 0.7, 1), zeros);    // highpass above it
    EXPECT_EQ(at(30000, 2, 0.7, 3), identity); // allpass above it
    // Bandpass, peaking and the shelves limit the angle to π.
    for (const std::int32_t type : {2, 4, 7, 8})
        EXPECT_EQ(at(30000, 2, 0.7, type), at(24000, 2, 0.7, type)) << type;
    // Q at or below 0 and negative or NaN frequencies still give finite coefficients.
    for (const std::int32_t type : {0, 1, 2, 3, 4, 6, 7, 8})
        for (const double q : {0.0, -1.0, double(NAN)})
            for (const double f : {-100.0, double(NAN), 1000.0})
                EXPECT_TRUE(at(f, 2, q, type).isFinite()) << type << " " << q << " " << f;

    // The report is skipped while assertions are off, so this check needs them on. The capture
    // must start before the call that reports.
    testing::internal::CaptureStderr();
    EXPECT_EQ(at(1000, 2, 0.7, 9), zeros);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unknown FilterType: 9"), std::string::npos);
}

// The coefficient processor with its four sources.
struct Coefficients
{
    // The kinds follow the inport order of the processor: type, frequency, gain, Q. The block size
    // of 1024 matches the sources, so slices here go up to 1024 frames.
    Coefficients()
        : processor(recordOf(
              {PortKind::intParameter, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
              {PortKind::biquadParameter}, 0, {48000, 1024}))
    {
        // The sources are declared after the processor but are fully built by the time this body
        // runs, so their ports can be connected here.
        processor.connectInport(0, &type.port);
        processor.connectInport(1, &frequency.port);
        processor.connectInport(2, &gain.port);
        processor.connectInport(3, &q.port);
        type.events({{0, 0}});
        frequency.constant({1000});
        gain.constant({1});
        q.constant({0.7071f});
    }
    std::vector<BiquadEvent> slice(std::int32_t frames)
    {
        // The function is fetched for each slice; the processor's state lives in the object, not
        // in the function.
        processor.getProcessFunction()(contextOf(frames, 48000));
        type.carry();
        std::vector<BiquadEvent> out = eventsOf<BiquadEvent>(processor.getOutport(0));
        // The output can begin with an event carried over from an earlier slice. It is dropped so
        // that the tests count new events only.
        if (!out.empty() && out.front().time == carriedEventTime)
            out.erase(out.begin());
        return out;
    }

    BiquadCoeffProcessor processor;
    IntSource type{PortKind::intParameter};
    AudioSource frequency{1024, 1}, gain{1024, 1}, q{1024, 1};
};

TEST(BiquadCoefficientProcessor, SendsChangesAtMostOnceEvery513Frames)
{
    Coefficients c;
    // The last values start at -1, so the first check always finds a change and sends at frame 0
    // without a ramp.
    auto out = c.slice(256);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, 0);
    EXPECT_EQ(out[0].rampFrames, 0);
    // Q is passed as a float because the processor reads float samples; the double 0.7071 would
    // differ in its last digits and break the exact comparison.
    const BiquadCoefficients lowpass = BiquadCoeffProcessor::computeCoefficients(1000, 1, 0.7071f, 0, 48000);
    EXPECT_EQ((BiquadCoefficients{out[0].a1, out[0].a2, out[0].b0, out[0].b1, out[0].b2}), lowpass);

    // The first slice leaves a countdown of 257. Unless this steady slice cleared it, the next
    // event would come at frame 1 instead of 0.
    EXPECT_TRUE(c.slice(256).empty()); // nothing changed: the next slice checks at once
    // A change 100 frames after an event waits for the check 513 frames after it.
    c.frequency.fill([](std::int32_t i, std::int32_t) { return i < 100 ? 1500.0f : 2000.0f; });
    // Frame 0 sees 1500 Hz; the step at frame 100 is seen only at frame 513. The next check would
    // be at 1026, so a countdown of 2 is left for the slice after.
    out = c.slice(1024);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].time, 0);
    EXPECT_EQ(out[1].time, atFrame(513));
    EXPECT_EQ(out[1].rampFrames, 512);
    EXPECT_EQ(out[1].b0, BiquadCoeffProcessor::computeCoefficients(2000, 1, 0.7071f, 0, 48000).b0);

    // A moving frequency: one event per check.
    c.frequency.fill([](std::int32_t i, std::int32_t) { return 3000.0f + float(i); });
    // That countdown puts the events at frames 2 and 515, which is why their distance is tested
    // and not their times.
    out = c.slice(1024);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].time - out[0].time, atFrame(513));

    // A type change in a steady slice is sent too; so is the unknown type's silence.
    c.frequency.constant({1000});
    // Brings the processor to 1000 Hz first, so that only the type changes in the slice after it.
    c.slice(1024);
    c.type.events({{atFrame(0), 6}});
    // The new type is noticed at the first check of the slice; the second check finds nothing
    // changed, hence one event.
    out = c.slice(1024);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].b1, BiquadCoeffProcessor::computeCoefficients(1000, 1, 0.7071f, 6, 48000).b1);
}

TEST(BiquadCoefficientProcessor, NeverSendsNonFiniteCoefficients)
{
    Coefficients c;
    c.type.events({{0, 4}});
    // The root of 0 makes alpha / a infinite, and the root of -1 below is NaN; isFinite stops
    // both.
    c.gain.constant({0}); // peaking with no amplitude: 1 - α/A is not finite
    EXPECT_TRUE(c.slice(1024).empty());
    c.gain.constant({-1});
    EXPECT_TRUE(c.slice(1024).empty());
    c.gain.constant({2});
    c.q.constant({0});
    // Q 0 is raised to 1e-4, which gives an alpha of about 653: large but finite, so the event
    // goes out.
    const auto out = c.slice(1024);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rampFrames, 0); // still the first event sent
    EXPECT_TRUE(std::isfinite(out[0].a1) && std::isfinite(out[0].a2) && std::isfinite(out[0].b0));
}

} // namespace
} // namespace engine
