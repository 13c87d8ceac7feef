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

// Triangular (TPDF) dither of one least significant bit: the sum of two uniform values in ±LSB/2
// added to each sample. Each render owns one generator, so renders on several threads share no
// state; a generator seeded alike gives the same noise in every process. Not thread-safe: one
// thread at a time uses a generator.
class TpdfDither
{
public:
    // The seed every render starts from unless its caller picks another.
    static constexpr std::uint32_t defaultSeed = 12345678;

    explicit TpdfDither(std::uint32_t seed = defaultSeed) noexcept { reset(seed); }

    // Adds the noise of `format`'s least significant bit to `count` floats in place, the run going on
    // from call to call. No noise for formats without integer samples. count is at most
    // maxDitherSamples (more are not dithered).
    void apply(float* samples, std::int32_t format, std::int32_t count) noexcept;
    // Starts the run again from `seed`.
    void reset(std::uint32_t seed = defaultSeed) noexcept;

private:
    // The uniform fill's state; only its first word carries from call to call.
    std::uint32_t state_[6] = {};
};

} // namespace engine
