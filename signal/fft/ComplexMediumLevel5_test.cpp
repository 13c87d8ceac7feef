// The medium complex transforms and pass routines of level 5 with the tables a level-5 spec holds.
#include "signal/fft/ComplexMedium.h"

#include "signal/fft/FftLayout.h"
#include "signal/fft/FftTables.h"
#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

using simd::testing::fftComplexRelativeError;
using simd::testing::fftRandomInput;
using simd::testing::GuardedBuffer;
using simd::testing::sameBits;

// The level-5 tables for n points.
struct Level5Tables : simd::testing::FftComplexTables
{
    explicit Level5Tables(std::size_t n) : FftComplexTables(n, 5) {}
};

// One direction of the level-5 routines.
struct Direction
{
    const char* name;
    // Sign of the exponent handed to the reference transform: -1 for forward, +1 for inverse.
    int sign;
    // The inverse routines are stored through the same pointer types, so all four must keep
    // matching signatures or kDirections stops compiling.
    decltype(&simd::level5::fftComplexForwardMedium) medium;
    decltype(&simd::level5::fftComplexForwardPasses) passes;
};
constexpr Direction kDirections[] = {
    {"forward", -1, &simd::level5::fftComplexForwardMedium, &simd::level5::fftComplexForwardPasses},
    {"inverse", +1, &simd::level5::fftComplexInverseMedium, &simd::level5::fftComplexInversePasses},
};

// The medium orders of level 5: 128 to 262144 points.
constexpr std::size_t kSizes[] = {128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 262144};

class ComplexMediumLevel5 : public ::testing::Test
{
protected:
    // The check sits in SetUp because a skip there keeps the test body, and so every level-5 call,
    // from running.
    void SetUp() override { SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(5); }
};

// Runs one out-of-place transform of x, which holds 2n floats (re, im pairs); n is taken from its
// length, so the tables in t must be built for that same n.
std::vector<float> runMedium(const Direction& d, const Level5Tables& t, const std::vector<float>& x,
                             float scale = 1.0f)
{
    const std::size_t n = x.size() / 2;
    // The 8 spare floats are 32 bytes: moving the start up to a 32-byte boundary costs at most 7
    // floats, so 2n floats still fit behind it.
    std::vector<float> work(2 * n + 8), out(2 * n);
    d.medium(x.data(), out.data(), n, t.twiddles(), t.permutation(), simd::fftAlign32(work.data()), scale);
    return out;
}

TEST_F(ComplexMediumLevel5, MatchesTheReferenceAndInvertsAtEverySize)
{
    for (std::size_t n : kSizes) {
        SCOPED_TRACE(n);
        const Level5Tables t(n);
        const std::vector<float> x = fftRandomInput(2 * n, unsigned(n));
        // Rounding error grows with the number of butterfly levels, hence the log2 factor: 1024
        // points allow 20 FLT_EPSILON, about 2.4e-6.
        const double bound = 2.0 * FLT_EPSILON * std::log2(double(n));
        for (const Direction& d : kDirections)
            EXPECT_LT(fftComplexRelativeError(x, runMedium(d, t, x).data(), d.sign), bound) << d.name;
        // The inner call is the forward transform, the outer one the inverse. Neither divides by n
        // at scale 1, so the round trip yields n times x.
        const std::vector<float> back = runMedium(kDirections[1], t, runMedium(kDirections[0], t, x));
        double err = 0, norm = 0;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            // The expected value n x is formed in double, so that the comparison adds no float
            // rounding of its own.
            err += (back[i] - double(n) * x[i]) * (back[i] - double(n) * x[i]);
            norm += double(n) * x[i] * double(n) * x[i];
        }
        // Relative root-mean-square error over all floats; the two transforms together must stay
        // within the bound used for one.
        EXPECT_LT(std::sqrt(err / norm), bound);
    }
}

TEST_F(ComplexMediumLevel5, ImpulseAndConstantGiveExactSpectra)
{
    for (std::size_t n : {128, 1024, 2048, 4096, 8192}) {
        SCOPED_TRACE(n);
        const Level5Tables t(n);
        std::vector<float> impulse(2 * n, 0.0f), constant(2 * n);
        // With only point 0 set, each output is 1 times a twiddle of 1 plus zero terms, so no
        // rounding can occur in either direction.
        impulse[0] = 1.0f;
        for (std::size_t i = 0; i < n; ++i) {
            // 0.75 and -0.5 need very few mantissa bits, so sums of equal points stay exact and
            // differences cancel to zero. For n = 128 point 0 becomes (96, -64).
            constant[2 * i] = 0.75f;
            constant[2 * i + 1] = -0.5f;
        }
        for (const Direction& d : kDirections) {
            const std::vector<float> ones = runMedium(d, t, impulse), spike = runMedium(d, t, constant);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(ones[2 * i], 1.0f) << d.name << " " << i;
                // The comparison is by value, so a negative zero passes here, unlike in the
                // sameBits checks.
                ASSERT_EQ(ones[2 * i + 1], 0.0f) << d.name << " " << i;
                ASSERT_EQ(spike[2 * i], i == 0 ? 0.75f * float(n) : 0.0f) << d.name << " " << i;
                ASSERT_EQ(spike[2 * i + 1], i == 0 ? -0.5f * float(n) : 0.0f) << d.name << " " << i;
            }
        }
    }
}

