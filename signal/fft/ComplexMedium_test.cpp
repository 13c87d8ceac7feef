/*
 * Runs each level's complex FFT routines against a reference, against exact spectra and against
 * each other. The parameter of the suite is a level, which bodyOf turns into a row of function
 * pointers with the range of sizes that row is tested on. Each test builds the twiddle and
 * permutation tables for one size and level, then runs both directions through those pointers.
 * Complex data is interleaved, so n points take 2n floats. The last test stands outside the suite,
 * because it compares levels with one another instead of testing one.
 */
#include "signal/fft/ComplexMedium.h"

#include "signal/fft/BitReverse.h"
#include "signal/fft/FftLayout.h"
#include "signal/fft/FftReal.h"
#include "signal/fft/FftTables.h"
#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace {

using simd::testing::fftComplexRelativeError;
using simd::testing::fftRandomInput;
using simd::testing::GuardedBuffer;
using Tables = simd::testing::FftComplexTables;
using simd::testing::sameBits;

// One body of the four routines: level 0's (levels 0 and 1) or the one of levels 2 to 4, with the
// sizes its callers give it.
using MediumFn = void(const float*, float*, std::size_t, const float*, const std::int32_t*, float*, float);
using PassesFn = void(float*, std::size_t, const float*, float*, std::int32_t, float);
struct Body
{
    // Serves both as the lookup key of bodyOf and as the level the tables are built for, so
    // routines and tables match.
    int level;
    MediumFn* forward;
    MediumFn* inverse;
    PassesFn* forwardPasses;
    PassesFn* inversePasses;
    // Both ends are inclusive and must be powers of two, because the reference test walks the
    // range by doubling from smallest.
    std::size_t smallest, largest;

    // The parameter hides the member of the same name, so this-> is needed to reach the function
    // pointer.
    MediumFn* medium(bool inverse) const { return inverse ? this->inverse : forward; }
    PassesFn* passes(bool inverse) const { return inverse ? inversePasses : forwardPasses; }
};

// The level is pasted into the namespace name, so n has to be a literal digit: 3 gives
// simd::level3. The initialisers follow the order of Body's members; swapping two members of the
// same type would still compile and exchange the directions.
#define SIMD_FFT_BODY(n, smallest, largest)                                                                  \
    Body                                                                                                     \
    {                                                                                                        \
        n, &simd::level##n::fftComplexForwardMedium, &simd::level##n::fftComplexInverseMedium,               \
            &simd::level##n::fftComplexForwardPasses, &simd::level##n::fftComplexInversePasses, smallest,    \
            largest                                                                                          \
    }
// Level 0 starts at 8 points and ends at 65536, while the others run from 64 to 131072. A size
// list shared by all levels therefore has to go through sizesOf.
const Body kBodies[] = {SIMD_FFT_BODY(0, 8, 65536), SIMD_FFT_BODY(2, 64, 131072),
                        SIMD_FFT_BODY(3, 64, 131072), SIMD_FFT_BODY(4, 64, 131072)};
#undef SIMD_FFT_BODY

// A level without a row falls back to level 0's body, so a level added to the suite needs a row
// here too, or its tests would run the wrong routines.
const Body& bodyOf(int level)
{
    for (const Body& b : kBodies) {
        if (b.level == level)
            return b;
    }
    return kBodies[0];
}

// Keeps the order of the wanted sizes and drops those the body is not tested on. From 16, 64,
// 32768 and 131072, level 0 keeps the first three and level 2 the last three.
std::vector<std::size_t> sizesOf(const Body& body, std::initializer_list<std::size_t> wanted)
{
    std::vector<std::size_t> sizes;
    for (std::size_t n : wanted) {
        if (n >= body.smallest && n <= body.largest)
            sizes.push_back(n);
    }
    return sizes;
}

class ComplexMedium : public ::testing::TestWithParam<int>
{
protected:
    // The check belongs in SetUp, because gtest does not run the test body after a skip there, and
    // so no instruction the machine lacks is reached.
    void SetUp() override { SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(GetParam()); }
    const Body& body() const { return bodyOf(GetParam()); }
};

TEST_P(ComplexMedium, MatchesTheReferenceAtEverySizeInBothDirections)
{
    for (std::size_t n = body().smallest; n <= body().largest; n *= 2) {
        SCOPED_TRACE(n);
        const Tables t(n, body().level);
        const std::vector<float> x = fftRandomInput(2 * n, unsigned(n));
        std::vector<float> work(2 * n + 8), out(2 * n);
        // The bound grows with the number of radix-2 stages, as rounding error builds up stage by
        // stage. For 1024 points it is 2 * 1.19e-7 * 10, about 2.4e-6.
        const double bound = 2.0 * FLT_EPSILON * std::log2(double(n));
        for (bool inverse : {false, true}) {
            body().medium(inverse)(x.data(), out.data(), n, t.twiddles(), t.permutation(), work.data(), 1.0f);
            // The sign selects the direction of the reference: -1 for the forward exponent, +1 for
            // the inverse.
            EXPECT_LT(fftComplexRelativeError(x, out.data(), inverse ? +1 : -1), bound) << inverse;
        }
    }
}

