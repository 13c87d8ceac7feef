/*
 * Checks the five spectrum-product kernels against a double-precision product, for identical bits
 * whatever the alignment or aliasing, and for their status codes. The kOps table describes the
 * kernels as flags, and run turns a row's op into a call through the dispatch table of the wanted
 * level, so most test bodies loop over rows. The same flags tell expectNearReference which layout
 * and which product to expect. Level tests take the level as parameter and are skipped where the
 * machine cannot run it; the last test calls the public functions, which take no level.
 */
#include "signal/fft/FftDispatch.h"
#include "signal/fft/FftReal.h"
#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using simd::testing::GuardedBuffer;

// The two layouts differ only at even lengths: packed keeps its two real entries at 0 and 1 with
// pairs from 2, ascending keeps them at 0 and len - 1 with pairs from 1. At odd lengths both have
// one real entry and then pairs.
enum class MultiplyOp { packedInPlace, packed, ascendingInPlace, ascending, conjAscendingInPlace };

struct OpInfo
{
    MultiplyOp op;
    const char* name;
    bool ascending;
    // When set, run ignores y, so the caller must load the second factor into dst first.
    bool inPlace;
    bool conj;
};

// The flags must agree with the kernel that run picks for the op, since the reference check reads
// only the flags.
constexpr OpInfo kOps[] = {
    {MultiplyOp::packedInPlace, "packed in place", false, true, false},
    {MultiplyOp::packed, "packed", false, false, false},
    {MultiplyOp::ascendingInPlace, "ascending in place", true, true, false},
    {MultiplyOp::ascending, "ascending", true, false, false},
    {MultiplyOp::conjAscendingInPlace, "conjugate ascending in place", true, true, true},
};

// Runs op at level: out-of-place ops compute dst = x * y, in-place ops y = x * y (y is dst).
std::int32_t run(int level, MultiplyOp op, const float* x, const float* y, float* dst, std::int32_t len)
{
    namespace d = simd::dispatch;
    switch (op) {
    case MultiplyOp::packedInPlace:
        return d::mulPackedSpectrumInPlace[level](x, dst, len);
    case MultiplyOp::packed:
        return d::mulPackedSpectrum[level](x, y, dst, len);
    case MultiplyOp::ascendingInPlace:
        return d::mulAscendingSpectrumInPlace[level](x, dst, len);
    case MultiplyOp::ascending:
        return d::mulAscendingSpectrum[level](x, y, dst, len);
    case MultiplyOp::conjAscendingInPlace:
        return d::mulConjAscendingSpectrumInPlace[level](x, dst, len);
    }
    // Reached only for a value outside the enum; 1 matches none of the statuses the tests expect,
    // so such a call fails.
    return 1;
}

// Checks got against the double-precision product of x and y (conj: x times conj(y)), each
// component within the rounding of two products and one sum.
void expectNearReference(const OpInfo& info, const std::vector<float>& x, const std::vector<float>& y,
                         const float* got, std::int32_t len)
{
    // The tolerance scales with the magnitudes of the products, not with the result, because
    // cancellation can leave a tiny result with a full-sized rounding error. With products 1 and
    // -1 the reference is 0 and the bound is still 2 * 2^-22. The 1e-30 keeps the bound above zero
    // when the scale is zero.
    auto near = [](double ref, double scale, float value, std::int32_t index) {
        EXPECT_LE(std::fabs(value - ref), std::ldexp(scale, -22) + 1e-30) << "entry " << index;
    };
    near(double(x[0]) * y[0], std::fabs(double(x[0]) * y[0]), got[0], 0);
    const bool even = len % 2 == 0;
    std::int32_t first = 1;
    // An even length has a second real entry. For len 4 it is entry 3 in ascending order, leaving
    // the pair at 1 and 2, and entry 1 in packed order, leaving the pair at 2 and 3.
    if (even) {
        const std::int32_t r = info.ascending ? len - 1 : 1;
        near(double(x[r]) * y[r], std::fabs(double(x[r]) * y[r]), got[r], r);
        if (!info.ascending)
            first = 2;
    }
    // The division drops the trailing real of the even ascending layout: len 4 gives (4 - 1) / 2 =
    // 1 pair. Length 1 gives none.
    const std::int32_t pairs = (len - first) / 2;
    for (std::int32_t k = 0; k < pairs; ++k) {
        const std::int32_t i = first + 2 * k;
        const double xr = x[i], xi = x[i + 1], yr = y[i], yi = y[i + 1];
        // The conjugated factor is y, which for the in-place kernel is the old content of dst;
        // swapping the factors would flip the sign of im.
        const double re = info.conj ? xr * yr + xi * yi : xr * yr - xi * yi;
        const double im = info.conj ? xi * yr - xr * yi : xi * yr + xr * yi;
        near(re, std::fabs(xr * yr) + std::fabs(xi * yi), got[i], i);
        near(im, std::fabs(xi * yr) + std::fabs(xr * yi), got[i + 1], i + 1);
    }
}

