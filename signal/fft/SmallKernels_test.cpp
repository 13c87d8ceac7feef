/*
 * Checks the tables of small FFT kernels against hand-worked vectors, double-precision sums of the
 * DFT definition, and each other across processor levels. The helpers flatten a block of kernel
 * pointers into a list of slots, pick the levels worth testing on this machine, and run one kernel
 * on a vector. The tests then compare results by value, within a tolerance, or by bit pattern,
 * depending on what the kernels promise. Level 0 serves as the reference for the bit comparisons,
 * so its own correctness rests on the exact and reference tests.
 */
#include "signal/fft/SmallKernels.h"

#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using simd::FftSmallKernelBlock;
using simd::testing::fftRandomInput;
using simd::testing::GuardedBuffer;

// cos(pi/4) as the nearest float, the same value as entry 8 of the twiddle table. It is compared
// with ==, so a neighbouring float would fail.
constexpr float kHalfRoot2 = 0.70710677f;

// One kernel of a block with the number of floats it reads and writes.
struct Slot
{
    // Either "real" or "complex"; EveryLevelGivesTheLevelZeroBits branches on this text as well as
    // printing it.
    const char* name;
    // A real kernel of n points counts n floats, a complex one of M points 2 * M, since each point
    // is a real and imaginary pair.
    std::size_t floats;
    simd::FftKernel* plain;
    simd::FftScaledKernel* scaled;
};

// Lists the real kernels first and then the complex ones, each by rising size. Callers that pair
// two lists by index rely on this order.
std::vector<Slot> slotsOf(const FftSmallKernelBlock& b)
{
    std::vector<Slot> slots;
    // Orders 0 to 5 give 1 to 32 floats. There is no null check, so a block must fill all six real
    // entries.
    for (int i = 0; i < 6; ++i)
        slots.push_back({"real", std::size_t{1} << i, b.real[i], b.realScaled[i]});
    // Entry i transforms 2^i points held in 2^(i+1) floats, so i = 6 means 64 points and 128
    // floats. A null entry marks a size the block does not offer and is left out.
    for (int i = 0; i < 7; ++i) {
        if (b.complex[i])
            slots.push_back({"complex", std::size_t{2} << i, b.complex[i], b.complexScaled[i]});
    }
    return slots;
}

// The blocks of the levels this machine runs that hold kernels of their own (the others repeat
// the level-0 pointers).
std::vector<int> kernelLevels()
{
    std::vector<int> levels;
    // Level 0 equals itself in the memcmp, so it needs its own condition to be listed. The
    // comparison covers the pointers in the forward block, and its outcome selects the level for
    // both directions.
    for (int level = 0; level < simd::levelCount; ++level) {
        const bool own =
            level == 0 || std::memcmp(&simd::fftSmallForwardKernels[level], &simd::fftSmallForwardKernels[0],
                                      sizeof(FftSmallKernelBlock));
        // A level the processor cannot run must not reach the tests, because they call its kernels
        // directly.
        if (own && simd::testing::machineRuns(level))
            levels.push_back(level);
    }
    return levels;
}

// Runs a kernel out of place. The output has the size of the input because a kernel writes as many
// floats as it reads, so the vector must have exactly the slot's length.
std::vector<float> run(simd::FftKernel* k, const std::vector<float>& in)
{
    std::vector<float> out(in.size());
    k(in.data(), out.data());
    return out;
}

// Double-precision reference of a real forward into the paired layout.
std::vector<double> realForwardReference(const std::vector<float>& x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n);
    // Bins above n / 2 are conjugates of those below for real input, so n / 2 + 1 bins describe
    // the whole spectrum in n floats.
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum;
        for (std::size_t i = 0; i < n; ++i)
            sum += double(x[i]) * std::polar(1.0, -2 * std::numbers::pi * double(i * k) / double(n));
        if (k == 0) {
            // The imaginary parts of bins 0 and n / 2 are zero for real input, which frees entry 1
            // for the real part of bin n / 2. With n = 4 the layout is Re0, Re2, Re1, Im1. For n =
            // 1 both bins coincide and this first branch wins, so entry 1 is never touched.
            out[0] = sum.real();
        } else if (k == n / 2) {
            out[1] = sum.real();
        } else {
            out[2 * k] = sum.real();
            out[2 * k + 1] = sum.imag();
        }
    }
    return out;
}

