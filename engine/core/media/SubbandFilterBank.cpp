/*
 * Splits a block into bands by multiplying spectra instead of running the long filters directly.
 * generate makes a bank, lets design build the windowed responses and their spectra, then has
 * convolve walk the block in overlapping segments, each transformed once and multiplied by every
 * band's spectrum. design has to come first: until then channels_ is 0 and convolve writes
 * nothing. segment_, spectrum_ and product_ are scratch shared by the calls, so a bank serves one
 * thread at a time.
 */
#include "engine/core/media/SubbandFilterBank.h"

#include "signal/fft/FftReal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace engine {

namespace {

// a(f) x s((n - centre) x a(f)): the lowpass of parameter f at tap n, the argument formed in single
// precision and the sine taken in double.
float lowpassTap(std::int32_t n, float a)
{
    const float x = float(n - SubbandFilterBank::centre) * a;
    // At the centre tap the quotient below would be 0/0; its limit is 1, which leaves a.
    if (x == 0.0f)
        return a;
    const double px = std::numbers::pi * double(x);
    return a * float(std::sin(px) / px);
}

} // namespace

SubbandFilterBank::SubbandFilterBank()
    : fft_(order, simd::fftScaling::inverseByN), segment_(points), spectrum_(points), product_(points)
{
    for (auto& spectrum : spectra_)
        spectrum.allocate(points);
}

void SubbandFilterBank::design(std::int32_t channels, float sampleRate)
{
    // A six-channel stream gives 2 here; convolve loops over this count and subbandChannels()
    // reports it.
    channels_ = std::clamp(channels, 1, 2);
    std::array<float, 3> a{};
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = bandParameters[i] / sampleRate;
    for (std::int32_t n = 0; n < taps; ++n) {
        // The differences telescope: low + (middle - low) + (high - middle) - high is 0 at each
        // tap, so with the unit tap added below the four responses sum to a single 1 at the
        // centre.
        const float low = lowpassTap(n, a[0]);
        const float middle = lowpassTap(n, a[1]);
        const float high = lowpassTap(n, a[2]);
        responses_[0][std::size_t(n)] = low;
        responses_[1][std::size_t(n)] = middle - low;
        responses_[2][std::size_t(n)] = high - middle;
        responses_[3][std::size_t(n)] = -high;
    }
    // The window applied next is 0.54 + 0.46 = 1 at tap 512, so this unit tap keeps its height.
    responses_[3][centre] += 1.0f;
    for (std::int32_t band = 0; band < bandCount; ++band) {
        // The 8192 - 1025 = 7167 points behind the response must be zero, or they would act as
        // further taps.
        std::fill_n(segment_.data(), points, 0.0f);
        for (std::int32_t n = 0; n < taps; ++n) {
            const auto w = float(0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * n / (taps - 1)));
            responses_[std::size_t(band)][std::size_t(n)] *= w;
            segment_.data()[n] = responses_[std::size_t(band)][std::size_t(n)];
        }
        fft_.forward(segment_.data(), spectra_[std::size_t(band)].data());
    }
}

// Returns the 8192 input frames from start on. A window wholly inside the block is returned in
// place; one that crosses an edge is put together in segment_ and holds only until the next call.
const float* SubbandFilterBank::segment(const float* current, const float* previous, const float* next,
                                        std::int64_t start)
{
    constexpr std::int64_t n = points;
    constexpr std::int64_t t = blockFrames;
    float* out = segment_.data();
    if (start < 0) {
        const std::int64_t before = -start;
        if (previous)
            std::memcpy(out, previous + t - before, std::size_t(before) * sizeof(float));
        else
            std::fill_n(out, before, 0.0f);
        std::memcpy(out + before, current, std::size_t(n - before) * sizeof(float));
        return out;
    }
    // The last segment has pos 64512 and start 64000, beyond 65536 - 8192 = 57344: 1536 frames
    // come from this block and 6656 from the next.
    if (start > t - n) {
        const std::int64_t inside = t - start;
        std::memcpy(out, current + start, std::size_t(inside) * sizeof(float));
        if (next)
            std::memcpy(out + inside, next, std::size_t(n - inside) * sizeof(float));
        else
            std::fill_n(out + inside, n - inside, 0.0f);
        return out;
    }
    return current + start;
}

void SubbandFilterBank::convolve(const SampleBlockBuffer& samples, SampleBlockBuffer& output,
                                 const SampleBlockBuffer* previous, const SampleBlockBuffer* next)
{
    for (std::int32_t channel = 0; channel < channels_; ++channel) {
        const float* before = previous ? previous->signal(0, channel) : nullptr;
        const float* after = next ? next->signal(0, channel) : nullptr;
        for (std::int64_t pos = 0; pos < blockFrames; pos += hop) {
            const std::int64_t count = std::min<std::int64_t>(hop, blockFrames - pos);
            const float* input = segment(samples.signal(0, channel), before, after, pos - centre);
            fft_.forward(input, spectrum_.data());
            for (std::int32_t band = 0; band < bandCount; ++band) {
                simdMulPackedSpectrum(spectra_[std::size_t(band)].data(), spectrum_.data(), product_.data(),
                                      points);
                fft_.inverse(product_.data(), product_.data());
                // The product is a circular convolution, whose first 1024 outputs mix in the
                // segment's far end and are dropped. Output 1024 + j is frame pos + j, because the
                // input began 512 frames early.
                std::memcpy(output.signal(band, channel) + pos, product_.data() + (taps - 1),
                            std::size_t(count) * sizeof(float));
            }
        }
    }
}

base::core::SmartPtr<SampleBlockBuffer> SubbandFilterBank::generate(const SampleBlockBuffer& samples,
                                                                    float sampleRate,
                                                                    const SampleBlockBuffer* previous,
                                                                    const SampleBlockBuffer* next)
{
    SubbandFilterBank bank;
    bank.design(samples.channels(), sampleRate);
    // Sized after design, since subbandChannels() is only known then.
    auto output = SampleBlockBuffer::create(blockFrames, bank.subbandChannels(), bandCount);
    bank.convolve(samples, *output, previous, next);
    return output;
}

} // namespace engine
