#pragma once

#include "engine/core/files/SampleBlockBuffer.h"
#include "signal/fft/RealFftResources.h"

#include "base/core/SmartPtr.h"

#include <array>
#include <cstdint>

namespace engine {

// Splits a 65536-frame block into four bands (below 125 Hz, 125 to 460 Hz, 460 to 1575 Hz, above
// 1575 Hz) with linear-phase FIR filters of 1025 taps centred on tap 512, applied by FFT
// overlap-save in segments of 8192 points: band b of frame k is the sum over m of h_b[m] x
// x[k + 512 - m], so the bands are aligned with the samples and add up to them. The 512 frames on
// either side come from the neighbouring blocks, zeros without one. Made for one block on the
// "Media Queue" thread and dropped afterwards.
class SubbandFilterBank
{
public:
    static constexpr std::int32_t bandCount = 4;
    static constexpr std::int32_t taps = 1025;
    static constexpr std::int32_t centre = 512;
    static constexpr std::int32_t order = 13;
    static constexpr std::int32_t points = 1 << order;     // N
    static constexpr std::int32_t hop = points - taps + 1; // outputs per segment
    static constexpr std::int64_t blockFrames = 65536;
    // The band parameters in Hz: each band edge lies at half of one.
    static constexpr std::array<float, 3> bandParameters = {250.0f, 920.0f, 3150.0f};

    // Creates the FFT spec, its work buffer and the spectra; std::bad_alloc when memory is short.
    SubbandFilterBank();

    // The four windowed responses and their spectra for the stream's channels (the first two of
    // more are filtered) and sample rate.
    void design(std::int32_t channels, float sampleRate);
    // Fills the output (65536 frames, subbandChannels() channels, four layers) from channels 0 and
    // 1 of samples (65536 frames), extended by the neighbours' frames (null: zeros).
    void convolve(const SampleBlockBuffer& samples, SampleBlockBuffer& output,
                  const SampleBlockBuffer* previous, const SampleBlockBuffer* next);
    // A new subband buffer of the block: design, then convolve.
    static base::core::SmartPtr<SampleBlockBuffer> generate(const SampleBlockBuffer& samples,
                                                            float sampleRate,
                                                            const SampleBlockBuffer* previous,
                                                            const SampleBlockBuffer* next);

    std::int32_t subbandChannels() const noexcept { return channels_; }
    const float* response(std::int32_t band) const noexcept { return responses_[std::size_t(band)].data(); }

private:
    const float* segment(const float* current, const float* previous, const float* next, std::int64_t start);

    simd::RealFft fft_;
    std::array<simd::AlignedFloats, bandCount> spectra_;
    simd::AlignedFloats segment_;
    simd::AlignedFloats spectrum_;
    simd::AlignedFloats product_;
    std::array<std::array<float, taps>, bandCount> responses_{};
    std::int32_t channels_ = 0;
};

} // namespace engine
