#pragma once

// Sample data of audio files turned into 16-bit samples, and floating-point samples summed up
// into one minimum and maximum per display column.
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace native::platform {

enum class SampleFormat {
    unsigned8,
    signed16LittleEndian,
    signed24LittleEndian,
    signed32LittleEndian,
    float32LittleEndian,
};

constexpr std::size_t bytesPerSample(SampleFormat format)
{
    switch (format) {
    case SampleFormat::unsigned8:
        return 1;
    case SampleFormat::signed16LittleEndian:
        return 2;
    case SampleFormat::signed24LittleEndian:
        return 3;
    default:
        return 4;
    }
}

// Samples are converted in chunks of this many values, each handed on in one piece.
constexpr std::int32_t conversionChunk = 1024;

// A floating-point sample scaled by 32768, truncated toward zero and clamped to 16 bits; NaN
// gives 0.
inline std::int16_t floatSampleToShort(float x) noexcept
{
    const float scaled = x * 32768.0f;
    const float clamped = std::min(std::max(scaled, -32768.0f), 32767.0f);
    return static_cast<std::int16_t>(scaled == scaled ? static_cast<std::int32_t>(clamped) : 0);
}

// For its lifetime the thread flushes denormals to zero, treats denormal inputs as zero, masks
// every floating-point exception and rounds to nearest; the caller's mode comes back after.
class FloatModeScope
{
public:
    FloatModeScope() noexcept : saved_(_mm_getcsr())
    {
        constexpr unsigned allExceptionsMasked = 0x1F80, flushToZero = 0x8000, denormalsAreZero = 0x0040;
        _mm_setcsr(allExceptionsMasked | flushToZero | denormalsAreZero);
    }
    FloatModeScope(const FloatModeScope&) = delete;
    FloatModeScope& operator=(const FloatModeScope&) = delete;
    ~FloatModeScope() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

// Converts n (at most conversionChunk) packed samples of the format into values.
void convertChunk(SampleFormat format, const std::uint8_t* source, std::int16_t* values,
                  std::int32_t n) noexcept;

// Converts count packed samples at source; write(offset, values, n) receives each chunk of at
// most conversionChunk values in order. A count of 0 or less writes nothing.
template <typename Write>
void convertSamples(SampleFormat format, const std::uint8_t* source, std::int32_t count, Write&& write)
{
    std::array<std::int16_t, conversionChunk> values;
    auto run = [&] {
        for (std::int32_t done = 0; done < count;) {
            const std::int32_t n = std::min(count - done, conversionChunk);
            convertChunk(format, source + static_cast<std::size_t>(done) * bytesPerSample(format),
                         values.data(), n);
            write(done, values.data(), n);
            done += n;
        }
    };
    if (format == SampleFormat::float32LittleEndian) {
        const FloatModeScope mode;
        run();
    } else {
        run();
    }
}

// One (minimum, maximum) pair per column into output[2i], output[2i + 1]. Columns step through
// the samples in 16.16 fixed point from start by step (NaN counts as 0, infinities and huge values
// are clamped); each column spans the samples from its position to the next column's position
// inclusive, within the samples. The running values start at 0, and NaN samples change neither.
void waveformMinMaxPairs(const float* samples, std::int32_t sampleCount, std::int32_t pairCount,
                         float* output, double start, double step) noexcept;

} // namespace native::platform