std::vector<float> randomSpectrum(std::int32_t len, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    std::vector<float> v(len);
    for (float& f : v)
        f = dist(gen);
    return v;
}

// Comparing integers instead of floats tells -0 from +0 and lets equal NaN patterns match.
std::vector<std::uint32_t> bits(const float* p, std::int32_t len)
{
    std::vector<std::uint32_t> out(len);
    std::memcpy(out.data(), p, 4 * static_cast<std::size_t>(len));
    return out;
}

class SpectrumMultiplyLevels : public ::testing::TestWithParam<int>
{
};

// Lengths around the 4-pair steps of the paired kernels, odd lengths, and the engine's 8192.
constexpr std::int32_t kLengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,    10,
                                     11, 13, 14, 17, 18, 19, 64, 65, 8192, 8195};
// Float offsets of (x, y, dst) from a 64-byte boundary: every 16-byte alignment of each array.
constexpr int kArrayOffsets[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                    {2, 2, 2}, {3, 1, 2}, {2, 0, 3}};

TEST_P(SpectrumMultiplyLevels, MatchesTheDoubleReferenceAtEveryLengthAndAlignment)
{
    const int level = GetParam();
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(level);
    for (const OpInfo& info : kOps) {
        for (std::int32_t len : kLengths) {
            // Drawn once per length and shared by the offsets, so that their results can be
            // compared bit for bit.
            const std::vector<float> x = randomSpectrum(len, 1 + len), y = randomSpectrum(len, 1000 + len);
            // Filled by the first offset row, where all three arrays have offset 0; later rows
            // must reproduce it.
            std::vector<std::uint32_t> firstBits;
            for (const auto& off : kArrayOffsets) {
                SCOPED_TRACE(::testing::Message() << info.name << ", len " << len << ", offsets " << off[0]
                                                  << "," << off[1] << "," << off[2]);
                const std::size_t bytes = 4 * static_cast<std::size_t>(len);
                // The table counts floats while the buffers take bytes, hence the factor 4.
                GuardedBuffer bx(bytes, 4 * off[0]), by(bytes, 4 * off[1]), bd(bytes, 4 * off[2]);
                std::memcpy(bx.data(), x.data(), bytes);
                std::memcpy(by.data(), y.data(), bytes);
                std::memcpy(bd.data(), y.data(), bytes); // the in-place operations multiply into it
                ASSERT_EQ(run(level, info.op, bx.as<float>(), by.as<float>(), bd.as<float>(), len), 0);
                expectNearReference(info, x, y, bd.as<float>(), len);
                EXPECT_TRUE(bd.guardsIntact());
                EXPECT_EQ(bits(bx.as<float>(), len), bits(x.data(), len)); // sources untouched
                EXPECT_EQ(bits(by.as<float>(), len), bits(y.data(), len));
                if (firstBits.empty()) {
                    firstBits = bits(bd.as<float>(), len);
                } else {
                    EXPECT_EQ(bits(bd.as<float>(), len), firstBits) << "alignment changed the bits";
                }
            }
        }
    }
}

TEST_P(SpectrumMultiplyLevels, AliasedOperandsGiveTheSameBits)
{
    const int level = GetParam();
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(level);
    for (const OpInfo& info : kOps) {
        for (std::int32_t len : {1, 2, 3, 4, 9, 14, 15, 8192}) {
            SCOPED_TRACE(::testing::Message() << info.name << ", len " << len);
            const std::vector<float> x = randomSpectrum(len, 7 + len), y = randomSpectrum(len, 70 + len);
            // Starting from y serves both kinds of kernel: in-place ones need it as second factor,
            // the others overwrite it.
            std::vector<float> separate = y;
            ASSERT_EQ(run(level, info.op, x.data(), y.data(), separate.data(), len), 0);
            if (info.inPlace) {
                // src equal to srcDst: the product of the spectrum with itself.
                std::vector<float> self = x, expected = x;
                // A separate source with the same values, so the expected product is computed
                // without overlap.
                std::vector<float> copy = x;
                ASSERT_EQ(run(level, info.op, copy.data(), nullptr, expected.data(), len), 0);
                ASSERT_EQ(run(level, info.op, self.data(), nullptr, self.data(), len), 0);
                EXPECT_EQ(bits(self.data(), len), bits(expected.data(), len));
            } else {
                // Each operand in turn doubles as the destination, and both results must match the
                // run with three distinct arrays.
                std::vector<float> intoA = x, intoB = y;
                ASSERT_EQ(run(level, info.op, intoA.data(), y.data(), intoA.data(), len), 0);
                ASSERT_EQ(run(level, info.op, x.data(), intoB.data(), intoB.data(), len), 0);
                EXPECT_EQ(bits(intoA.data(), len), bits(separate.data(), len)) << "dst == a";
                EXPECT_EQ(bits(intoB.data(), len), bits(separate.data(), len)) << "dst == b";
            }
        }
    }
}

