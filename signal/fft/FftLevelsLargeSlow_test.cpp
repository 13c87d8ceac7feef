// Every large order of levels 2 to 5, real orders 17 (level 5: 20) to 29, forward and inverse. Up
// to order 26 against the FFTW oracle; above it (blocks of 0.5 to 2 GiB, too large for a double copy) against
// the exact spectrum of a sparse input on sampled bins, the exact samples of a sparse spectrum on
// sampled positions, and level 0's transform of a dense block at every value. In place gives the
// out-of-place bits. Labelled slow: skipped unless asked for (FftLevels_test keeps one case per
// path and level). Order 29 holds two 2 GiB arrays and three specs.
#include "signal/fft/FftDispatch.h"
#include "signal/fft/FftOracle.h"
#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace simd::testing;

constexpr std::int32_t kLastOracleOrder = 26;

// e^(sign 2 pi i k n / N), the product reduced modulo N exactly first.
std::complex<double> unitRoot(std::uint64_t k, std::uint64_t n, std::int32_t order, int sign)
{
    const std::uint64_t r = (k * n) & ((std::uint64_t{1} << order) - 1);
    const double angle = sign * 2 * std::numbers::pi * double(r) / double(std::uint64_t{1} << order);
    return {std::cos(angle), std::sin(angle)};
}

struct Sparse
{
    std::vector<std::uint64_t> at;
    std::vector<double> value;
};

Sparse sparseSamples(std::int32_t order, unsigned seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_int_distribution<std::uint64_t> position(0, (std::uint64_t{1} << order) - 1);
    std::uniform_real_distribution<double> value(-1, 1);
    Sparse s;
    for (int i = 0; i < 48; ++i) {
        s.at.push_back(position(gen));
        s.value.push_back(float(value(gen)));
    }
    return s;
}

// Relative RMS distance over sampled bins of the forward transform of a sparse input.
double forwardSampledError(const std::vector<float>& spectrum, const Sparse& x, std::int32_t order)
{
    const std::uint64_t half = std::uint64_t{1} << (order - 1);
    double err = 0, norm = 0;
    for (std::uint64_t k = 1; k < half; k += half / 4096 + 17) {
        std::complex<double> want = 0;
        for (std::size_t j = 0; j < x.at.size(); ++j)
            want += x.value[j] * unitRoot(k, x.at[j], order, -1);
        const std::complex<double> got(spectrum[2 * k], spectrum[2 * k + 1]);
        err += std::norm(got - want);
        norm += std::norm(want);
    }
    return std::sqrt(err / norm);
}

// Relative RMS distance over sampled positions of the unscaled inverse of a sparse spectrum whose
// bins x.at (taken below N/2) hold x.value + i x.value / 2.
double inverseSampledError(const std::vector<float>& samples, const Sparse& x, std::int32_t order)
{
    const std::uint64_t n = std::uint64_t{1} << order;
    double err = 0, norm = 0;
    for (std::uint64_t m = 0; m < n; m += n / 4096 + 13) {
        double want = 0;
        for (std::size_t j = 0; j < x.at.size(); ++j) {
            const std::uint64_t k = x.at[j] % (n / 2);
            if (k == 0)
                continue;
            want += 2 * (std::complex<double>(x.value[j], x.value[j] / 2) * unitRoot(k, m, order, 1)).real();
        }
        err += (samples[m] - want) * (samples[m] - want);
        norm += want * want;
    }
    return std::sqrt(err / norm);
}

// Uniform floats in [-1, 1) from seed, written over v (the gigabyte blocks are reused rather than
// allocated again: first touches of fresh pages cost more than the transforms here).
void fillRandom(std::vector<float>& v, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (float& f : v)
        f = dist(gen);
}

// The relative RMS distance between level 0's transform (base) and another level's (spec) of the
// same random block, over every value: a fault that touches a single value moves it by about
// 2^(-order/2), above the bound at every order here, where the sparse checks above see only what
// their 48 values and sampled bins reach. Level 0 runs its own code at every large order. want
// and got hold the two results; the block is made twice from its seed rather than copied.
double levelZeroDistance(const FftLevelSpec& base, const FftLevelSpec& spec, FftOp op,
                         std::vector<float>& want, std::vector<float>& got)
{
    auto run = [op](const FftLevelSpec& s, std::vector<float>& block) {
        simd::dispatch::FftRealTransformFn* const* entries =
            op == FftOp::forward ? simd::dispatch::fftRealForward : simd::dispatch::fftRealInverse;
        EXPECT_EQ(entries[s.level()](block.data(), block.data(), s.get(), nullptr), 0);
    };
    const auto seed = unsigned(spec.order()) + 5;
    fillRandom(want, seed);
    run(base, want);
    fillRandom(got, seed);
    run(spec, got);
    double err = 0, norm = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        err += (double(got[i]) - want[i]) * (double(got[i]) - want[i]);
        norm += double(want[i]) * want[i];
    }
    return std::sqrt(err / norm);
}

