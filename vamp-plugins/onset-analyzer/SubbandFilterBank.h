#pragma once

#include "engine/core/files/SampleBlockBuffer.h"
#include "signal/fft/RealFftResources.h"

#include <array>
#include <cstdint>
#include <span>

namespace onset_analyzer {

// Splits a block of mono samples into four bands with linear-phase FIR filters of 257 taps, by FFT
// convolution in segments of 8192 points (7936 new outputs each). Band k of frame t is
// sum over m of kernel_k[m] * x[t - m]: causal, lagging the input by 128 frames; the frames before
// the block come from the previous block. One thread calls setup and process; the FFT resources
// live as long as the bank, the filter spectra and scratch buffers from setup on.
class SubbandFilterBank
{
public:
    static constexpr std::int32_t bandCount = 4;
    static constexpr std::int32_t taps = 257;
    static constexpr std::int32_t order = 13;
    static constexpr std::int32_t points = 1 << order;     // N
    static constexpr std::int32_t hop = points - taps + 1; // outputs per segment
    static constexpr std::int32_t history = taps - 1;      // frames before each segment's outputs
    static constexpr std::int32_t minimumFrames = hop;     // shorter blocks are refused

    // Creates the FFT spec and its work buffer; std::bad_alloc when either is not there.
    SubbandFilterBank();

    // Designs the kernels for the band edges (Hz; band 0 is the low-pass of edges[0], band k the
    // band-pass of edges[k - 1] and edges[k]) and takes the scratch buffers of process.
    void setup(const std::array<float, bandCount>& edges, float sampleRate);

    // Filters channel 0 of block into layer k of bands (frames 0 .. bands.frames() - 1). previous
    // supplies the 256 frames before the block, next the frames after it that the last segment
    // reads (they change no output); either may be absent or short, zeros then stand in. A
    // non-finite sample is taken as 0. Returns false, writing nothing, before setup, for fewer
    // than minimumFrames frames, when block is shorter than bands, or when bands has fewer than
    // bandCount layers.
    bool process(const engine::SampleBlockBuffer& block, engine::SampleBlockBuffer& bands,
                 const engine::SampleBlockBuffer* previous, const engine::SampleBlockBuffer* next);

    // The windowed kernel of a band, as setup designed it.
    std::span<const float, taps> kernel(std::int32_t band) const noexcept
    {
        return std::span<const float, taps>(kernels_[band].data(), taps);
    }

    // Fills taps floats with the difference of the low-pass kernels of highEdge and lowEdge
    // (unwindowed). The low-pass of edge e is sinc(u * e / fs) * e / fs, u = i - 128, so its
    // transition is centred on e / 2.
    static void makeBandPassKernel(float* kernel, float lowEdge, float highEdge, float sampleRate);
    static void makeLowPassKernel(float* kernel, float edge, float sampleRate);

private:
    // The segment whose first sample is frame start of the block (negative: reaches into
    // previous), copied into segment_ unless it lies inside the block and holds only finite
    // samples, in which case it is read in place.
    const float* assembleSegment(const float* block, std::int64_t frames, std::int64_t start,
                                 const engine::SampleBlockBuffer* previous,
                                 const engine::SampleBlockBuffer* next);

    simd::RealFft fft_;
    std::array<simd::AlignedFloats, bandCount> filterSpectra_;
    simd::AlignedFloats segment_;
    simd::AlignedFloats spectrum_;
    simd::AlignedFloats product_;
    std::array<std::array<float, taps>, bandCount> kernels_{};
    bool ready_ = false;
};

} // namespace onset_analyzer
