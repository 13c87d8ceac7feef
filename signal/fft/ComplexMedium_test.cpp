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
#include <vector>

namespace {

using simd::testing::GuardedBuffer;

// The level-0 permutation and complex twiddle tables for n points, as a spec of order
// log2 n + 1 holds them (built here, since the smallest sizes have no spec of their own).
class Tables
{
public:
    explicit Tables(std::size_t n) : permutation_(n / 4 + 8), twiddles_(2 * n + 8), sine_(n / 2 + 16)
    {
        const std::int32_t m = std::countr_zero(n);
        const std::int32_t order = m + 1;
        const float* sine = simd::fftSineTable1024();
        std::int32_t p = simd::kSineTable1024Log2;
        if (order > p) {
            simd::fftBuildSineTable(order, simd::fftAlign32(sine_.data()));
            sine = simd::fftAlign32(sine_.data());
            p = order;
        }
        simd::fftBuildBitReverseTable(m, permutation_.data());
        simd::fftBuildComplexTwiddles(simd::fftLayout(0), m, sine, p, twiddles());
    }
    float* twiddles() { return simd::fftAlign32(twiddles_.data()); }
    const float* twiddles() const { return simd::fftAlign32(const_cast<float*>(twiddles_.data())); }
    const std::int32_t* permutation() const { return permutation_.data(); }

private:
    std::vector<std::int32_t> permutation_;
    std::vector<float> twiddles_;
    std::vector<float> sine_;
};

std::vector<float> randomPoints(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(2 * n);
    for (float& f : v)
        f = dist(gen);
    return v;
}

// Double-precision transform by a plain radix-2 recursion (exact enough to judge float results).
void referenceFft(std::vector<std::complex<double>>& a, int sign)
{
    const std::size_t n = a.size();
    if (n == 1)
        return;
    std::vector<std::complex<double>> even(n / 2), odd(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) {
        even[i] = a[2 * i];
        odd[i] = a[2 * i + 1];
    }
    referenceFft(even, sign);
    referenceFft(odd, sign);
    for (std::size_t k = 0; k < n / 2; ++k) {
        const auto t = std::polar(1.0, sign * 2 * std::numbers::pi * double(k) / double(n)) * odd[k];
        a[k] = even[k] + t;
        a[k + n / 2] = even[k] - t;
    }
}

// Relative RMS error of got against the double transform of x.
double relativeError(const std::vector<float>& x, const float* got, int sign)
{
    const std::size_t n = x.size() / 2;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = {x[2 * i], x[2 * i + 1]};
    referenceFft(a, sign);
    double err = 0, norm = 0;
    for (std::size_t i = 0; i < n; ++i) {
        err += std::norm(a[i] - std::complex<double>(got[2 * i], got[2 * i + 1]));
        norm += std::norm(a[i]);
    }
    return std::sqrt(err / norm);
}

constexpr std::size_t kSizes[] = {8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

TEST(ComplexMedium, MatchesTheReferenceAtEverySizeInBothDirections)
{
    for (std::size_t n : kSizes) {
        SCOPED_TRACE(n);
        const Tables t(n);
        const std::vector<float> x = randomPoints(n, unsigned(n));
        std::vector<float> work(2 * n + 8), out(2 * n);
        const double bound = 2.0 * FLT_EPSILON * std::log2(double(n));
        simd::level0::fftComplexForwardMedium(x.data(), out.data(), n, t.twiddles(), t.permutation(),
                                              work.data());
        EXPECT_LT(relativeError(x, out.data(), -1), bound);
        simd::level0::fftComplexInverseMedium(x.data(), out.data(), n, t.twiddles(), t.permutation(),
                                              work.data());
        EXPECT_LT(relativeError(x, out.data(), +1), bound);
    }
}

TEST(ComplexMedium, ImpulseAndConstantGiveExactSpectra)
{
    for (std::size_t n : {64, 1024, 8192}) {
        const Tables t(n);
        std::vector<float> impulse(2 * n, 0.0f), constant(2 * n), out(2 * n), work(2 * n);
        impulse[0] = 1.0f;
        for (std::size_t i = 0; i < n; ++i)
            constant[2 * i] = 0.25f, constant[2 * i + 1] = -0.5f;
        simd::level0::fftComplexForwardMedium(impulse.data(), out.data(), n, t.twiddles(), t.permutation(),
                                              work.data());
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE(out[2 * i] == 1.0f && out[2 * i + 1] == 0.0f) << n << ":" << i;
        simd::level0::fftComplexInverseMedium(constant.data(), out.data(), n, t.twiddles(), t.permutation(),
                                              work.data());
        EXPECT_EQ(out[0], 0.25f * n);
        EXPECT_EQ(out[1], -0.5f * n);
        for (std::size_t i = 2; i < 2 * n; ++i)
            ASSERT_NEAR(out[i], 0.0f, 1e-6 * n) << n << ":" << i;
    }
}

// In place and misaligned blocks run through the work buffer and give the aligned bits; an
// aligned out-of-place call leaves the work buffer alone (null is accepted).
TEST(ComplexMedium, InPlaceAndMisalignedGiveTheSameBits)
{
    for (std::size_t n : {16, 64, 512, 4096, 32768}) {
        SCOPED_TRACE(n);
        const Tables t(n);
        const std::vector<float> x = randomPoints(n, 5);
        const std::size_t bytes = 8 * n;
        GuardedBuffer reference(bytes, 0);
        simd::level0::fftComplexForwardMedium(x.data(), reference.as<float>(), n, t.twiddles(),
                                              t.permutation(), nullptr);
        EXPECT_TRUE(reference.guardsIntact());

        GuardedBuffer work(bytes, 0);
        std::vector<float> inPlace = x;
        simd::level0::fftComplexForwardMedium(inPlace.data(), inPlace.data(), n, t.twiddles(),
                                              t.permutation(), work.as<float>());
        EXPECT_EQ(std::memcmp(inPlace.data(), reference.data(), bytes), 0);
        EXPECT_TRUE(work.guardsIntact());

        GuardedBuffer src(bytes, 8), dst(bytes, 8);
        std::memcpy(src.data(), x.data(), bytes);
        simd::level0::fftComplexForwardMedium(src.as<float>(), dst.as<float>(), n, t.twiddles(),
                                              t.permutation(), work.as<float>());
        EXPECT_EQ(std::memcmp(dst.data(), reference.data(), bytes), 0);
        EXPECT_EQ(std::memcmp(src.data(), x.data(), bytes), 0);
        EXPECT_TRUE(dst.guardsIntact() && src.guardsIntact());
    }
}

TEST(ComplexMedium, PassesAfterABitReversalEqualTheMediumTransform)
{
    for (std::size_t n : {64, 256, 2048, 65536}) {
        SCOPED_TRACE(n);
        const Tables t(n);
        const std::vector<float> x = randomPoints(n, 9);
        std::vector<float> medium(2 * n), work(2 * n);
        simd::level0::fftComplexInverseMedium(x.data(), medium.data(), n, t.twiddles(), t.permutation(),
                                              work.data());

        for (std::size_t offset : {0, 8}) {
            GuardedBuffer data(8 * n, offset);
            simd::level0::fftBitReverseCopy(x.data(), data.as<float>(), n, t.permutation());
            simd::level0::fftComplexInversePasses(data.as<float>(), n, t.twiddles(), work.data(), 1);
            EXPECT_EQ(std::memcmp(data.data(), medium.data(), 8 * n), 0) << offset;

            // Split blocks: 4 real parts, then 4 imaginary parts, same values.
            simd::level0::fftBitReverseCopy(x.data(), data.as<float>(), n, t.permutation());
            simd::level0::fftComplexInversePasses(data.as<float>(), n, t.twiddles(), work.data(), 0);
            const float* split = data.as<float>();
            for (std::size_t p = 0; p < n; ++p) {
                ASSERT_EQ(split[8 * (p / 4) + p % 4], medium[2 * p]) << p;
                ASSERT_EQ(split[8 * (p / 4) + 4 + p % 4], medium[2 * p + 1]) << p;
            }
            EXPECT_TRUE(data.guardsIntact());
        }
    }
}

TEST(ComplexMedium, ForwardThenInverseGivesNTimesTheInput)
{
    constexpr std::size_t n = 4096;
    const Tables t(n);
    const std::vector<float> x = randomPoints(n, 3);
    std::vector<float> y(2 * n), work(2 * n);
    simd::level0::fftComplexForwardMedium(x.data(), y.data(), n, t.twiddles(), t.permutation(), work.data());
    simd::level0::fftComplexInverseMedium(y.data(), y.data(), n, t.twiddles(), t.permutation(), work.data());
    for (std::size_t i = 0; i < 2 * n; ++i)
        ASSERT_NEAR(y[i] / n, x[i], 2e-6) << i;
}

} // namespace
