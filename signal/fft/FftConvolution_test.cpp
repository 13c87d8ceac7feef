// The engine's path end to end: a 257-tap FIR filter applied by order-13 overlap-save (forward
// from a separate block, simdMulPackedSpectrum, inverse in place, one work buffer) against direct
// convolution.
#include "signal/fft/FftReal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Sample rate in Hz, shared by the signal and the filter design so that their frequencies refer to
// the same scale.
constexpr double kRate = 44100.0;

// Two seconds of an audio-like signal: a plucked string (Karplus-Strong) at 196 Hz, a chord of
// decaying partials, a noise burst like a snare hit and a slow sweep, kept within [-1, 1].
std::vector<float> audioSignal()
{
    const std::size_t frames = std::size_t(2 * kRate);
    std::vector<double> s(frames, 0.0);
    // The fixed seed repeats the same signal on every run. The string and the burst draw from this
    // one generator, so changing the period also changes the burst's noise.
    std::mt19937 gen(2024);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // 44100 / 196 is exactly 225 samples, so the cast loses nothing.
    const std::size_t period = std::size_t(kRate / 196.0);
    std::vector<double> string(period);
    for (double& v : string)
        v = noise(gen);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t j = i % period;
        const double next = string[(j + 1) % period];
        s[i] += 0.4 * string[j];
        // Averaging with the neighbour damps high partials faster than low ones, and 0.996 makes
        // the whole string decay. At j = 224 the neighbour is string[0], which this round has
        // already rewritten.
        string[j] = 0.996 * 0.5 * (string[j] + next);
        const double t = double(i) / kRate;
        for (double f : {261.63, 329.63, 392.0, 1046.5})
            s[i] += 0.08 * std::exp(-1.5 * t) * std::sin(2 * std::numbers::pi * f * t);
        if (t > 0.8 && t < 1.0)
            s[i] += 0.3 * std::exp(-25 * (t - 0.8)) * noise(gen);
        s[i] += 0.05 * std::sin(2 * std::numbers::pi * (50 + 4000 * t) * t);
    }
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = float(std::clamp(s[i], -1.0, 1.0));
    return out;
}

// Windowed-sinc low-pass at 3 kHz, Blackman window.
std::vector<float> lowPass(std::size_t taps)
{
    std::vector<float> h(taps);
    const double fc = 3000.0 / kRate;
    const double mid = double(taps - 1) / 2;
    for (std::size_t i = 0; i < taps; ++i) {
        const double x = double(i) - mid;
        // At x = 0 the quotient would be 0 / 0, so its limit 2 * fc is used. With 257 taps mid is
        // 128 and tap 128 takes this branch.
        const double sinc =
            x == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * x) / (std::numbers::pi * x);
        // The window is 0.42 - 0.5 + 0.08 = 0 at both ends and 0.42 + 0.5 + 0.08 = 1 in the
        // middle. It divides by taps - 1, so taps must be at least 2.
        const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * i / (taps - 1)) +
                         0.08 * std::cos(4 * std::numbers::pi * i / (taps - 1));
        h[i] = float(sinc * w);
    }
    return h;
}

TEST(FftConvolution, Order13OverlapSaveEqualsDirectConvolution)
{
    constexpr std::int32_t order = 13;
    constexpr std::size_t n = std::size_t{1} << order;
    constexpr std::size_t taps = 257;
    // Each block repeats 256 old samples, which leaves 8192 - 256 = 7936 new ones. The 88200
    // samples take 12 blocks, the last of which yields 904 outputs.
    constexpr std::size_t hop = n - (taps - 1);
    const std::vector<float> x = audioSignal();
    const std::vector<float> h = lowPass(taps);

    FftRealSpec* spec = nullptr;
    // The loop below applies no factor of its own, so the scaling chosen here must give forward,
    // multiply and inverse a total gain of one.
    ASSERT_EQ(simdFftRealCreate(&spec, order, 2, 1), 0);
    std::int32_t workBytes = 0;
    ASSERT_EQ(simdFftRealBufferSize(spec, &workBytes), 0);
    auto* work = static_cast<std::uint8_t*>(simdMalloc(workBytes));
    auto* filter = static_cast<float*>(simdMalloc(4 * n));
    auto* block = static_cast<float*>(simdMalloc(4 * n));
    auto* spectrum = static_cast<float*>(simdMalloc(4 * n));
    ASSERT_TRUE(work && filter && block && spectrum);

    // The taps are padded with zeros to the full block, so that the filter's spectrum has the same
    // length and packing as the signal's.
    std::fill(block, block + n, 0.0f);
    std::copy(h.begin(), h.end(), block);
    ASSERT_EQ(simdFftRealForward(block, filter, spec, work), 0);

    std::vector<float> y(x.size());
    for (std::size_t start = 0; start < x.size(); start += hop) {
        // The block holds the taps - 1 samples before start, then hop new ones (zeros outside).
        for (std::size_t i = 0; i < n; ++i) {
            // Signed arithmetic is needed because the first block starts before the signal: at
            // start 0, i = 0 gives -256, and i = 256 gives sample 0.
            const std::ptrdiff_t at = std::ptrdiff_t(start + i) - std::ptrdiff_t(taps - 1);
            block[i] = at >= 0 && std::size_t(at) < x.size() ? x[at] : 0.0f;
        }
        ASSERT_EQ(simdFftRealForward(block, spectrum, spec, work), 0);
        ASSERT_EQ(simdMulPackedSpectrum(spectrum, filter, spectrum, std::int32_t(n)), 0);
        ASSERT_EQ(simdFftRealInverse(spectrum, spectrum, spec, work), 0);
        // The first 256 outputs of a block are mixed with its wrapped-around end, because the
        // product of spectra is a circular convolution. Only the hop values after them are kept,
        // cut off at the end of y.
        for (std::size_t i = 0; i < hop && start + i < y.size(); ++i)
            y[start + i] = spectrum[taps - 1 + i];
    }

    double worst = 0, peak = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double direct = 0;
        // k stops at i, which treats samples before the signal as zero, just as the blocks do.
        for (std::size_t k = 0; k < taps && k <= i; ++k)
            direct += double(h[k]) * x[i - k];
        worst = std::max(worst, std::fabs(direct - y[i]));
        peak = std::max(peak, std::fabs(direct));
    }
    // Without a real output level, an all-zero result on both sides would pass the error check.
    EXPECT_GT(peak, 0.1);
    EXPECT_LT(worst, 1e-6) << "peak " << peak;

    simdFree(spectrum);
    simdFree(block);
    simdFree(filter);
    simdFree(work);
    simdFftRealDestroy(spec);
}

} // namespace