// Sums the DFT definition over interleaved pairs without any 1/M factor; sign is -1 for the
// forward direction and +1 for the inverse.
std::vector<double> complexReference(const std::vector<float>& z, int sign)
{
    const std::size_t m = z.size() / 2;
    std::vector<double> out(2 * m);
    for (std::size_t k = 0; k < m; ++k) {
        std::complex<double> sum;
        for (std::size_t i = 0; i < m; ++i) {
            // Reducing i * k modulo m keeps the angle within one turn, where it loses less
            // precision: for m = 64 and i = k = 63, 3969 becomes 1.
            sum += std::complex<double>(z[2 * i], z[2 * i + 1]) *
                   std::polar(1.0, sign * 2 * std::numbers::pi * double(i * k % m) / double(m));
        }
        out[2 * k] = sum.real();
        out[2 * k + 1] = sum.imag();
    }
    return out;
}

// Equal bit patterns, or both NaN (whose payload and sign the levels need not agree on).
bool sameBitsOrBothNaN(float a, float b)
{
    // Comparing the words tells -0 from +0, which == would treat as equal. A NaN is the one value
    // that differs from itself, so the second half accepts two NaNs whatever their bits.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (a != a && b != b);
}

void expectSameBits(const std::vector<float>& got, const std::vector<float>& want)
{
    // ASSERT leaves this helper on a size mismatch, so the loop cannot index past the shorter
    // vector.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(sameBitsOrBothNaN(got[i], want[i]))
            << "index " << i << ": " << std::bit_cast<std::uint32_t>(got[i]) << " against "
            << std::bit_cast<std::uint32_t>(want[i]);
    }
}

std::vector<float> runScaled(simd::FftScaledKernel* k, const std::vector<float>& in, float scale)
{
    std::vector<float> out(in.size());
    k(in.data(), out.data(), scale);
    return out;
}

// Root of the summed squared error over the summed squared reference, so the result does not
// depend on the magnitude of the data. The reference must not be all zeros: 0 / 0 is NaN, and an
// EXPECT_LT on it fails.
double relativeRms(const std::vector<float>& got, const std::vector<double>& want)
{
    double err = 0, norm = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        err += (got[i] - want[i]) * (got[i] - want[i]);
        norm += want[i] * want[i];
    }
    return std::sqrt(err / norm);
}

void expectNear(const std::vector<float>& got, const std::vector<double>& want, double tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "index " << i;
}

const FftSmallKernelBlock& forward0()
{
    return simd::fftSmallForwardKernels[0];
}
const FftSmallKernelBlock& inverse0()
{
    return simd::fftSmallInverseKernels[0];
}

TEST(SmallKernels, ExactVectorsOfOrdersZeroToThree)
{
    EXPECT_EQ(run(forward0().real[0], {3.5f}), (std::vector<float>{3.5f}));
    // Two points give sum and difference, 3 + 5 = 8 and 3 - 5 = -2. Both bins are real, so forward
    // and inverse agree.
    EXPECT_EQ(run(forward0().real[1], {3, 5}), (std::vector<float>{8, -2}));
    EXPECT_EQ(run(inverse0().real[1], {3, 5}), (std::vector<float>{8, -2}));

    struct Case
    {
        std::vector<float> in, forward, inverse;
    };
    // The forward column reads the input as samples, the inverse column reads the same floats as a
    // packed spectrum. In the third row, for instance, the 1 is the real part of bin 1, which
    // inverts to 2 cos(pi i / 2) = 2, 0, -2, 0.
    const Case units[] = {
        {{1, 0, 0, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}},
        {{0, 1, 0, 0}, {1, -1, 0, -1}, {1, -1, 1, -1}},
        {{0, 0, 1, 0}, {1, 1, -1, 0}, {2, 0, -2, 0}},
        {{0, 0, 0, 1}, {1, -1, 0, 1}, {0, -2, 0, 2}},
    };
    for (const Case& c : units) {
        EXPECT_EQ(run(forward0().real[2], c.in), c.forward);
        EXPECT_EQ(run(inverse0().real[2], c.in), c.inverse);
    }
    // An impulse at sample 1 puts e^(-2 pi i k / 8) in bin k: bins 0 and 4 give 1 and -1, then
    // bins 1, 2 and 3 follow as pairs.
    EXPECT_EQ(run(forward0().real[3], {0, 1, 0, 0, 0, 0, 0, 0}),
              (std::vector<float>{1, -1, kHalfRoot2, -kHalfRoot2, 0, -1, -kHalfRoot2, -kHalfRoot2}));
}

