#include "engine/core/runtime/TpdfDither.h"

#include "signal/fft/FftReal.h"

#include <algorithm>
#include <iterator>

namespace engine {

namespace {

// The uniform fill's state; only its first word carries from call to call.
constexpr std::int32_t initialState[6] = {12345678, -1, 1, 0, 0, 0};
std::uint32_t state[6] = {12345678, 0xFFFFFFFF, 1, 0, 0, 0};

} // namespace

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

void applyTpdfDither(float* samples, std::int32_t format, std::int32_t count) noexcept
{
    const float amplitude = ditherAmplitude(format);
    count = std::min(count, maxDitherSamples);
    if (amplitude == 0.0f || count < 1)
        return;
    const float half = amplitude * 0.5f;
    alignas(32) float first[maxDitherSamples];
    alignas(32) float second[maxDitherSamples];
    simdRandUniform(first, count, -half, half, state);
    simdRandUniform(second, count, -half, half, state);
    for (std::int32_t i = 0; i < count; ++i)
        samples[i] = first[i] + samples[i] + second[i];
}

void resetTpdfDither() noexcept
{
    std::copy(std::begin(initialState), std::end(initialState), state);
}

} // namespace engine
