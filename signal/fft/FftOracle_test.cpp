// Accuracy against FFTW: the double-precision transform is the oracle, the single-precision one
// the peer whose error ours must stay close to.
#include "signal/fft/FftOracle.h"
#include "signal/fft/FftReal.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using simd::testing::fftBinsOf;
using simd::testing::fftOracleSpectrum;
using simd::testing::fftRandomInput;

std::vector<std::complex<float>> peerForward(const std::vector<float>& x)
{
    const int n = int(x.size());
    std::vector<float> in = x;
    std::vector<std::complex<float>> out(n / 2 + 1);
    fftwf_plan plan =
        fftwf_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftwf_complex*>(out.data()), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    return out;
}

template <typename T>
double relativeRms(const std::vector<std::complex<double>>& oracle, const std::vector<std::complex<T>>& got)
{
    double err = 0, norm = 0;
    for (std::size_t k = 0; k < oracle.size(); ++k) {
        err += std::norm(oracle[k] - std::complex<double>(got[k].real(), got[k].imag()));
        norm += std::norm(oracle[k]);
    }
    return std::sqrt(err / norm);
}

TEST(FftOracle, ForwardErrorIsWithinAFewEpsilonLogNAndNearSinglePrecisionFftw)
{
    for (std::int32_t order = 1; order <= 17; ++order) {
        const std::size_t n = std::size_t{1} << order;
        double ours = 0, peer = 0;
        for (unsigned trial = 0; trial < 3; ++trial) {
            const std::vector<float> x = fftRandomInput(n, 100 * order + trial);
            FftRealSpec* spec = nullptr;
            ASSERT_EQ(simdFftRealCreate(&spec, order, 8, 0), 0);
            std::vector<float> packed(n);
            ASSERT_EQ(simdFftRealForward(x.data(), packed.data(), spec, nullptr), 0);
            simdFftRealDestroy(spec);
            const auto oracle = fftOracleSpectrum(x);
            ours = std::max(ours, relativeRms(oracle, fftBinsOf(packed, false)));
            peer = std::max(peer, relativeRms(oracle, peerForward(x)));
        }
        std::printf("order %2d: ours %.3g, single-precision FFTW %.3g (eps log2 N = %.3g)\n", order, ours,
                    peer, FLT_EPSILON * order);
        EXPECT_LT(ours, 3 * FLT_EPSILON * order) << order;
        EXPECT_LT(ours, 2 * peer + 0.5 * FLT_EPSILON) << order;
    }
}

// The large orders: the first one (18), the first with the tiled permutation (21) and the first
// whose rows are split again (26, about a minute and 3 GB under the sanitizers).
void expectLargeOrderAgrees(std::int32_t order)
{
    {
        const std::size_t n = std::size_t{1} << order;
        const std::vector<float> x = fftRandomInput(n, unsigned(order));
        FftRealSpec* spec = nullptr;
        ASSERT_EQ(simdFftRealCreate(&spec, order, 2, 0), 0);
        std::vector<float> packed(n);
        ASSERT_EQ(simdFftRealForward(x.data(), packed.data(), spec, nullptr), 0);
        const double forwardError = relativeRms(fftOracleSpectrum(x), fftBinsOf(packed, false));
        EXPECT_LT(forwardError, 3 * FLT_EPSILON * order) << order;
        ASSERT_EQ(simdFftRealInverse(packed.data(), packed.data(), spec, nullptr), 0);
        simdFftRealDestroy(spec);
        double err = 0, norm = 0;
        for (std::size_t i = 0; i < n; ++i) {
            err += (double(packed[i]) - x[i]) * (double(packed[i]) - x[i]);
            norm += double(x[i]) * x[i];
        }
        EXPECT_LT(std::sqrt(err / norm), 3 * FLT_EPSILON * order) << order;
        std::printf("order %2d: forward %.3g, round trip %.3g\n", order, forwardError, std::sqrt(err / norm));
    }
}

TEST(FftOracle, FirstLargeAndFirstTiledOrdersAgree)
{
    expectLargeOrderAgrees(18);
    expectLargeOrderAgrees(21);
}

// The whole spectrum of order 26 against the oracle takes minutes and gigabytes under the
// sanitizers: slow only. The default run checks the same transform on sampled bins below.
TEST(FftOracleSlow, FirstRecursingOrderAgrees)
{
    expectLargeOrderAgrees(26);
}

