/*
 * Designs four windowed FIR kernels, keeps their spectra, and filters blocks of samples by
 * overlap-save FFT convolution. setup must run first: it builds the kernels, applies the window
 * and transforms each one. process then walks the block in steps of hop, has assembleSegment put
 * 256 earlier frames ahead of each step, and multiplies one forward spectrum by each of the four
 * filter spectra. No samples are kept between calls, so continuity across blocks depends on the
 * caller passing the previous block.
 */
#include "SubbandFilterBank.h"

#include "signal/fft/FftReal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace onset_analyzer {

namespace {

constexpr std::int32_t centre = (SubbandFilterBank::taps - 1) / 2;

// The low-pass kernel value of edge scale a = e / fs at tap offset u: sinc in double, the scale in
// float.
float lowPassTap(float u, float a)
{
    // The centre tap has u = 0, where sin(x) / x would be 0 / 0; the limit 1 makes that tap
    // exactly a.
    const float z = u * a;
    double s = 1.0;
    if (z != 0.0f) {
        const double x = std::numbers::pi * static_cast<double>(z);
        s = std::sin(x) / x;
    }
    return static_cast<float>(s) * a;
}

float edgeScale(float edge, float sampleRate)
{
    return (1.0f / sampleRate) * edge;
}

// Copies count samples, a non-finite one as 0: one NaN would otherwise stay in the envelopes and
// running sums downstream for good.
void copyFinite(const float* source, float* target, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i) {
        const float value = source[i];
        target[i] = std::isfinite(value) ? value : 0.0f;
    }
}

bool allFinite(const float* samples, std::int64_t count)
{
    bool finite = true;
    for (std::int64_t i = 0; i < count; ++i)
        finite &= std::isfinite(samples[i]);
    return finite;
}

} // namespace

SubbandFilterBank::SubbandFilterBank() : fft_(order, simd::fftScaling::inverseByN) {}

void SubbandFilterBank::makeLowPassKernel(float* kernel, float edge, float sampleRate)
{
    const float a = edgeScale(edge, sampleRate);
    for (std::int32_t i = 0; i < taps; ++i)
        kernel[i] = lowPassTap(static_cast<float>(i - centre), a);
}

// Subtracting neighbouring low-passes makes the four bands add up, apart from rounding, to the
// low-pass of the highest edge: each inner edge enters once with plus and once with minus.
void SubbandFilterBank::makeBandPassKernel(float* kernel, float lowEdge, float highEdge, float sampleRate)
{
    const float low = edgeScale(lowEdge, sampleRate);
    const float high = edgeScale(highEdge, sampleRate);
    for (std::int32_t i = 0; i < taps; ++i) {
        const float u = static_cast<float>(i - centre);
        kernel[i] = lowPassTap(u, high) - lowPassTap(u, low);
    }
}

void SubbandFilterBank::setup(const std::array<float, bandCount>& edges, float sampleRate)
{
    for (auto& spectrum : filterSpectra_)
        spectrum.allocate(points);
    segment_.allocate(points);
    spectrum_.allocate(points);
    product_.allocate(points);

    makeLowPassKernel(kernels_[0].data(), edges[0], sampleRate);
    for (std::int32_t band = 1; band < bandCount; ++band)
        makeBandPassKernel(kernels_[band].data(), edges[band - 1], edges[band], sampleRate);

    // Symmetric Hamming window: 0.08 at both ends, 1 at the centre.
    for (std::int32_t band = 0; band < bandCount; ++band) {
        // The 257 taps are followed by 7935 zeros, so the filter spectrum has the length of a
        // segment's; refilling also clears what the last use left in this shared buffer.
        std::fill_n(segment_.data(), points, 0.0f);
        for (std::int32_t i = 0; i < taps; ++i) {
            const auto w =
                static_cast<float>(0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (taps - 1)));
            kernels_[band][i] *= w;
            segment_.data()[i] = kernels_[band][i];
        }
        fft_.forward(segment_.data(), filterSpectra_[band].data());
    }
    // Set last, so a first setup that throws while allocating leaves process refusing.
    ready_ = true;
}

const float* SubbandFilterBank::assembleSegment(const float* block, std::int64_t frames, std::int64_t start,
                                                const engine::SampleBlockBuffer* previous,
                                                const engine::SampleBlockBuffer* next)
{
    const std::int64_t end = start + points;
    if (start >= 0 && end <= frames && allFinite(block + start, points))
        return block + start;

    float* segment = segment_.data();
    std::fill_n(segment, points, 0.0f);
    if (start < 0 && previous != nullptr && previous->channels() > 0) {
        // Frames start .. -1 are the last ones of previous, as far as it reaches.
        const std::int64_t count = std::min(-start, previous->frames());
        // A short previous is aligned to end at frame -1: with start = -256 and 100 frames
        // available, they land in segment[156] to segment[255], after zeros.
        copyFinite(previous->signal(0) + previous->frames() - count, segment + (-start - count), count);
    }
    const std::int64_t first = std::max<std::int64_t>(start, 0);
    const std::int64_t last = std::min(end, frames);
    if (last > first)
        copyFinite(block + first, segment + (first - start), last - first);
    // With 8192 frames the last segment starts at 7680: 512 samples come from the block and up to
    // 7680 from next.
    if (end > frames && next != nullptr && next->channels() > 0) {
        const std::int64_t count = std::min(end - frames, next->frames());
        copyFinite(next->signal(0), segment + (frames - start), count);
    }
    return segment;
}

bool SubbandFilterBank::process(const engine::SampleBlockBuffer& block, engine::SampleBlockBuffer& bands,
                                const engine::SampleBlockBuffer* previous,
                                const engine::SampleBlockBuffer* next)
{
    const std::int64_t frames = bands.frames();
    if (!ready_ || frames < minimumFrames || block.frames() < frames || block.channels() < 1 ||
        bands.layers() < bandCount)
        return false;

    const float* samples = block.signal(0);
    // 10000 frames take two segments, of 7936 and 2064 outputs. bands must not share storage with
    // block, since a later segment reads back 256 frames whose outputs are already written.
    for (std::int64_t first = 0; first < frames; first += hop) {
        const std::int64_t count = std::min<std::int64_t>(frames - first, hop);
        const float* segment = assembleSegment(samples, frames, first - history, previous, next);
        fft_.forward(segment, spectrum_.data());
        for (std::int32_t band = 0; band < bandCount; ++band) {
            simdMulPackedSpectrum(filterSpectra_[band].data(), spectrum_.data(), product_.data(), points);
            fft_.inverse(product_.data(), product_.data());
            // The circular convolution wraps the segment's tail into the first 256 results, so
            // they are skipped; the others equal the linear convolution.
            std::memcpy(bands.signal(band, 0) + first, product_.data() + history,
                        static_cast<std::size_t>(count) * sizeof(float));
        }
    }
    return true;
}

} // namespace onset_analyzer
