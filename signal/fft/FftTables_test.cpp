/*
 * Runs the table builders into prefilled buffers and checks the values, the extent written and the
 * returned pointers. Float tables go into a Canvas, whose sentinel shows how far a builder got,
 * while the permutation tests prefill with -1. Expected values come from the sine table, from
 * double-precision trigonometry or from index arithmetic worked out by hand. Builders that take a
 * sine table need it filled first, and the log2 of its period must be passed along with it.
 */
#include "signal/fft/FftTables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr std::uint32_t kSentinel = 0xFFFFFFFF; // a NaN that no builder writes

// A float buffer prefilled with the sentinel; count() tells how far a builder wrote.
struct Canvas
{
    std::vector<float> storage;
    float* begin;
    // The 16 spare floats cover the alignment shift, at most 7 floats, and still leave at least 9
    // sentinels past the requested size, where an overrun shows.
    explicit Canvas(std::size_t floats) : storage(floats + 16, std::bit_cast<float>(kSentinel))
    {
        begin = simd::fftAlign32(storage.data());
    }
    // The result is one past the last float that lost the sentinel, so a gap below it does not
    // lower the count. Bits are compared because the sentinel is a NaN, which is unequal even to
    // itself.
    std::size_t written() const
    {
        std::size_t last = 0;
        for (std::size_t i = 0; begin + i < storage.data() + storage.size(); ++i)
            if (std::bit_cast<std::uint32_t>(begin[i]) != kSentinel)
                last = i + 1;
        return last;
    }
};

bool isNegativeZero(float f)
{
    // -0.0f == 0.0f is true, so a float comparison could not tell the two zeros apart.
    return std::bit_cast<std::uint32_t>(f) == 0x80000000u;
}

TEST(FftTables, ConstantSineTableEqualsTheBuilder)
{
    Canvas c(257);
    simd::fftBuildSineTable(10, c.begin);
    for (int k = 0; k <= 256; ++k)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(simd::fftSineTable1024()[k]),
                  std::bit_cast<std::uint32_t>(c.begin[k]))
            << k;
}

TEST(FftTables, SineTableUsesSineThenCosineOfTheComplement)
{
    Canvas c(513);
    float* end = simd::fftBuildSineTable(11, c.begin);
    // 513 floats end one past a 32-byte boundary, so the returned pointer is 520 floats after
    // begin.
    EXPECT_EQ(end, simd::fftAlign32(c.begin + 513));
    EXPECT_EQ(c.written(), 513u);
    const double theta = 6.283185307179586 / 2048;
    EXPECT_EQ(c.begin[0], 0.0f);
    EXPECT_FALSE(std::signbit(c.begin[0]));
    EXPECT_EQ(c.begin[256], static_cast<float>(std::sin(256 * theta)));
    // From entry 257 on the value is the cosine of the complement: 512 - 257 = 255 steps. Exact
    // equality pins the formula as well as the angle, since the result must round to the same
    // float.
    EXPECT_EQ(c.begin[257], static_cast<float>(std::cos(255 * theta)));
    EXPECT_EQ(c.begin[512], 1.0f);
}

TEST(FftTables, OrderFiveRealTwiddlesInBothArrangements)
{
    const float* sine = simd::fftSineTable1024();
    // One step of the 32-point circle is 1024 / 32 = 32 entries of the sine table.
    const int st = 1024 / 32;
    // Half the cosine of bin k, read as the sine of the complement: for k = 2, entry (8 - 2) * 32
    // = 192 is sin(2 pi 6 / 32) = cos(2 pi 2 / 32).
    auto cosHalf = [&](int k) { return 0.5f * sine[(8 - k) * st]; };
    // The subtraction is done in double and rounded once to float; doing it in float could change
    // the last bit.
    auto sinTerm = [&](int k) { return static_cast<float>(0.5 - 0.5 * static_cast<double>(sine[k * st])); };
    // Bins are swapped within each pair, 2, 1, 4, 3. Levels 0, 1 and 3 keep four cosines and then
    // four sine terms; the other levels interleave the two.
    const std::vector<float> split = {cosHalf(2), cosHalf(1), cosHalf(4), cosHalf(3),
                                      sinTerm(2), sinTerm(1), sinTerm(4), sinTerm(3)};
    const std::vector<float> pairs = {cosHalf(2), sinTerm(2), cosHalf(1), sinTerm(1),
                                      cosHalf(4), sinTerm(4), cosHalf(3), sinTerm(3)};
    for (int level : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(level);
        Canvas c(64);
        float* end = simd::fftBuildForwardRealTwiddles(simd::fftLayout(level), 5, sine, 10, c.begin);
        EXPECT_EQ(end, c.begin + 16);
        EXPECT_EQ(c.written(), 16u);
        const std::vector<float> first(c.begin, c.begin + 8);
        EXPECT_EQ(first, level == 0 || level == 1 || level == 3 ? split : pairs);
        // Bin 8 = N/4 sits in the second group: cos 0.5 * 0 and 0.5 - 0.5 * 1, both +0.0.
        const int bin8 = level == 0 || level == 1 || level == 3 ? 8 + 2 : 8 + 4;
        // Bin 8 takes the third slot of its group, as bin 4 does in the first: floats 10 and 14
        // when split, 12 and 13 when interleaved. Comparing bits also rejects -0.0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(c.begin[bin8]), 0u);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(
                      c.begin[level == 0 || level == 1 || level == 3 ? bin8 + 4 : bin8 + 1]),
                  0u);
    }
}