// Bins k = m N/M + s (m = 0 .. M-1) of an N-point transform are the M-point transform of
// z[j] = w^(s j) * sum over r of x[j + r M] * w^(s r M), w = exp(-2 pi i / N): an O(N) fold and a
// small oracle. Offset 0 gives every (N/M)-th bin of the real transform, an odd offset a second
// comb between them; bins past N/2 are the conjugates of those below.
void expectSampledBinsAgree(std::int32_t order, std::int32_t sampleOrder)
{
    const std::size_t n = std::size_t{1} << order, m = std::size_t{1} << sampleOrder, stride = n / m;
    const std::vector<float> x = fftRandomInput(n, unsigned(order));
    FftRealSpec* spec = nullptr;
    ASSERT_EQ(simdFftRealCreate(&spec, order, 2, 0), 0);
    std::vector<float> packed(n);
    ASSERT_EQ(simdFftRealForward(x.data(), packed.data(), spec, nullptr), 0);
    const auto ours = [&](std::size_t k) {
        const bool mirrored = k > n / 2;
        const std::size_t b = mirrored ? n - k : k;
        if (b == 0 || b == n / 2)
            return std::complex<double>(packed[b == 0 ? 0 : 1]);
        const std::complex<double> bin(packed[2 * b], packed[2 * b + 1]);
        return mirrored ? std::conj(bin) : bin;
    };
    const double pi = std::acos(-1.0);
    for (std::size_t offset : {std::size_t{0}, std::size_t{stride / 3 | 1}}) {
        std::vector<std::complex<double>> outer(stride), z(m), oracle(m);
        for (std::size_t r = 0; r < stride; ++r)
            outer[r] = std::polar(1.0, -2 * pi * double(std::uint64_t(offset) * r * m % n) / double(n));
        for (std::size_t r = 0; r < stride; ++r)
            for (std::size_t j = 0; j < m; ++j)
                z[j] += double(x[j + r * m]) * outer[r];
        for (std::size_t j = 0; j < m; ++j)
            z[j] *= std::polar(1.0, -2 * pi * double(offset * j) / double(n));
        fftw_plan plan =
            fftw_plan_dft_1d(int(m), reinterpret_cast<fftw_complex*>(z.data()),
                             reinterpret_cast<fftw_complex*>(oracle.data()), FFTW_FORWARD, FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        double err = 0, norm = 0;
        for (std::size_t k = 0; k < m; ++k) {
            err += std::norm(oracle[k] - ours(k * stride + offset));
            norm += std::norm(oracle[k]);
        }
        EXPECT_LT(std::sqrt(err / norm), 3 * FLT_EPSILON * order)
            << "order " << order << ", offset " << offset;
        std::printf("order %2d, bins %zu m + %zu: forward %.3g\n", order, stride, offset,
                    std::sqrt(err / norm));
    }
    ASSERT_EQ(simdFftRealInverse(packed.data(), packed.data(), spec, nullptr), 0);
    simdFftRealDestroy(spec);
    double err = 0, norm = 0;
    for (std::size_t i = 0; i < n; ++i) {
        err += (double(packed[i]) - x[i]) * (double(packed[i]) - x[i]);
        norm += double(x[i]) * x[i];
    }
    EXPECT_LT(std::sqrt(err / norm), 3 * FLT_EPSILON * order) << order;
}

TEST(FftOracle, FirstRecursingOrderAgreesOnSampledBins)
{
    expectSampledBinsAgree(26, 16);
}

// The sampling itself, at an order whose whole spectrum the first test compares.
TEST(FftOracle, SampledBinsAgreeAtASmallOrder)
{
    expectSampledBinsAgree(12, 6);
}

// The inverse of a random spectrum against the double c2r transform (which, like ours, counts
// the inner bins twice and applies no 1/N).
TEST(FftOracle, InverseErrorIsWithinAFewEpsilonLogN)
{
    for (std::int32_t order = 1; order <= 17; ++order) {
        const std::size_t n = std::size_t{1} << order;
        std::vector<float> packed = fftRandomInput(n, 7 * order);
        const std::vector<double> oracle = simd::testing::fftOracleSamples(fftBinsOf(packed, false));

        FftRealSpec* spec = nullptr;
        ASSERT_EQ(simdFftRealCreate(&spec, order, 8, 0), 0);
        ASSERT_EQ(simdFftRealInverse(packed.data(), packed.data(), spec, nullptr), 0);
        simdFftRealDestroy(spec);
        double err = 0, norm = 0;
        for (std::size_t i = 0; i < n; ++i) {
            err += (packed[i] - oracle[i]) * (packed[i] - oracle[i]);
            norm += oracle[i] * oracle[i];
        }
        EXPECT_LT(std::sqrt(err / norm), 3 * FLT_EPSILON * order) << order;
    }
}

} // namespace
