/*
 * Checks the phasor's start, direction, length correction and channel lanes through
 * QuadratureOscillator's public calls, and the values and write bounds of LinearInterpolator's
 * block ramp. A constant input of 1 makes the mixed outputs equal to the phasor itself, so they
 * can be compared directly with cosines and sines.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/oscillators/LinearInterpolator.h"
#include "engine/core/processors/oscillators/QuadratureOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// The phasor starts at (0, -1) and turns before the first output, so a quarter turn gives (1, 0)
// at frame 0 and not the start value.
TEST(QuadratureOscillator, QuarterTurnsFromMinusJ)
{
    QuadratureOscillator oscillator;
    oscillator.setFrequency(std::numbers::pi / 2);
    AudioSource one(8, 1), i(8, 1), q(8, 1);
    one.constant({1});
    oscillator.modulate(one.port.buffer(), i.port.buffer(), q.port.buffer(), 8);
    const float re[] = {1, 0, -1, 0, 1, 0, -1, 0};
    const float im[] = {0, 1, 0, -1, 0, 1, 0, -1};
    for (std::int32_t n = 0; n < 8; ++n) {
        EXPECT_NEAR(i.at(n, 0), re[n], 1e-6f) << n;
        EXPECT_NEAR(q.at(n, 0), im[n], 1e-6f) << n;
    }
    EXPECT_EQ(i.port.buffer()->stride, 1);
}

TEST(QuadratureOscillator, FrequencyCallsRestoreUnitLengthAtTheSameAngle)
{
    QuadratureOscillator oscillator;
    oscillator.setFrequencies(0.3, 1.1);
    AudioSource one(4096, 1), i(4096, 2), q(4096, 2);
    one.constant({1});
    oscillator.modulate(one.port.buffer(), i.port.buffer(), q.port.buffer(), 4096);
    // After 4096 recursive turns, setting the same frequencies again must bring the length to 1
    // within 1e-15 without moving the angle.
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const double angle = std::atan2(oscillator.im(lane), oscillator.re(lane));
        oscillator.setFrequencies(0.3, 1.1);
        EXPECT_NEAR(std::hypot(oscillator.re(lane), oscillator.im(lane)), 1.0, 1e-15);
        EXPECT_NEAR(std::atan2(oscillator.im(lane), oscillator.re(lane)), angle, 1e-12);
    }
    // Each lane turns at its own rate: frame n of lane l has angle −π/2 + (n + 1) w_l.
    const double w[] = {0.3, 1.1};
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        // Frame 99 is written after the hundredth turn, hence the factor of 100.
        const double angle = -std::numbers::pi / 2 + 100 * w[lane];
        EXPECT_NEAR(i.at(99, lane), std::cos(angle), 1e-5) << lane;
        EXPECT_NEAR(q.at(99, lane), std::sin(angle), 1e-5) << lane;
    }
}

TEST(QuadratureOscillator, FourChannelsAreMixedAsTwoStereoPairs)
{
    QuadratureOscillator oscillator;
    oscillator.setFrequencies(0.5, 0.25);
    AudioSource x(16, 4), i(16, 4), q(16, 4);
    // Each channel holds its number plus one, so channels sharing a lane differ only by a fixed
    // ratio: 3/1 between channels 2 and 0, and 4/2 between channels 3 and 1.
    x.fill([](std::int32_t, std::int32_t c) { return float(c + 1); });
    oscillator.modulate(x.port.buffer(), i.port.buffer(), q.port.buffer(), 16);
    for (std::int32_t n = 0; n < 16; ++n) {
        for (std::int32_t c = 2; c < 4; ++c) {
            EXPECT_FLOAT_EQ(i.at(n, c), i.at(n, c - 2) * float(c + 1) / float(c - 1)) << n << " " << c;
            EXPECT_FLOAT_EQ(q.at(n, c), q.at(n, c - 2) * float(c + 1) / float(c - 1)) << n << " " << c;
        }
    }
    // Demodulating constants in place turns them into signals: the phasor continues from frame 16.
    AudioSource ci(16, 4), cq(16, 4);
    ci.constant({1, 1, 1, 1});
    cq.constant({1, 1, 1, 1});
    oscillator.demodulate(ci.port.buffer(), cq.port.buffer(), 16);
    EXPECT_EQ(ci.port.buffer()->stride, 4);
    // The first 16 frames used 16 turns, so the next frame comes after turn 17. Channel 3 is odd
    // and follows lane 1, which turns by 0.25 per frame.
    const double angle = -std::numbers::pi / 2 + 17 * 0.25;
    EXPECT_NEAR(ci.at(0, 3), std::cos(angle), 1e-5);
    EXPECT_NEAR(cq.at(0, 3), std::sin(angle), 1e-5);
}

TEST(LinearInterpolator, RampsAtOneStepPerFloatIncludingTheTail)
{
    // The count of 5 is not a multiple of four and so covers the tail. Its ramp from 1 to 3 steps
    // by 0.4: 1.4, 1.8, 2.2, 2.6, 3.0.
    for (std::int32_t count : {16, 12, 5}) {
        LinearInterpolator ramp;
        ramp.current[0] = 1;
        ramp.target[0] = 3;
        ramp.scale = 4.0f / float(count);
        // One extra element holds -99, which shows a write past the end of the block.
        std::vector<float> out(std::size_t(count) + 1, -99);
        ramp.storeBlock(out.data(), count);
        for (std::int32_t k = 0; k < count; ++k)
            EXPECT_NEAR(out[k], 1 + 2.0f * float(k + 1) / float(count), 1e-6f) << count << " " << k;
        EXPECT_EQ(out[count], -99) << count;
    }
}

} // namespace
} // namespace engine
