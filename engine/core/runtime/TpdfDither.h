#pragma once

#include "engine/core/files/SampleFormat.h"

#include <cstdint>

namespace engine {

// The sample format codes as the render's callers name them.
enum SampleFormatCode : std::int32_t {
    sampleFormatInt8 = PCM8,
    sampleFormatInt16 = PCM16,
    sampleFormatInt24 = PCM24,
    sampleFormatInt32 = PCM32,
    sampleFormatFloat32 = Float32,
};

// The most samples one call dithers (a stereo offline slice).
inline constexpr std::int32_t maxDitherSamples = 2048;

// One least significant bit of an integer format (2^-7, 2^-15, 2^-23, 2^-31); 0 for any other.
float ditherAmplitude(std::int32_t format) noexcept;

// Adds triangular (TPDF) noise of one least significant bit of the format to `count` floats in
// place: the sum of two uniform values in ±LSB/2. The noise comes from one process-wide generator
// that starts from the same state in every process and runs on from call to call. No noise for
// formats without integer samples. count is at most maxDitherSamples. Only the offline render
// dithers (one thread); the generator takes no lock.
void applyTpdfDither(float* samples, std::int32_t format, std::int32_t count) noexcept;

// Puts the generator back to its state at process start (for tests).
void resetTpdfDither() noexcept;

} // namespace engine