TEST(FftTables, TwoLevelRealTablesAreTheSameInBothDirections)
{
    struct Case
    {
        int level, order;
    };
    // Each order is the first at its level to use the two-level form, which the check of order - 1
    // at the end of the loop confirms.
    for (const Case c : {Case{0, 19}, Case{2, 19}, Case{3, 18}, Case{4, 21}, Case{5, 19}}) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << ", order " << c.order);
        const simd::FftLayout& layout = simd::fftLayout(c.level);
        const std::size_t n = std::size_t{1} << c.order;
        Canvas sine(n / 4 + 1);
        simd::fftBuildSineTable(c.order, sine.begin);
        // At order 19, n / 4096 = 128, so the table has 1024 + 128 = 1152 entries of two floats,
        // or 9216 bytes.
        const std::size_t entries = 1024 + n / 4096;
        Canvas forward(2 * entries), inverse(2 * entries);
        float* end = simd::fftBuildForwardRealTwiddles(layout, c.order, sine.begin, c.order, forward.begin);
        simd::fftBuildInverseRealTwiddles(layout, c.order, sine.begin, c.order, inverse.begin);
        EXPECT_EQ(end, simd::fftAlign32(forward.begin + 2 * entries));
        EXPECT_EQ(forward.written(), 2 * entries);
        EXPECT_EQ(std::vector<float>(forward.begin, forward.begin + 2 * entries),
                  std::vector<float>(inverse.begin, inverse.begin + 2 * entries));
        EXPECT_EQ(simd::fftRealTwiddleBytes(layout, c.order), static_cast<std::int32_t>(8 * entries));
        // Coarse entry j: the angle 2 pi 1024 j / N.
        const double angle = 2 * std::numbers::pi * 1024 * 3 / static_cast<double>(n);
        // The coarse entries follow 1024 entries of two floats, so entry 3 has its cosine at 2048
        // + 2 * 3 and its negated sine right after it.
        EXPECT_NEAR(forward.begin[2048 + 6], std::cos(angle), 1e-7);
        EXPECT_NEAR(forward.begin[2048 + 7], -std::sin(angle), 1e-7);
        // The order before uses the ordinary form.
        EXPECT_EQ(simd::fftRealTwiddleBytes(layout, c.order - 1), static_cast<std::int32_t>(n));
    }
}

TEST(FftTables, PlainPermutationOfTheSmallestMediumOrder)
{
    // The -1 after the 17 entries must survive, and the 8 spare entries leave room for the aligned
    // end pointer.
    std::vector<std::int32_t> table(17 + 8, -1);
    std::int32_t* end = simd::fftBuildBitReverseTable(6, table.data());
    EXPECT_EQ(end, simd::fftAlign32(table.data() + 17));
    // Entry i is its 4-bit reversal doubled: i = 1 is 0001, reversed 1000 = 8, stored as 16.
    EXPECT_EQ(std::vector<std::int32_t>(table.begin(), table.begin() + 18),
              (std::vector<std::int32_t>{0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30, 0, -1}));
}

