/*
 * Runs the uniform fill of each processor level through the dispatch table and holds it to fixed
 * bit patterns, so that the levels must agree exactly and not just closely. Further tests cover
 * the state word between calls, odd counts, unusual bounds and refused arguments. The level is the
 * test parameter, and a level that this machine cannot run is skipped before its body is called. A
 * last test goes through the public entry instead.
 */
#include "signal/fft/FftDispatch.h"
#include "signal/fft/FftReal.h"
#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace {

// Bits are compared because float equality would let 0.0 and -0.0 pass as the same.
std::vector<std::uint32_t> bitsOf(const std::vector<float>& values)
{
    std::vector<std::uint32_t> bits;
    for (float v : values)
        bits.push_back(std::bit_cast<std::uint32_t>(v));
    return bits;
}

// One fill from a given state; the length of bits is also the count requested.
struct FillCase
{
    const char* name;
    std::uint32_t state;
    float low, high;
    std::vector<std::uint32_t> bits; // expected outputs
    std::uint32_t stateAfter;
};

class RandUniformLevels : public ::testing::TestWithParam<int>
{
};

TEST_P(RandUniformLevels, GivesTheKnownBitPatternsAndState)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(GetParam());
    const auto fill = simd::dispatch::randUniform[GetParam()];
    // The first value from state 0: u = 89601512 plus w = 2061989128 is -2143376656 as a signed
    // word, and times 2^-31 that is about -0.99809, or 0xBF7F82AA. The one-value case reaches it
    // through the odd-count path and leaves u itself as the state.
    const FillCase cases[] = {
        {"state 0, four values",
         0,
         -1.0f,
         1.0f,
         {0xBF7F82AA, 0xBF3D5BC1, 0xBF139B3D, 0xBE464BA7},
         3191461505u},
        {"state 0, one value", 0, -1.0f, 1.0f, {0xBF7F82AA}, 89601512u},
        {"state 12345, unit range",
         12345,
         0.0f,
         1.0f,
         {std::bit_cast<std::uint32_t>(0.301623255f), std::bit_cast<std::uint32_t>(0.931637585f),
          std::bit_cast<std::uint32_t>(0.512370408f)},
         1380944178u},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out(c.bits.size());
        std::uint32_t state = c.state;
        ASSERT_EQ(fill(out.data(), static_cast<std::int32_t>(out.size()), c.low, c.high, &state), 0);
        EXPECT_EQ(bitsOf(out), c.bits);
        EXPECT_EQ(state, c.stateAfter);
    }
}

// Two fills of two do not equal one fill of four: the second call derives new lags from the state
// word and restarts w, so its first value is -0.8028 where the fill of four has about -0.5766.
TEST_P(RandUniformLevels, SplitFillsReseedFromTheStateWord)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(GetParam());
    const auto fill = simd::dispatch::randUniform[GetParam()];
    std::uint32_t state = 0;
    float first[2], second[2];
    ASSERT_EQ(fill(first, 2, -1.0f, 1.0f, &state), 0);
    ASSERT_EQ(fill(second, 2, -1.0f, 1.0f, &state), 0);
    EXPECT_EQ(first[0], -0.998087525f);
    EXPECT_EQ(first[1], -0.739681304f);
    EXPECT_EQ(second[0], -0.802758396f);
    EXPECT_EQ(second[1], 0.747037709f);
}

TEST_P(RandUniformLevels, OddAndEvenCountsAgreeOnTheirCommonPrefix)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(GetParam());
    const auto fill = simd::dispatch::randUniform[GetParam()];
    std::vector<float> longer(101), shorter(100);
    std::uint32_t s1 = 77, s2 = 77;
    ASSERT_EQ(fill(longer.data(), 101, -3.0f, 5.0f, &s1), 0);
    ASSERT_EQ(fill(shorter.data(), 100, -3.0f, 5.0f, &s2), 0);
    // Value 101 of the longer fill comes from the odd-count path and must not disturb the pairs
    // before it.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(longer[i]), std::bit_cast<std::uint32_t>(shorter[i]));
    for (float v : longer) {
        EXPECT_GE(v, -3.0f);
        EXPECT_LE(v, 5.0f);
    }
}

TEST_P(RandUniformLevels, EqualOrSwappedBounds)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(GetParam());
    const auto fill = simd::dispatch::randUniform[GetParam()];
    std::uint32_t state = 9;
    std::vector<float> out(33);
    // With equal bounds the scale is zero, so each value is the centre, 0.5 * 0.5 = 0.25, exactly.
    ASSERT_EQ(fill(out.data(), 33, 0.25f, 0.25f, &state), 0);
    for (float v : out)
        EXPECT_EQ(v, 0.25f);
    // Swapped bounds are accepted: the scale turns negative and the values stay in the same
    // interval.
    ASSERT_EQ(fill(out.data(), 33, 2.0f, -2.0f, &state), 0);
    for (float v : out) {
        EXPECT_GE(v, -2.0f);
        EXPECT_LE(v, 2.0f);
    }
}

TEST_P(RandUniformLevels, RefusesBadArgumentsWithoutWriting)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(GetParam());
    const auto fill = simd::dispatch::randUniform[GetParam()];
    float out[2] = {7.0f, 7.0f};
    std::uint32_t state = 5;
    // Both arguments are bad here; -8 shows that the pointer check comes first.
    EXPECT_EQ(fill(nullptr, 0, 0.0f, 1.0f, &state), -8);
    EXPECT_EQ(fill(out, 2, 0.0f, 1.0f, nullptr), -8);
    EXPECT_EQ(fill(out, 0, 0.0f, 1.0f, &state), -6);
    EXPECT_EQ(fill(out, -3, 0.0f, 1.0f, &state), -6);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(state, 5u);
}

// Range leaves out its end, so the levels run from 0 to levelCount - 1.
INSTANTIATE_TEST_SUITE_P(EveryLevel, RandUniformLevels, ::testing::Range(0, simd::levelCount));

TEST(RandUniform, PublicEntryRunsTheCurrentLevelsBody)
{
    float out[4];
    std::uint32_t state = 0;
    ASSERT_EQ(simdRandUniform(out, 4, -1.0f, 1.0f, &state), 0);
    // The fourth value of the first known case, which depends on all the draws before it.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[3]), 0xBE464BA7u);
}

} // namespace