// Every twiddle product of an impulse or a constant is a product by 1 or by 0, so the spectra are
// exact: 1 in every bin, and n c in bin 0 with zeros elsewhere.
TEST_P(ComplexMedium, ImpulseAndConstantGiveExactSpectra)
{
    for (std::size_t n : sizesOf(body(), {64, 128, 256, 1024, 8192, 131072})) {
        SCOPED_TRACE(n);
        const Tables t(n, body().level);
        std::vector<float> impulse(2 * n, 0.0f), constant(2 * n), out(2 * n), work(2 * n);
        impulse[0] = 1.0f;
        // Both parts are powers of two, and so is n, so the sums are exact in float: at 131072
        // points bin 0 holds 32768 and -65536.
        for (std::size_t i = 0; i < n; ++i)
            constant[2 * i] = 0.25f, constant[2 * i + 1] = -0.5f;
        for (bool inverse : {false, true}) {
            body().medium(inverse)(impulse.data(), out.data(), n, t.twiddles(), t.permutation(), work.data(),
                                   1.0f);
            // The comparison is by value, so a negative zero passes as well. ASSERT stops at the
            // first wrong bin instead of reporting thousands.
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_TRUE(out[2 * i] == 1.0f && out[2 * i + 1] == 0.0f) << inverse << ":" << i;
            body().medium(inverse)(constant.data(), out.data(), n, t.twiddles(), t.permutation(), work.data(),
                                   1.0f);
            // The same value is expected in both directions: with 1.0f as the last argument the
            // inverse does not divide by n.
            EXPECT_EQ(out[0], 0.25f * float(n));
            EXPECT_EQ(out[1], -0.5f * float(n));
            for (std::size_t i = 2; i < 2 * n; ++i)
                ASSERT_EQ(out[i], 0.0f) << inverse << ":" << i;
        }
    }
}

// In place and misaligned blocks run through the work buffer and give the aligned bits; an
// aligned out-of-place call leaves the work buffer alone (null is accepted). At 1024 points and
// above an aligned source is read four points at a time, a misaligned one two at a time.
TEST_P(ComplexMedium, InPlaceAndMisalignedGiveTheSameBits)
{
    for (std::size_t n : sizesOf(body(), {16, 64, 512, 1024, 4096, 32768, 131072})) {
        SCOPED_TRACE(n);
        const Tables t(n, body().level);
        const std::vector<float> x = fftRandomInput(2 * n, 5);
        // A point is two 4-byte floats, so 16 points take 128 bytes.
        const std::size_t bytes = 8 * n;
        for (bool inverse : {false, true}) {
            MediumFn* const medium = body().medium(inverse);
            GuardedBuffer reference(bytes, 0);
            medium(x.data(), reference.as<float>(), n, t.twiddles(), t.permutation(), nullptr, 1.0f);
            EXPECT_TRUE(reference.guardsIntact());
            // The span only views reference, which must stay alive and unchanged for all the
            // comparisons below.
            const std::span<const float> expected(reference.as<float>(), 2 * n);

            GuardedBuffer work(bytes, 0);
            std::vector<float> inPlace = x;
            medium(inPlace.data(), inPlace.data(), n, t.twiddles(), t.permutation(), work.as<float>(), 1.0f);
            EXPECT_TRUE(sameBits(expected, inPlace)) << "in place";
            EXPECT_TRUE(work.guardsIntact());

            // Offsets are in bytes. 4 puts the block half a complex value off, 8 a whole one off,
            // and both miss 16-byte alignment.
            for (std::size_t offset : {4, 8}) {
                GuardedBuffer src(bytes, offset), dst(bytes, offset);
                std::memcpy(src.data(), x.data(), bytes);
                medium(src.as<float>(), dst.as<float>(), n, t.twiddles(), t.permutation(), work.as<float>(),
                       1.0f);
                EXPECT_TRUE(sameBits(expected, {dst.as<float>(), 2 * n})) << offset;
                // An out-of-place call must leave its source as it was. The next call also depends
                // on this, since it reads src again.
                EXPECT_EQ(std::memcmp(src.data(), x.data(), bytes), 0);
                EXPECT_TRUE(dst.guardsIntact() && src.guardsIntact());

                // A misaligned source into an aligned destination: no work buffer.
                GuardedBuffer aligned(bytes, 0);
                medium(src.as<float>(), aligned.as<float>(), n, t.twiddles(), t.permutation(), nullptr, 1.0f);
                EXPECT_TRUE(sameBits(expected, {aligned.as<float>(), 2 * n})) << offset;
            }
        }
    }
}