// Expects error below bound and prints both, so that a run shows the margin at every order.
void expectBelow(const char* what, double error, double bound)
{
    EXPECT_LT(error, bound) << what;
    std::printf("%-34s %.3g (bound %.3g)\n", what, error, bound);
}

struct LargeSlowCase
{
    int level;
    std::int32_t order;
};

std::vector<LargeSlowCase> largeCases()
{
    std::vector<LargeSlowCase> cases;
    for (int level : {2, 3, 4, 5})
        for (std::int32_t order = level == 5 ? 20 : 17; order <= 29; ++order)
            cases.push_back({level, order});
    return cases;
}

// One case per level and order, so that each runs (and is timed out) on its own: the largest
// take minutes and gigabytes.
class FftLevelsLargeSlow : public ::testing::TestWithParam<LargeSlowCase>
{
protected:
    void SetUp() override { SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(GetParam().level); }
};

TEST_P(FftLevelsLargeSlow, ForwardAndInverseStayWithinTheOracleBound)
{
    const auto [level, order] = GetParam();
    const FftLevelSpec spec(level, order, 8);
    const std::size_t n = spec.points();
    if (order <= kLastOracleOrder) {
        for (FftOp op : {FftOp::forward, FftOp::inverse}) {
            const std::vector<float> input = fftRandomInput(n, unsigned(order) + 11);
            const std::vector<float> output = fftRun(spec, op, input);
            expectBelow(fftIsInverse(op) ? "inverse, from the oracle" : "forward, from the oracle",
                        fftOracleError(spec, op, input, output), fftOracleBound(order));
            EXPECT_TRUE(sameBits(output, fftRun(spec, op, input, {0, 0, true}))) << fftOpName(op);
        }
        return;
    }
    // The largest blocks: two arrays, reused throughout, and no guard copies.
    std::vector<float> src(n, 0.0f), dst(n);
    const Sparse x = sparseSamples(order, unsigned(order));
    for (std::size_t j = 0; j < x.at.size(); ++j)
        src[x.at[j]] += float(x.value[j]);
    ASSERT_EQ(simd::dispatch::fftRealForward[level](src.data(), dst.data(), spec.get(), nullptr), 0);
    expectBelow("forward, sparse, sampled bins", forwardSampledError(dst, x, order), fftOracleBound(order));
    ASSERT_EQ(simd::dispatch::fftRealForward[level](src.data(), src.data(), spec.get(), nullptr), 0);
    EXPECT_EQ(std::memcmp(src.data(), dst.data(), 4 * n), 0) << "forward in place";

    std::fill(src.begin(), src.end(), 0.0f);
    for (std::size_t j = 0; j < x.at.size(); ++j) {
        const std::uint64_t k = x.at[j] % (n / 2);
        if (k == 0)
            continue;
        src[2 * k] += float(x.value[j]);
        src[2 * k + 1] += float(x.value[j] / 2);
    }
    ASSERT_EQ(simd::dispatch::fftRealInverse[level](src.data(), dst.data(), spec.get(), nullptr), 0);
    expectBelow("inverse, sparse, sampled positions", inverseSampledError(dst, x, order),
                fftOracleBound(order));
    ASSERT_EQ(simd::dispatch::fftRealInverse[level](src.data(), src.data(), spec.get(), nullptr), 0);
    EXPECT_EQ(std::memcmp(src.data(), dst.data(), 4 * n), 0) << "inverse in place";

    // Scaled by 1/sqrt(N) both ways, so the scale of the innermost blocks is checked too.
    const FftLevelSpec base(0, order, 4), scaled(level, order, 4);
    expectBelow("forward, dense, from level 0", levelZeroDistance(base, scaled, FftOp::forward, src, dst),
                2 * fftOracleBound(order));
    expectBelow("inverse, dense, from level 0", levelZeroDistance(base, scaled, FftOp::inverse, src, dst),
                2 * fftOracleBound(order));
}

std::string largeCaseName(const ::testing::TestParamInfo<LargeSlowCase>& info)
{
    char name[32];
    std::snprintf(name, sizeof name, "L%d_order%d", info.param.level, int(info.param.order));
    return name;
}

INSTANTIATE_TEST_SUITE_P(Orders, FftLevelsLargeSlow, ::testing::ValuesIn(largeCases()), largeCaseName);

} // namespace
