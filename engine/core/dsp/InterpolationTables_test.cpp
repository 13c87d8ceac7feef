/*
 * Checks the tables against their formulas and the readers against the tables. The table tests
 * look at peaks, deltas, end rows and padding through the public pointers; the last test rebuilds
 * one interpolated row by hand and expects the reads and the impulse writers to reproduce it.
 */
#include "engine/core/dsp/InterpolationTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace engine {
namespace {

const float* sincRow(std::int32_t a)
{
    return sincTable() + a * sincRowFloats;
}

const float* sinc12Row(std::int32_t a)
{
    return sinc12Table() + a * sinc12RowFloats;
}

TEST(InterpolationTables, SincRowZeroPeaksAtTheCentreTapWithTheCutoff)
{
    const float* row = sincRow(0);
    // Tap 7 is at distance 0 in row 0, where sinc and window are both 1 and only the cut-off
    // remains.
    EXPECT_EQ(std::max_element(row, row + sincTaps) - row, 7);
    EXPECT_FLOAT_EQ(row[7], 0.85f);
    // The window closes at the ends, and every other tap is a zero of the sinc's main lobe only.
    EXPECT_NEAR(row[15], 0.0, 1e-3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sincTable()) % 32, 0u);
}

TEST(InterpolationTables, SincDeltasStepToTheNextRow)
{
    for (std::int32_t a : {0, 17, 128, 255}) {
        for (std::int32_t k = 0; k < sincTaps; ++k) {
            // 65536 deltas make one whole row step. Row 255 is included because it leads to the
            // extra row 256.
            const double stepped = sincRow(a)[k] + double(sincRow(a)[sincTaps + k]) * 65536.0;
            EXPECT_NEAR(stepped, sincRow(a + 1)[k], 1e-6) << "row " << a << " tap " << k;
        }
    }
}

TEST(InterpolationTables, TwelveTapRowZeroAndItsLastRowIsRowZeroShifted)
{
    const float* row = sinc12Row(0);
    EXPECT_EQ(std::max_element(row, row + sinc12Taps) - row, 5);
    EXPECT_EQ(row[5], 0.91f);
    const float* last = sinc12Row(256);
    // Tap k of row 256 lies at 5 - k + 1, the same distance as tap k - 1 of row 0. Tap 0 has no
    // counterpart there.
    for (std::int32_t k = 1; k < sinc12Taps; ++k)
        EXPECT_NEAR(last[k], row[k - 1], 1e-7) << k;
    for (std::int32_t k = 0; k < sinc12Taps; ++k)
        EXPECT_EQ(last[sinc12Taps + k], 0.0f);
    // Exact equality holds because the table computes this delta in single precision with the same
    // operations.
    EXPECT_EQ(sinc12Row(3)[sinc12Taps + 2], (sinc12Row(4)[2] - sinc12Row(3)[2]) * 0x1p-16f);
}