TEST(SmallKernels, ImpulseConstantAndAlternatingBlocks)
{
    for (int order = 0; order <= 5; ++order) {
        SCOPED_TRACE(order);
        const std::size_t n = std::size_t{1} << order;
        std::vector<float> impulse(n, 0.0f), ones(n, 1.0f), alternating(n);
        impulse[0] = 1.0f;
        for (std::size_t i = 0; i < n; ++i)
            alternating[i] = i % 2 ? -1.0f : 1.0f;

        const std::vector<float> fromImpulse = run(forward0().real[order], impulse);
        // Each bin of the impulse is 1 + 0i. Entries 0 and 1 are both real parts and so hold 1;
        // from entry 2 on, even entries are real parts and odd ones imaginary, giving 1, 1, 1, 0
        // for n = 4.
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(fromImpulse[i], i < 2 || i % 2 == 0 ? 1.0f : 0.0f) << i;
        const std::vector<float> fromOnes = run(forward0().real[order], ones);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(fromOnes[i], i == 0 ? float(n) : 0.0f) << i;
        // The alternating signal lies wholly in bin n / 2, stored in entry 1. A single point has
        // no such entry, so order 0 is left out.
        if (n >= 2) {
            const std::vector<float> fromAlternating = run(forward0().real[order], alternating);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(fromAlternating[i], i == 1 ? float(n) : 0.0f) << i;
        }
    }
}

TEST(SmallKernels, RealKernelsMatchTheReferenceAndInvertToNTimesTheInput)
{
    for (int order = 2; order <= 5; ++order) {
        SCOPED_TRACE(order);
        const std::size_t n = std::size_t{1} << order;
        const std::vector<float> x = fftRandomInput(n, 10 + order);
        const std::vector<float> spectrum = run(forward0().real[order], x);
        // The allowed error grows with n because each output sums n inputs.
        expectNear(spectrum, realForwardReference(x), 4e-6 * n);
        // Neither direction divides by n, so the round trip returns n times the input, and the
        // tolerance is widened by n to match.
        const std::vector<float> back = run(inverse0().real[order], spectrum);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(back[i], n * x[i], 1e-5 * n) << i;
    }
}

TEST(SmallKernels, OneInnerBinInvertsToACosineOrASine)
{
    constexpr std::size_t n = 16;
    // Bins 0 and n / 2 are skipped: they have no imaginary entry and no conjugate partner, so they
    // would not give the factor 2 expected below.
    for (std::size_t k = 1; k < n / 2; ++k) {
        std::vector<float> re(n, 0.0f), im(n, 0.0f);
        re[2 * k] = 1.0f;
        im[2 * k + 1] = 1.0f;
        const std::vector<float> c = run(inverse0().real[4], re), s = run(inverse0().real[4], im);
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = 2 * std::numbers::pi * double(k * i) / n;
            // A stored bin k stands for itself and its conjugate at n - k. Their sum is 2 cos for
            // a real 1, and -2 sin for an imaginary 1 because i times 2i sin is -2 sin.
            EXPECT_NEAR(c[i], 2 * std::cos(angle), 1e-6) << k << "," << i;
            EXPECT_NEAR(s[i], -2 * std::sin(angle), 1e-6) << k << "," << i;
        }
    }
}