// Out of place into an aligned destination (the work buffer untouched, the source unchanged), in
// place, and into or from arrays that are only float aligned: the same bits. A scale multiplies
// each result once as it is stored.
TEST_F(ComplexMediumLevel5, EveryPlacementGivesTheSameBits)
{
    for (std::size_t n : {128, 2048, 4096, 16384}) {
        const Level5Tables t(n);
        const std::size_t bytes = 8 * n;
        const std::vector<float> x = fftRandomInput(2 * n, 3);
        for (const Direction& d : kDirections) {
            SCOPED_TRACE(::testing::Message() << n << " " << d.name);
            const std::vector<float> reference = runMedium(d, t, x);
            std::vector<float> scaled = reference;
            // 0.3f is not a power of two, so scaling at an earlier step, or twice, would round
            // differently and show up in the bits.
            for (float& f : scaled)
                f *= 0.3f;
            EXPECT_TRUE(sameBits(scaled, runMedium(d, t, x, 0.3f)));

            struct Placement
            {
                // Byte offsets for the guarded buffers: 4 leaves only float alignment, 8 and 16
                // fall between that and the 32-byte case.
                std::size_t src, dst;
                bool inPlace;
            };
            for (const Placement& p :
                 {Placement{0, 0, false}, Placement{4, 0, false}, Placement{0, 8, false},
                  Placement{16, 4, false}, Placement{0, 0, true}, Placement{4, 0, true}}) {
                SCOPED_TRACE(::testing::Message() << p.src << " " << p.dst << (p.inPlace ? " in place" : ""));
                GuardedBuffer src(bytes, p.src), dst(bytes, p.dst), work(bytes, 0);
                std::memcpy(src.data(), x.data(), bytes);
                // In place the destination is the source buffer, so p.dst has no effect on the
                // call and dst must merely keep its guards.
                float* out = p.inPlace ? src.as<float>() : dst.as<float>();
                d.medium(src.as<float>(), out, n, t.twiddles(), t.permutation(), work.as<float>(), 1.0f);
                EXPECT_TRUE(sameBits(reference, std::vector<float>(out, out + 2 * n)));
                EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact() && work.guardsIntact());
                if (!p.inPlace) {
                    EXPECT_EQ(std::memcmp(src.data(), x.data(), bytes), 0);
                }
                // An unaligned or in-place call may use work as its area, so only a separate,
                // aligned destination requires it to stay untouched.
                if (!p.inPlace && p.dst == 0) {
                    for (std::size_t i = 0; i < bytes; ++i)
                        ASSERT_EQ(work.data()[i], GuardedBuffer::pattern) << "work touched at " << i;
                }
            }
        }
    }
}

// Groups of eight (eight real parts, then eight imaginary parts) as interleaved points.
std::vector<float> interleavedFromGroups(const float* groups, std::size_t n)
{
    std::vector<float> out(2 * n);
    for (std::size_t p = 0; p < n; ++p) {
        // Point p sits in group p / 8, lane p % 8. Point 11 is in group 1, lane 3: its real part
        // is float 19, its imaginary part float 27. n must be a multiple of 8.
        out[2 * p] = groups[16 * (p / 8) + p % 8];
        out[2 * p + 1] = groups[16 * (p / 8) + 8 + p % 8];
    }
    return out;
}

// The pass routines on input in bit-reversed order give the medium transform's bits, in groups
// of eight or interleaved, whether data is 32-byte aligned (the work buffer untouched) or not.
TEST_F(ComplexMediumLevel5, PassesGiveTheMediumTransformsBits)
{
    for (std::size_t n : {4096, 32768, 262144}) {
        const Level5Tables t(n);
        // n is a power of two, so its trailing zero count is log2 n: 12 for 4096.
        const std::int32_t e = std::countr_zero(n);
        const std::size_t bytes = 8 * n;
        const std::vector<float> x = fftRandomInput(2 * n, 9);
        std::vector<float> reversed(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t r = 0;
            // Moves bit b of i to bit e - 1 - b. With e = 12, i = 1 reads point 2048 and i = 3
            // reads point 3072.
            for (std::int32_t b = 0; b < e; ++b)
                r |= ((i >> b) & 1) << (e - 1 - b);
            reversed[2 * i] = x[2 * r];
            reversed[2 * i + 1] = x[2 * r + 1];
        }
        for (const Direction& d : kDirections) {
            const std::vector<float> reference = runMedium(d, t, x);
            for (std::int32_t finalLayout : {0, 1}) {
                for (std::size_t offset : {0, 4}) {
                    SCOPED_TRACE(::testing::Message() << n << " " << d.name << ", layout " << finalLayout
                                                      << ", offset " << offset);
                    GuardedBuffer data(bytes, offset), work(bytes, 0);
                    // The routine overwrites its input, so each combination starts from a fresh
                    // copy of the reversed points.
                    std::memcpy(data.data(), reversed.data(), bytes);
                    d.passes(data.as<float>(), n, t.twiddles(), work.as<float>(), finalLayout, 1.0f);
                    const float* out = data.as<float>();
                    // Both layouts are brought to interleaved order by copying floats only, which
                    // leaves their bits comparable with the reference.
                    const std::vector<float> got = finalLayout == 1 ? std::vector<float>(out, out + 2 * n)
                                                                    : interleavedFromGroups(out, n);
                    EXPECT_TRUE(sameBits(reference, got));
                    EXPECT_TRUE(data.guardsIntact() && work.guardsIntact());
                    // At offset 4 the routine may work in the other buffer, so there only its
                    // guards are checked.
                    if (offset == 0) {
                        for (std::size_t i = 0; i < bytes; ++i)
                            ASSERT_EQ(work.data()[i], GuardedBuffer::pattern) << "work touched at " << i;
                    }
                }
            }
        }
    }
}

} // namespace