TEST(InterpolationTables, FadeCurvesRiseToOneAndStayThere)
{
    const float* four = fadeCurve(4);
    for (std::int32_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(four[k], float(0.5 - 0.5 * std::cos((k + 1) * std::numbers::pi / 5))) << k;
    EXPECT_TRUE(std::all_of(four + 4, four + fadeCurveFloats, [](float v) { return v == 1.0f; }));
    const float* longest = fadeCurve(2044);
    // 2044 / 4 - 1 = 510, the last curve.
    EXPECT_EQ(longest, fadeTable() + 510 * fadeCurveFloats);
    EXPECT_LT(longest[2043], 1.0f);
    EXPECT_EQ(longest[2044], 1.0f);
    EXPECT_TRUE(std::is_sorted(longest, longest + fadeCurveFloats));
}

TEST(InterpolationTables, BendCurveKeepsEndsAndBendsTheMiddle)
{
    EXPECT_EQ(bendCurve(0.3f, 0.0f), 0.3f);
    EXPECT_EQ(bendCurve(0.3f, std::nanf("")), 0.3f);
    // At any nonzero bend, values outside 0 to 1 are held at the ends, which 5 and -1 check.
    for (float bend : {-1.0f, -0.4f, 0.01f, 0.5f, 1.0f}) {
        EXPECT_EQ(bendCurve(0.0f, bend), 0.0f) << bend;
        EXPECT_EQ(bendCurve(1.0f, bend), 1.0f) << bend;
        EXPECT_EQ(bendCurve(5.0f, bend), 1.0f) << bend;
        EXPECT_EQ(bendCurve(-1.0f, bend), 0.0f) << bend;
    }
    // Negative bends sag below the line, positive ones rise above it; a tiny bend is almost straight.
    EXPECT_LT(bendCurve(0.5f, -0.8f), 0.4f);
    EXPECT_GT(bendCurve(0.5f, 0.8f), 0.6f);
    // 0.001 x 512 + 512 truncates to row 512, the first one above the straight line.
    EXPECT_NEAR(bendCurve(0.5f, 0.001f), 0.5f, 0.01f);
    // Monotonic in x.
    float previous = 0;
    // Steps of 0.01 cross the 63 segments at varying offsets, so both the points and the blends
    // between them are covered.
    for (std::int32_t i = 0; i <= 100; ++i) {
        const float y = bendCurve(i / 100.0f, 0.6f);
        EXPECT_GE(y, previous) << i;
        previous = y;
    }
}

TEST(InterpolationTables, BendTableFollowsItsFormula)
{
    const std::uint16_t* table = bendTable();
    // Bend row 511 is h just below 0 (b = -1/1023): nearly the straight line.
    EXPECT_NEAR(table[511 * bendColumns + 32], 32 / 63.0 * 65535, 60);
    // Row 0: h = -0.5, e = -log2(0.25) = 2 (with the table's -1.4427): x^2.
    const double e = std::log(0.25) * -1.4427;
    // The table truncates in the same way, so the comparison can be exact.
    EXPECT_EQ(table[0 * bendColumns + 40], std::uint16_t(std::pow(40 / 63.0, e) * 65535));
    EXPECT_EQ(table[1023 * bendColumns + 63], 65535);
}

TEST(InterpolationTables, SincReadsAndImpulsesUseTheInterpolatedCoefficients)
{
    // Position: row 5, three quarters of the way to row 6.
    const std::uint32_t position = (5u << 24) | (0xC000u << 8) | 0x7Fu;
    // Built from the raw row and its deltas: 0xC000 steps from row 5. The low bits 0x7F of the
    // position are set to show that they have no effect.
    std::vector<float> expected(sincTaps);
    for (std::int32_t k = 0; k < sincTaps; ++k)
        expected[k] = sincRow(5)[k] + sincRow(5)[sincTaps + k] * float(0xC000);

    // A ring of 32 with a one at one place reads that tap's coefficient, across the wrap.
    std::vector<float> ring(32, 0.0f);
    ring[3] = 1.0f;
    // Starting at 25, tap 10 reads index 35 & 31 = 3, where the one is. 25 + 16 exceeds 32, so
    // this takes the wrapping path.
    EXPECT_FLOAT_EQ(sincRead(position, ring.data(), 25, 32), expected[10]);
    std::vector<float> stereo(64, 0.0f);
    stereo[2 * 3] = 1.0f;
    // Frame 4 on the right is tap 11, so swapped channels or a frame offset would show up.
    stereo[2 * 4 + 1] = 2.0f;
    float left = 0, right = 0;
    sincReadStereo(position, stereo.data(), 25, 32, left, right);
    EXPECT_FLOAT_EQ(left, expected[10]);
    EXPECT_FLOAT_EQ(right, 2.0f * expected[11]);

    // Starts from ones, so overwriting instead of adding would fail.
    std::vector<float> out(sincTaps, 1.0f);
    addImpulse(0.5f, position, out.data());
    std::vector<float> outStereo(2 * sincTaps, 0.0f);
    addImpulseStereo(1.0f, -2.0f, position, outStereo.data());
    for (std::int32_t k = 0; k < sincTaps; ++k) {
        EXPECT_FLOAT_EQ(out[k], 1.0f + 0.5f * expected[k]);
        EXPECT_FLOAT_EQ(outStereo[2 * k], expected[k]);
        EXPECT_FLOAT_EQ(outStereo[2 * k + 1], -2.0f * expected[k]);
    }
}

} // namespace
} // namespace engine