TEST(SmallKernels, ComplexKernelsMatchTheReferenceInBothDirections)
{
    for (int level : kernelLevels()) {
        const FftSmallKernelBlock& forward = simd::fftSmallForwardKernels[level];
        const FftSmallKernelBlock& inverse = simd::fftSmallInverseKernels[level];
        // Stops at the first null entry, so the sizes a level offers are taken to run without gaps
        // from one point upward.
        for (int log = 0; log <= 6 && forward.complex[log]; ++log) {
            SCOPED_TRACE(::testing::Message() << "level " << level << ", " << (1 << log) << " points");
            const std::size_t m = std::size_t{1} << log;
            const std::vector<float> z = fftRandomInput(2 * m, 20 + log);
            expectNear(run(forward.complex[log], z), complexReference(z, -1), 4e-6 * m);
            expectNear(run(inverse.complex[log], z), complexReference(z, +1), 4e-6 * m);
            // A tighter bound than the per-element one: the overall error may grow with the number
            // of radix-2 stages, log, not with m. The max keeps the bound above zero for one
            // point, where an exact result would otherwise fail the strict comparison.
            EXPECT_LT(relativeRms(run(forward.complex[log], z), complexReference(z, -1)),
                      3 * FLT_EPSILON * std::max(log, 1));
            EXPECT_LT(relativeRms(run(inverse.complex[log], z), complexReference(z, +1)),
                      3 * FLT_EPSILON * std::max(log, 1));

            // Impulse at point 1: e^(-+2 pi i k / M) at point k, the factors themselves for k < 4.
            if (m < 2)
                continue;
            std::vector<float> impulse(2 * m, 0.0f);
            // Index 2 is the real part of point 1 in the interleaved layout.
            impulse[2] = 1.0f;
            const std::vector<float> f = run(forward.complex[log], impulse);
            const std::vector<float> b = run(inverse.complex[log], impulse);
            for (std::size_t k = 0; k < std::min<std::size_t>(m, 4); ++k) {
                // The floats nearest to the exact values (the double ones of cos and sin of a
                // quarter or half turn are off zero by a rounding).
                const double angle = 2 * std::numbers::pi * double(k) / double(m);
                const float c = std::abs(std::cos(angle)) < 1e-12 ? 0.0f : float(std::cos(angle));
                const float s = std::abs(std::sin(angle)) < 1e-12 ? 0.0f : float(std::sin(angle));
                EXPECT_EQ(f[2 * k], c) << k;
                // Where s is zero this compares with -0, which EXPECT_EQ accepts as equal to +0.
                EXPECT_EQ(f[2 * k + 1], -s) << k;
                EXPECT_EQ(b[2 * k], c) << k;
                EXPECT_EQ(b[2 * k + 1], s) << k;
            }
            // Scaled by 1/M, the inverse undoes the forward.
            std::vector<float> back(2 * m);
            // The vector returned by run lives until the end of this statement, so its data
            // pointer stays valid throughout the call.
            inverse.complexScaled[log](run(forward.complex[log], z).data(), back.data(), 1.0f / float(m));
            // One point never gets here, which matters because log = 0 would leave a tolerance of
            // zero.
            for (std::size_t i = 0; i < 2 * m; ++i)
                EXPECT_NEAR(back[i], z[i], 2e-6 * log) << i;
        }
    }
}

