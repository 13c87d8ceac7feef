/*
 * Looks up the size of one integer step, fills two stack buffers with uniform noise from one
 * running generator state and adds both to the samples.
 */
#include "engine/core/runtime/TpdfDither.h"

#include "signal/fft/FftReal.h"

#include <algorithm>
#include <iterator>

namespace engine {

float ditherAmplitude(std::int32_t format) noexcept
{
    switch (format) {
    case sampleFormatInt8:
        return 0x1p-7f;
    case sampleFormatInt16:
        return 0x1p-15f;
    case sampleFormatInt24:
        return 0x1p-23f;
    case sampleFormatInt32:
        return 0x1p-31f;
    default:
        return 0.0f;
    }
}

void TpdfDither::apply(float* samples, std::int32_t format, std::int32_t count) noexcept
{
    const float amplitude = ditherAmplitude(format);
    count = std::min(count, maxDitherSamples);
    // Returning here leaves the generator untouched, so an undithered call does not advance the
    // noise run.
    if (amplitude == 0.0f || count < 1)
        return;
    // Two uniform values in ±half sum to a triangular one within ±amplitude: for 16 bits, ±2^-16
    // each, ±2^-15 together.
    const float half = amplitude * 0.5f;
    alignas(32) float first[maxDitherSamples];
    alignas(32) float second[maxDitherSamples];
    simdRandUniform(first, count, -half, half, state_);
    simdRandUniform(second, count, -half, half, state_);
    for (std::int32_t i = 0; i < count; ++i)
        samples[i] = first[i] + samples[i] + second[i];
}

void TpdfDither::reset(std::uint32_t seed) noexcept
{
    const std::uint32_t initial[6] = {seed, 0xFFFFFFFF, 1, 0, 0, 0};
    std::copy(std::begin(initial), std::end(initial), state_);
}

} // namespace engine