TEST(FftTables, PairListsOfBothTileSizes)
{
    struct Case
    {
        int m, pairs, selfEntries;
    };
    // For m = 12 there are 2^10 indices, 32 of which equal their own reversal. That leaves (1024 -
    // 32) / 2 = 496 pairs and, without index 0, 31 single entries.
    for (const Case c : {Case{12, 496, 31}, Case{10, 120, 15}, Case{2, 0, 0}}) {
        const int g = 1 << (c.m - 2);
        std::vector<std::int32_t> list(g + 1 + 8, -1);
        simd::fftBuildPairList(c.m, list.data());
        int i = 0;
        // The list is the pairs with the smaller index first, a 0, the single entries, and a
        // closing 0. Index 0 cannot be listed, since 0 ends a run.
        for (; list[i] > 0; i += 2)
            EXPECT_LT(list[i], list[i + 1]);
        EXPECT_EQ(i, 2 * c.pairs);
        EXPECT_EQ(list[i], 0);
        int self = 0;
        // The single entries must descend. The first one follows the separating 0, so it is
        // compared with 1 << 30 instead.
        for (++i; list[i] != 0; ++i, ++self)
            EXPECT_GT(list[i - 1] == 0 ? 1 << 30 : list[i - 1], list[i]);
        EXPECT_EQ(self, c.selfEntries);
        // For m = 12 this is 2 * 496 + 1 + 31 = 1024.
        EXPECT_EQ(i, g) << "the closing 0 is entry G";
        EXPECT_EQ(list[g + 1], -1);
    }
}

TEST(FftTables, TileMapIsTheReversedTileIndexTimesTheSide)
{
    std::vector<std::int32_t> table(256 + 1025 + 8, -1);
    std::int32_t* end = simd::fftBuildTileMap(20, 6, table.data());
    EXPECT_EQ(end, simd::fftAlign32(table.data() + 256 + 1025));
    EXPECT_EQ(table[0], 0);
    // There are 2^(20 - 12) = 256 tiles, so the index is reversed over 8 bits: 1 becomes 128,
    // times the side of 64 points.
    EXPECT_EQ(table[1], 128 * 64);
    EXPECT_EQ(table[2], 64 * 64);
    EXPECT_EQ(table[255], 255 * 64);
    EXPECT_EQ(table[256 + 1024], 0);
}

// cos and -sin of 2 pi j / g, as the kernels read them.
void expectTwiddle(const float* at, double j, double g)
{
    EXPECT_NEAR(at[0], std::cos(2 * std::numbers::pi * j / g), 1.5e-7);
}

TEST(FftTables, ComplexTwiddleSectionsFillTheTableForEveryPlan)
{
    for (int level : {0, 2, 3, 4, 5}) {
        const simd::FftLayout& layout = simd::fftLayout(level);
        for (int m = 4; m <= 18; ++m) {
            SCOPED_TRACE(::testing::Message() << "level " << level << ", m " << m);
            // The tables belong to a spec of order m + 1, and the sine period cannot be shorter
            // than that order's; up to order 10 the constant table serves.
            const int p = m + 1 > 10 ? m + 1 : 10;
            Canvas sine((std::size_t{1} << p) / 4 + 1);
            if (p > 10)
                simd::fftBuildSineTable(p, sine.begin);
            const float* table = p > 10 ? sine.begin : simd::fftSineTable1024();
            Canvas c(std::size_t{2} << m);
            float* end = simd::fftBuildComplexTwiddles(layout, m, table, p, c.begin);
            EXPECT_EQ(end, c.begin + (std::size_t{2} << m));
            // A section of radix r at a given span takes 2 * (r - 1) * span floats. The sum
            // telescopes from span 4 to 2^m, giving 2 * (2^m - 4); for m = 4 that is 24.
            ASSERT_EQ(c.written(), (std::size_t{2} << m) - 8);
            // Walk the sections as the passes read them and check every value against the angle.
            const float* w = c.begin;
            // The walk starts at bit 2 because the first pass has no section of its own.
            for (int off = 2; off < m;) {
                const int radix = simd::fftPassRadix(layout, m, off);
                const int lanes = simd::fftPassLanes(layout, off);
                const std::int64_t span = std::int64_t{1} << off;
                // A block covers as many consecutive positions as there are lanes. For each q from
                // 1 to radix - 1 it stores all cosines first, then all negated sines.
                for (std::int64_t b = 0; b < span / lanes; ++b) {
                    for (int q = 1; q < radix; ++q, w += 2 * lanes) {
                        for (int l = 0; l < lanes; ++l) {
                            const double angle =
                                2 * std::numbers::pi * q * (lanes * b + l) / double(radix * span);
                            ASSERT_NEAR(w[l], std::cos(angle), 1.5e-7);
                            ASSERT_NEAR(w[lanes + l], -std::sin(angle), 1.5e-7);
                            // At angle 0 a plain negation of the sine would give -0.0, which the
                            // tolerance checks above would accept.
                            ASSERT_FALSE(isNegativeZero(w[l]) || isNegativeZero(w[lanes + l]));
                        }
                    }
                }
                off += radix == 8 ? 3 : 2;
            }
            ASSERT_EQ(w, c.begin + (std::size_t{2} << m) - 8);
        }
    }
}