TEST_P(ComplexMedium, PassesAfterABitReversalEqualTheMediumTransform)
{
    for (std::size_t n : sizesOf(body(), {64, 256, 2048, 65536, 131072})) {
        SCOPED_TRACE(n);
        const Tables t(n, body().level);
        const std::vector<float> x = fftRandomInput(2 * n, 9);
        for (bool inverse : {false, true}) {
            std::vector<float> medium(2 * n), work(2 * n);
            body().medium(inverse)(x.data(), medium.data(), n, t.twiddles(), t.permutation(), work.data(),
                                   1.0f);
            // The passes work in place on data already in bit-reversed order, here once aligned
            // and once 8 bytes off. Both must give the medium routine's bits, which ties the two
            // entry points to one arithmetic.
            for (std::size_t offset : {0, 8}) {
                GuardedBuffer data(8 * n, offset);
                simd::level0::fftBitReverseCopy(x.data(), data.as<float>(), n, t.permutation());
                // The argument 1 asks for interleaved output, the same layout the medium routine
                // writes. With 0, as below, the result stays in split blocks.
                body().passes(inverse)(data.as<float>(), n, t.twiddles(), work.data(), 1, 1.0f);
                EXPECT_TRUE(sameBits(medium, {data.as<float>(), 2 * n})) << inverse << ", " << offset;

                // Split blocks: 4 real parts, then 4 imaginary parts, same values.
                simd::level0::fftBitReverseCopy(x.data(), data.as<float>(), n, t.permutation());
                // The input had to be copied in again, because the call above overwrote data with
                // its result.
                body().passes(inverse)(data.as<float>(), n, t.twiddles(), work.data(), 0, 1.0f);
                const float* split = data.as<float>();
                for (std::size_t p = 0; p < n; ++p) {
                    // Each block of 8 floats holds 4 points. Point 5 lies in block 1 at position
                    // 1, so its real part is split[9] and its imaginary part split[13], against
                    // medium[10] and medium[11].
                    ASSERT_EQ(split[8 * (p / 4) + p % 4], medium[2 * p]) << p;
                    ASSERT_EQ(split[8 * (p / 4) + 4 + p % 4], medium[2 * p + 1]) << p;
                }
                EXPECT_TRUE(data.guardsIntact());
            }
        }
    }
}

TEST_P(ComplexMedium, ForwardThenInverseGivesNTimesTheInput)
{
    constexpr std::size_t n = 4096;
    const Tables t(n, body().level);
    const std::vector<float> x = fftRandomInput(2 * n, 3);
    std::vector<float> y(2 * n), work(2 * n);
    body().forward(x.data(), y.data(), n, t.twiddles(), t.permutation(), work.data(), 1.0f);
    // The inverse runs in place here, so it needs the work buffer.
    body().inverse(y.data(), y.data(), n, t.twiddles(), t.permutation(), work.data(), 1.0f);
    // Neither direction scales, so the round trip multiplies by n. Dividing by 4096, a power of
    // two, adds no rounding error of its own.
    for (std::size_t i = 0; i < 2 * n; ++i)
        ASSERT_NEAR(y[i] / n, x[i], 2e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(Bodies, ComplexMedium, ::testing::Values(0, 2, 3, 4),
                         simd::testing::fftLevelTestName);

// Levels 2, 3 and 4 compile one body: their results are the same bits, medium and passes alike.
TEST(ComplexMediumLevels, TwoThreeAndFourGiveTheSameBits)
{
    for (std::size_t n = 64; n <= 131072; n *= 2) {
        SCOPED_TRACE(n);
        // One set of tables, built for level 2, feeds all three levels, so the test also requires
        // them to read the same table layout.
        const Tables t(n, 2);
        const std::vector<float> x = fftRandomInput(2 * n, 11);
        std::vector<float> work(2 * n);
        for (bool inverse : {false, true}) {
            // The passes get x without a bit reversal. The result is then not the spectrum of x,
            // but equal input is all that a comparison between levels needs.
            std::vector<float> reference(2 * n), passesReference = x;
            bodyOf(2).medium(inverse)(x.data(), reference.data(), n, t.twiddles(), t.permutation(),
                                      work.data(), 1.0f);
            bodyOf(2).passes(inverse)(passesReference.data(), n, t.twiddles(), work.data(), 0, 1.0f);
            for (int level : {3, 4}) {
                // Moves on to the next level instead of skipping the test, so the comparisons
                // already made still count.
                if (!simd::testing::machineRuns(level))
                    continue;
                std::vector<float> out(2 * n), passes = x;
                bodyOf(level).medium(inverse)(x.data(), out.data(), n, t.twiddles(), t.permutation(),
                                              work.data(), 1.0f);
                EXPECT_TRUE(sameBits(reference, out)) << "level " << level << ", inverse " << inverse;
                bodyOf(level).passes(inverse)(passes.data(), n, t.twiddles(), work.data(), 0, 1.0f);
                EXPECT_TRUE(sameBits(passesReference, passes)) << "passes, level " << level;
            }
        }
    }
}

} // namespace