// Every slot of every level: in place equals out of place, any alignment gives the bits of any
// other (offsets in bytes from a 64-byte boundary: 0 and 0 take the whole-vector path of the
// level-5 kernels), scale 1 equals unscaled bit for bit, the scale is applied once, and nothing
// outside the kernel's floats is written.
TEST(SmallKernels, EverySlotIsInPlaceSafeAlignmentBlindAndScalesOnce)
{
    struct Offsets
    {
        // Multiples of 4, so that each float stays naturally aligned while the vectors may not be.
        std::size_t src, dst;
    };
    constexpr Offsets kOffsets[] = {{0, 0}, {4, 12}, {8, 8}, {16, 0}, {0, 48}, {28, 4}};
    for (int level : kernelLevels()) {
        for (const FftSmallKernelBlock* block :
             {&simd::fftSmallForwardKernels[level], &simd::fftSmallInverseKernels[level]}) {
            for (const Slot& slot : slotsOf(*block)) {
                SCOPED_TRACE(::testing::Message()
                             << "level " << level << ", " << slot.name << " " << slot.floats);
                const std::vector<float> x = fftRandomInput(slot.floats, unsigned(slot.floats));
                const std::vector<float> reference = run(slot.plain, x);
                const std::size_t bytes = 4 * x.size();

                EXPECT_EQ(runScaled(slot.scaled, x, 1.0f), reference);
                // Halving is exact wherever in the kernel it happens, so the result must be
                // exactly half the plain one. A scale applied twice would show up as a quarter.
                const std::vector<float> half = runScaled(slot.scaled, x, 0.5f); // exact: a power of two
                for (std::size_t i = 0; i < x.size(); ++i)
                    EXPECT_EQ(half[i], reference[i] * 0.5f) << i;
                // Multiplying by 3 may round, so no product of the plain result is expected here.
                // The kernel's own out-of-place output becomes the reference for the other
                // placements.
                const std::vector<float> scaledReference = runScaled(slot.scaled, x, 3.0f);

                for (const Offsets& o : kOffsets) {
                    SCOPED_TRACE(::testing::Message() << "offsets " << o.src << ", " << o.dst);
                    GuardedBuffer src(bytes, o.src), dst(bytes, o.dst);
                    std::memcpy(src.data(), x.data(), bytes);
                    slot.plain(src.as<float>(), dst.as<float>());
                    EXPECT_EQ(std::memcmp(dst.data(), reference.data(), bytes), 0);
                    // The out-of-place call must leave its source untouched; the scaled call below
                    // also reads that source again.
                    EXPECT_EQ(std::memcmp(src.data(), x.data(), bytes), 0);
                    slot.scaled(src.as<float>(), dst.as<float>(), 3.0f);
                    EXPECT_EQ(std::memcmp(dst.data(), scaledReference.data(), bytes), 0);

                    slot.plain(src.as<float>(), src.as<float>());
                    EXPECT_EQ(std::memcmp(src.data(), reference.data(), bytes), 0);
                    // The in-place call replaced the input with its result, so the input has to be
                    // restored before the scaled kernel runs in place.
                    std::memcpy(src.data(), x.data(), bytes);
                    slot.scaled(src.as<float>(), src.as<float>(), 3.0f);
                    EXPECT_EQ(std::memcmp(src.data(), scaledReference.data(), bytes), 0);
                    // Checked after all four calls, so a stray write by either kernel, in place or
                    // not, is caught.
                    EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact());
                }
            }
        }
    }
}

// Inputs for the bit comparisons: random values of several magnitudes with signed zeros,
// infinities, subnormals and the largest floats among them.
std::vector<float> mixedFloats(std::size_t n, unsigned seed)
{
    constexpr float kSpecial[] = {0.0f,
                                  -0.0f,
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::denorm_min(),
                                  -1e-40f,
                                  std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::max()};
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    // Draws 0 to 7 pick a special value and 8 to 15 a random one, so about half of the floats are
    // special.
    std::uniform_int_distribution<int> exponent(-30, 30), pick(0, 15);
    std::vector<float> v(n);
    for (float& f : v) {
        const int p = pick(gen);
        f = p < 8 ? kSpecial[p] : std::ldexp(mantissa(gen), exponent(gen));
    }
    return v;
}

// Zeros of either sign, among a few ones when withOnes: the signs of zero results show where a
// level multiplies by a factor of 1 that the other leaves out.
std::vector<float> signedZeros(std::size_t n, unsigned seed, bool withOnes)
{
    constexpr float kValues[] = {0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 1.0f, -0.5f};
    std::mt19937 gen(seed);
    // The last two table entries are the nonzero ones. Limiting the draw to 5 leaves zeros alone,
    // while a draw up to 7 gives a nonzero value about one time in four.
    std::uniform_int_distribution<int> pick(0, withOnes ? 7 : 5);
    std::vector<float> v(n);
    for (float& f : v)
        f = kValues[pick(gen)];
    return v;
}