TEST(FftTables, PassPlansOfTheExamples)
{
    auto plan = [](int level, int m) {
        std::vector<int> radices;
        for (int off = 2; off < m;) {
            radices.push_back(simd::fftPassRadix(simd::fftLayout(level), m, off));
            off += radices.back() == 8 ? 3 : 2;
        }
        return radices;
    };
    // The bits must add up to m: 2 + 2 + 2 + 2 = 8 here, and 2 + 3 + 3 = 8 for the next plan.
    EXPECT_EQ(plan(0, 8), (std::vector<int>{4, 4, 4})); // spans 4, 16, 64
    EXPECT_EQ(plan(2, 8), (std::vector<int>{8, 8}));    // spans 4, 32
    EXPECT_EQ(plan(5, 7), (std::vector<int>{4, 8}));    // span 4 in blocks of 4, span 16 in blocks of 8
    EXPECT_EQ(simd::fftPassLanes(simd::fftLayout(5), 2), 4);
    EXPECT_EQ(simd::fftPassLanes(simd::fftLayout(5), 4), 8);
}

TEST(FftTables, ColumnTwiddlesOfTheSmallestLargeOrder)
{
    // k = 17 at levels 0 and 1: 16 rows of 8192 points, tiles of 32 columns, passes 4 and 4.
    const simd::FftLayout& layout = simd::fftLayout(0);
    const int order = 18;
    Canvas sine((std::size_t{1} << order) / 4 + 1);
    simd::fftBuildSineTable(order, sine.begin);
    FftRealSpec spec{};
    // The first 2 * 8192 floats hold the complex twiddles of a row. The split's 2^19 reserved
    // bytes, which are 2^17 floats, come after them.
    Canvas c(2 * 8192 + (std::size_t{1} << 17));
    float* end = simd::fftBuildColumnTwiddles(layout, &spec, 17, sine.begin, order, 0, c.begin);
    EXPECT_EQ(spec.complexTwiddles, c.begin);
    const float* table = c.begin + 2 * 8192;
    EXPECT_EQ(spec.columnTwiddles[0], table);
    EXPECT_EQ(spec.columnTwiddles[1], nullptr);
    EXPECT_EQ(end, table + (std::size_t{1} << 17));
    EXPECT_EQ(spec.workBytes, 8 << 13);
    // The first pass has 3 twiddles per column and the last 2 rows of 2, so 3 + 4 = 7, times 8192
    // columns.
    EXPECT_EQ(c.written(), 2 * 8192 + 2 * 57344u); // 7 complex values per column

    // First tile, first pass (radix 4, E = 1, G = 4A): block j = 0, q = 1, columns 0..3.
    const double a = 8192;
    for (int l = 0; l < 4; ++l)
        expectTwiddle(table + l, l, 4 * a);
    // First tile, last pass (radix 4, E = 4, G = 16A): rows i = 0, 1 only, q = 1 and 2; it starts
    // after the first pass's 8 blocks of 3 twiddles.
    const float* last = table + 8 * 3 * 8;
    // A row takes 8 blocks * 2 twiddles * 8 floats = 128 floats, and its angle index is q *
    // (column + row * A), here 1 + 8192.
    expectTwiddle(last + 8 * 2 * 8 + 1, 1 + a, 16 * a); // row 1, block 0, q 1, column 1
    expectTwiddle(last + 8 + 2, 2 * 2, 16 * a);         // row 0, block 0, q 2, column 2
    // The second tile starts after 8 * 3 * 8 + 2 * 8 * 2 * 8 = 448 floats, with column 32.
    expectTwiddle(table + 448, 32, 4 * a);
}

} // namespace
