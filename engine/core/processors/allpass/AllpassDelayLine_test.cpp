#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/allpass/AllpassDelayLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// Runs the line over a whole signal in blocks of `block` frames.
std::vector<float> runLine(AllpassDelayLine& line, const std::vector<float>& x, float g, std::int32_t block)
{
    AudioSource in(block, 1), coefficient(block, 1), out(block, 1);
    coefficient.constant({g});
    std::vector<float> y;
    for (std::size_t start = 0; start < x.size(); start += std::size_t(block)) {
        in.fill([&](std::int32_t i, std::int32_t) { return x[start + std::size_t(i)]; });
        line.process(coefficient.port.buffer(), in.port.buffer(), out.port.buffer(), block);
        for (std::int32_t i = 0; i < block; ++i)
            y.push_back(out.at(i, 0));
    }
    return y;
}

std::vector<float> impulse(std::size_t length)
{
    std::vector<float> x(length, 0);
    x[0] = 1;
    return x;
}

TEST(AllpassDelayLine, ImpulseResponseKeepsItsEnergy)
{
    AllpassDelayLine line(64);
    ASSERT_TRUE(line.setDelay(4));
    const std::vector<float> y = runLine(line, impulse(256), 0.5f, 16);
    EXPECT_EQ(y[0], 0.5f);
    EXPECT_EQ(y[4], 0.75f);
    EXPECT_EQ(y[8], -0.375f);
    EXPECT_EQ(y[12], 0.1875f);
    EXPECT_EQ(y[1], 0.0f);
    double energy = 0;
    for (float v : y)
        energy += double(v) * v;
    EXPECT_NEAR(energy, 1.0, 1e-6);
}

TEST(AllpassDelayLine, FollowsTheAllpassRecursionAcrossTheWrap)
{
    // y[n] = g x[n] + x[n − D] − g y[n − D], on a short line that wraps every few blocks, with a
    // delay whose reads straddle the end; g = 0 is the plain delay. Delays below 4 and blocks that
    // are not whole groups of 4 run frame by frame.
    for (float g : {0.0f, 0.7f}) {
        for (std::int32_t delay : {1, 3, 4, 13, 16}) {
            AllpassDelayLine line(16);
            ASSERT_TRUE(line.setDelay(delay));
            std::vector<float> x(400);
            for (std::size_t n = 0; n < x.size(); ++n)
                x[n] = float((n * 7919) % 23) / 11.0f - 1.0f;
            const std::vector<float> y = runLine(line, x, g, delay == 13 ? 5 : 8);
            for (std::size_t n = 0; n < x.size(); ++n) {
                const double back = n >= std::size_t(delay) ? x[n - delay] - double(g) * y[n - delay] : 0.0;
                ASSERT_NEAR(y[n], double(g) * x[n] + back, 1e-5) << g << " " << delay << " " << n;
            }
        }
    }
}

TEST(AllpassDelayLine, RefusesDelaysOutsideOneToSize)
{
    AllpassDelayLine line(10); // rounded up to 16
    EXPECT_EQ(line.size(), 16);
    EXPECT_FALSE(line.setDelay(0));
    EXPECT_TRUE(line.setDelay(1));
    EXPECT_FALSE(line.setDelay(17));
    EXPECT_TRUE(line.setDelay(16));
    EXPECT_EQ(line.delay(), 16);
    NestedAllpassDelayLine nested(16);
    EXPECT_FALSE(nested.setDelays(8, 0));
    EXPECT_TRUE(nested.setDelays(8, 2));
}

// The nested line against plain lines: with h = 0 it is one allpass over both delays; with g = 0
// it is the inner allpass delayed by the outer delay.
TEST(NestedAllpassDelayLine, ReducesToPlainLines)
{
    std::vector<float> x(256);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = float((n * 31) % 17) / 8.0f - 1.0f;
    const auto runNested = [&](float g, float h) {
        NestedAllpassDelayLine nested(32);
        EXPECT_TRUE(nested.setDelays(12, 8));
        AudioSource in(8, 1), gs(8, 1), hs(8, 1), out(8, 1);
        gs.constant({g});
        hs.constant({h});
        std::vector<float> y;
        for (std::size_t start = 0; start < x.size(); start += 8) {
            in.fill([&](std::int32_t i, std::int32_t) { return x[start + std::size_t(i)]; });
            nested.process(in.port.buffer(), out.port.buffer(), gs.port.buffer(), hs.port.buffer(), 8);
            for (std::int32_t i = 0; i < 8; ++i)
                y.push_back(out.at(i, 0));
        }
        return y;
    };
    AllpassDelayLine both(32);
    both.setDelay(20);
    const std::vector<float> outerOnly = runLine(both, x, 0.6f, 8);
    EXPECT_EQ(runNested(0.6f, 0), outerOnly);
    AllpassDelayLine inner(32);
    inner.setDelay(8);
    const std::vector<float> innerOnly = runLine(inner, x, -0.4f, 8);
    const std::vector<float> y = runNested(0, -0.4f);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_EQ(y[n], n >= 12 ? innerOnly[n - 12] : 0.0f) << n;
}

} // namespace
} // namespace engine
