#include "native/native-platform/SampleConversion.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <bit>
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

// The vector forms below convert eight samples a step (SSE2, with SSSE3's byte shuffle for the
// 24-bit format where the processor has it); the scalar loops finish the chunk and are the
// definition each vector form matches.
namespace {

void convertUnsigned8(const std::uint8_t* source, std::int16_t* values, std::int32_t n) noexcept
{
    std::int32_t i = 0;
    const __m128i signBit = _mm_set1_epi8(static_cast<char>(0x80));
    for (; i + 16 <= n; i += 16) {
        // (b - 128) * 256 is b with its top bit flipped, as the high byte of a 16-bit value.
        const __m128i bytes =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)), signBit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i),
                         _mm_unpacklo_epi8(_mm_setzero_si128(), bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i + 8),
                         _mm_unpackhi_epi8(_mm_setzero_si128(), bytes));
    }
    for (; i < n; ++i)
        values[i] = static_cast<std::int16_t>((source[i] - 128) * 256);
}

void convertSigned16(const std::uint8_t* source, std::int16_t* values, std::int32_t n) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(values, source, static_cast<std::size_t>(n) * sizeof(std::int16_t));
    } else {
        for (std::int32_t i = 0; i < n; ++i)
            values[i] = static_cast<std::int16_t>(source[2 * i] | source[2 * i + 1] << 8);
    }
}

void convertSigned24Scalar(const std::uint8_t* source, std::int16_t* values, std::int32_t from,
                           std::int32_t n) noexcept
{
    for (std::int32_t i = from; i < n; ++i)
        values[i] = static_cast<std::int16_t>(source[3 * i + 1] | source[3 * i + 2] << 8);
}

__attribute__((target("ssse3"))) void convertSigned24Shuffled(const std::uint8_t* source,
                                                              std::int16_t* values, std::int32_t n) noexcept
{
    // Bytes 1 and 2 of each of four packed 3-byte samples, from a 16-byte load of which 12 are used.
    const __m128i pick = _mm_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
    std::int32_t i = 0;
    // Each load reads 16 bytes for 12: stop while the last one stays within the n samples.
    for (; i + 8 <= n && 3 * i + 28 <= 3 * n; i += 8) {
        const __m128i low =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * i)), pick);
        const __m128i high =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * i + 12)), pick);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), _mm_unpacklo_epi64(low, high));
    }
    convertSigned24Scalar(source, values, i, n);
}

void convertSigned24(const std::uint8_t* source, std::int16_t* values, std::int32_t n) noexcept
{
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle)
        convertSigned24Shuffled(source, values, n);
    else
        convertSigned24Scalar(source, values, 0, n);
}

void convertSigned32(const std::uint8_t* source, std::int16_t* values, std::int32_t n) noexcept
{
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The upper half of each little-endian 32-bit value; after the shift it fits 16 bits, so
        // the saturating pack keeps it unchanged.
        const __m128i a =
            _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i)), 16);
        const __m128i b =
            _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i + 16)), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), _mm_packs_epi32(a, b));
    }
    for (; i < n; ++i)
        values[i] = static_cast<std::int16_t>(source[4 * i + 2] | source[4 * i + 3] << 8);
}

void convertFloat32(const std::uint8_t* source, std::int16_t* values, std::int32_t n) noexcept
{
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 lowest = _mm_set1_ps(-32768.0f);
    const __m128 highest = _mm_set1_ps(32767.0f);
    auto four = [&](const std::uint8_t* at) {
        const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float*>(at)), scale);
        const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, lowest), highest);
        // NaN gives 0: the ordered compare is false only for it.
        return _mm_cvttps_epi32(_mm_and_ps(clamped, _mm_cmpord_ps(scaled, scaled)));
    };
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i),
                         _mm_packs_epi32(four(source + 4 * i), four(source + 4 * i + 16)));
    for (; i < n; ++i) {
        float x;
        std::memcpy(&x, source + 4 * i, sizeof x);
        values[i] = floatSampleToShort(x);
    }
}

} // namespace

void convertChunk(SampleFormat format, const std::uint8_t* source, std::int16_t* values,
                  std::int32_t n) noexcept
{
    switch (format) {
    case SampleFormat::unsigned8:
        convertUnsigned8(source, values, n);
        break;
    case SampleFormat::signed16LittleEndian:
        convertSigned16(source, values, n);
        break;
    case SampleFormat::signed24LittleEndian:
        convertSigned24(source, values, n);
        break;
    case SampleFormat::signed32LittleEndian:
        convertSigned32(source, values, n);
        break;
    case SampleFormat::float32LittleEndian:
        convertFloat32(source, values, n);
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
