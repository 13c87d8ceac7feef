#include "native/native-platform/SampleConversion.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace native::platform {
namespace {

// The value in 16.16 fixed point, truncated toward zero, NaN as 0, clamped to 64 bits.
std::int64_t toFixed(double value)
{
    const double fixed = std::trunc(value * 65536.0);
    if (!(fixed == fixed))
        return 0;
    constexpr double limit = 9223372036854775807.0; // 2^63, itself out of range
    if (fixed >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (fixed <= -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(fixed);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// Minimum and maximum of samples[first, last), starting at 0; minps and maxps keep their second
// operand where the first is NaN.
void minMax(const float* samples, std::int64_t first, std::int64_t last, float& minimum, float& maximum)
{
    __m128 low = _mm_setzero_ps();
    __m128 high = _mm_setzero_ps();
    std::int64_t k = first;
    for (; k + 4 <= last; k += 4) {
        const __m128 values = _mm_loadu_ps(samples + k);
        low = _mm_min_ps(values, low);
        high = _mm_max_ps(values, high);
    }
    for (; k < last; ++k) {
        const __m128 value = _mm_set1_ps(samples[k]);
        low = _mm_min_ps(value, low);
        high = _mm_max_ps(value, high);
    }
    alignas(16) float lows[4], highs[4];
    _mm_store_ps(lows, low);
    _mm_store_ps(highs, high);
    minimum = std::min({lows[0], lows[1], lows[2], lows[3]});
    maximum = std::max({highs[0], highs[1], highs[2], highs[3]});
}

} // namespace

void convertChunk(SampleFormat format, const std::uint8_t* source, std::int16_t* values,
                  std::int32_t n) noexcept
{
    switch (format) {
    case SampleFormat::unsigned8:
        for (std::int32_t i = 0; i < n; ++i)
            values[i] = static_cast<std::int16_t>((source[i] - 128) * 256);
        break;
    case SampleFormat::signed16LittleEndian:
        for (std::int32_t i = 0; i < n; ++i)
            values[i] = static_cast<std::int16_t>(source[2 * i] | source[2 * i + 1] << 8);
        break;
    case SampleFormat::signed24LittleEndian:
        for (std::int32_t i = 0; i < n; ++i)
            values[i] = static_cast<std::int16_t>(source[3 * i + 1] | source[3 * i + 2] << 8);
        break;
    case SampleFormat::signed32LittleEndian:
        for (std::int32_t i = 0; i < n; ++i)
            values[i] = static_cast<std::int16_t>(source[4 * i + 2] | source[4 * i + 3] << 8);
        break;
    case SampleFormat::float32LittleEndian:
        for (std::int32_t i = 0; i < n; ++i) {
            float x;
            std::memcpy(&x, source + 4 * i, sizeof x);
            values[i] = floatSampleToShort(x);
        }
        break;
    }
}

void waveformMinMaxPairs(const float* samples, std::int32_t sampleCount, std::int32_t pairCount,
                         float* output, double start, double step) noexcept
{
    const std::int64_t n = std::max(sampleCount, 0);
    std::int64_t position = toFixed(start);
    const std::int64_t stepFixed = toFixed(step);
    for (std::int32_t i = 0; i < pairCount; ++i) {
        const std::int64_t first = std::min(std::max<std::int64_t>(0, position >> 16), n);
        position = saturatingAdd(position, stepFixed);
        // Exclusive: a column includes the sample where the next one starts.
        const std::int64_t last = std::min((position >> 16) + 1, n);
        float minimum = 0.0f, maximum = 0.0f;
        if (first < last)
            minMax(samples, first, last, minimum, maximum);
        output[2 * i] = minimum;
        output[2 * i + 1] = maximum;
    }
}

} // namespace native::platform