TEST_P(SpectrumMultiplyLevels, ConjugateOfItselfGivesSquaredMagnitudes)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(GetParam());
    std::vector<float> v = {3.0f, 1.0f, 2.0f, -4.0f, 0.5f, 5.0f};
    ASSERT_EQ(simd::dispatch::mulConjAscendingSpectrumInPlace[GetParam()](v.data(), v.data(), 6), 0);
    // Read as real 3, pairs (1, 2) and (-4, 0.5), real 5: the squares are 9, 1 + 4 = 5, 16 + 0.25
    // = 16.25 and 25. All are exact in float, so plain equality works.
    const std::vector<float> expected = {9.0f, 5.0f, 0.0f, 16.25f, 0.0f, 25.0f};
    EXPECT_EQ(v, expected);
    // Equality accepts -0 as 0, so the sign is tested apart: 2 * 1 - 1 * 2 must come out as +0.
    EXPECT_FALSE(std::signbit(v[2]));
    EXPECT_FALSE(std::signbit(v[4]));
}

TEST_P(SpectrumMultiplyLevels, RefusesNullPointersBeforeLengthsAndWritesNothing)
{
    const int level = GetParam();
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(level);
    float a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4}, d[4] = {9, 9, 9, 9};
    for (const OpInfo& info : kOps) {
        SCOPED_TRACE(info.name);
        // Pointer and length are both bad here; getting -8 rather than -6 shows that the pointer
        // is tested first.
        EXPECT_EQ(run(level, info.op, nullptr, b, d, 0), -8);
        EXPECT_EQ(run(level, info.op, a, b, nullptr, -1), -8);
        // In-place kernels never receive y from run, so a null there would go unnoticed.
        if (!info.inPlace) {
            EXPECT_EQ(run(level, info.op, a, nullptr, d, 4), -8);
        }
        // A zero length is refused like a negative one, not accepted as an empty job.
        EXPECT_EQ(run(level, info.op, a, b, d, 0), -6);
        EXPECT_EQ(run(level, info.op, a, b, d, -5), -6);
        // d is not refilled between rows, so a write by an earlier operation would still show.
        EXPECT_EQ(d[0], 9.0f);
        EXPECT_EQ(d[3], 9.0f);
    }
}

// Range excludes its end, so the levels run from 0 to levelCount - 1.
INSTANTIATE_TEST_SUITE_P(EveryLevel, SpectrumMultiplyLevels, ::testing::Range(0, simd::levelCount));

TEST(SpectrumMultiply, PublicEntriesReachTheBodies)
{
    float a[4] = {2, 3, 1, 1}, b[4] = {5, 7, 2, 3}, d[4];
    ASSERT_EQ(simdMulPackedSpectrum(a, b, d, 4), 0);
    EXPECT_EQ(d[0], 10.0f);
    EXPECT_EQ(d[1], 21.0f);
    EXPECT_EQ(d[2], -1.0f); // (1 + i)(2 + 3i) = -1 + 5i
    EXPECT_EQ(d[3], 5.0f);
    ASSERT_EQ(simdMulAscendingSpectrum(a, b, d, 4), 0); // reals at 0 and 3, pair (3, 1)(7, 2)
    EXPECT_EQ(d[0], 10.0f);
    // (3 + i)(7 + 2i) = 19 + 13i.
    EXPECT_EQ(d[1], 19.0f);
    EXPECT_EQ(d[2], 13.0f);
    EXPECT_EQ(d[3], 3.0f);
    float s[4] = {5, 7, 2, 3};
    // These three calls check only the status, and s carries each product into the next.
    EXPECT_EQ(simdMulPackedSpectrumInPlace(a, s, 4), 0);
    EXPECT_EQ(simdMulAscendingSpectrumInPlace(a, s, 4), 0);
    EXPECT_EQ(simdMulConjAscendingSpectrumInPlace(a, s, 4), 0);
}

} // namespace