// Each level's blocks give the level-0/1 bits. Real kernels, and every kernel of level 3: on any
// input that is not a NaN, scaled or not. Complex kernels of level 5: unscaled on finite inputs,
// zeros of either sign included; scaled where both levels scale at the same point (the scaled 16-
// and 32-point kernels of level 5 do not: ScaledComplexKernelsOfLevel5ScaleWhereTheySay).
TEST(SmallKernels, EveryLevelGivesTheLevelZeroBits)
{
    for (int level : kernelLevels()) {
        for (bool forward : {true, false}) {
            const auto& mine =
                forward ? simd::fftSmallForwardKernels[level] : simd::fftSmallInverseKernels[level];
            const auto reference = slotsOf(forward ? forward0() : inverse0());
            const auto slots = slotsOf(mine);
            // Slots are paired by index, which holds while this level offers at least the sizes of
            // level 0, in the same order.
            for (std::size_t i = 0; i < reference.size(); ++i) {
                const Slot& slot = slots[i];
                const bool real = std::string(slot.name) == "real";
                SCOPED_TRACE(::testing::Message()
                             << "level " << level << (forward ? " forward " : " inverse ") << slot.name << " "
                             << slot.floats);
                for (unsigned trial = 0; trial < 64; ++trial) {
                    // Trials 0 to 3 use ordinary values, 4 to 7 the mixed extremes, and the
                    // remaining 56 signed zeros, with nonzero values on even trials. The trial
                    // number is also the seed, so a failure can be repeated.
                    std::vector<float> x = trial < 4   ? fftRandomInput(slot.floats, trial)
                                           : trial < 8 ? mixedFloats(slot.floats, trial)
                                                       : signedZeros(slot.floats, trial, trial % 2 == 0);
                    // Infinities become zeros here, but the largest floats are finite and stay, so
                    // sums can still overflow.
                    if (!real && level == 5) {
                        for (float& f : x) {
                            if (!std::isfinite(f))
                                f = 0.0f;
                        }
                    }
                    expectSameBits(run(slot.plain, x), run(reference[i].plain, x));
                    // 32 floats are 16 complex points, so the scaled comparison is left out from
                    // that size up; the plain one above has already run.
                    if (!real && level == 5 && slot.floats >= 32)
                        continue;
                    // 1/16 is a power of two, while 0.3 and 7 make the products round and so
                    // reveal a scale applied at a different point.
                    for (float scale : {0.3f, 1.0f / 16, 7.0f})
                        expectSameBits(runScaled(slot.scaled, x, scale),
                                       runScaled(reference[i].scaled, x, scale));
                }
            }
        }
    }
}

// The scaled complex kernels of level 5: 16 points multiply each output, 32 and 64 points each
// input, so a scale that is not a power of two gives exactly those products.
TEST(SmallKernels, ScaledComplexKernelsOfLevel5ScaleWhereTheySay)
{
    // The level 5 blocks are indexed directly below instead of through kernelLevels, so the
    // machine check has to come first.
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(5);
    for (const FftSmallKernelBlock* block :
         {&simd::fftSmallForwardKernels[5], &simd::fftSmallInverseKernels[5]}) {
        for (int log : {4, 5, 6}) {
            SCOPED_TRACE(1 << log);
            const std::size_t m = std::size_t{1} << log;
            // None of these is a power of two, so scaling before and after the transform generally
            // round differently and the exact comparison can tell them apart.
            for (float scale : {0.3f, 1.0f / 3, 1e-20f}) {
                const std::vector<float> z = fftRandomInput(2 * m, unsigned(log));
                std::vector<float> want;
                // The expected values come from the plain kernel of the same block, with the
                // multiplication done outside it on the side where the scaled kernel does it.
                if (log == 4) {
                    want = run(block->complex[log], z);
                    for (float& f : want)
                        f *= scale;
                } else {
                    std::vector<float> scaledInput = z;
                    for (float& f : scaledInput)
                        f *= scale;
                    want = run(block->complex[log], scaledInput);
                }
                EXPECT_EQ(runScaled(block->complexScaled[log], z, scale), want) << scale;
            }
        }
    }
}

// A one-point transform is a plain copy, so even the payload of a NaN and the sign of a zero must
// survive. The checks compare words because a NaN never equals itself and -0 equals +0.
TEST(SmallKernels, CopiesMoveTheWordsUnchanged)
{
    const float nan = std::bit_cast<float>(0x7FC01234u);
    float out[2] = {};
    forward0().real[0](&nan, out);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[0]), 0x7FC01234u);
    const float pair[2] = {-0.0f, nan};
    // One complex point is two floats, so this call fills both elements of out, replacing the NaN
    // left in the first by the real kernel.
    inverse0().complex[0](pair, out);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[0]), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[1]), 0x7FC01234u);
}

} // namespace
