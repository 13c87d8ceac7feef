/*
 * Turns packed sample bytes into floats and back. Reading picks a per-sample conversion by format
 * and hands it to readEach, which walks frames and channels; writing goes through store, which
 * returns the advanced output pointer so that calls chain without an offset. The integer formats
 * are assembled from single bytes, while Float32 is copied bit for bit, so values beyond 1.0 and
 * NaN survive in that format.
 */
#include "engine/core/files/SampleConverters.h"

#include <cmath>
#include <cstring>

namespace engine {

namespace {

inline std::int32_t load16(const std::uint8_t* p) noexcept
{
    // The passage through int16_t brings in the sign: bytes 00 80 give 0x8000, which becomes
    // -32768.
    return std::int16_t(std::uint16_t(p[0] | p[1] << 8));
}

// The 24-bit value in the top three bytes of an int32: 2^-31 then scales it to [-1, 1) exactly.
inline std::int32_t load24High(const std::uint8_t* p) noexcept
{
    return std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24);
}

inline std::int32_t load32(const std::uint8_t* p) noexcept
{
    // The shifts are done unsigned, since the top byte can reach the sign bit.
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

inline float loadFloat(const std::uint8_t* p) noexcept
{
    float value;
    // File bytes need not be aligned for a float, so the value is copied and not read through a
    // cast pointer.
    std::memcpy(&value, p, 4);
    return value;
}

// x scaled to an integer format: rounded to nearest in the current (nearest, ties to even) mode and
// clamped; NaN gives the lowest value.
inline std::int32_t toInteger(float x, float scale, float low, float high) noexcept
{
    const float y = x * scale;
    // Written as a negation so that NaN, which fails every comparison, lands here too. Both limits
    // are tested before lrint, whose result is unspecified for values that do not fit. For PCM16,
    // 1.0 scales to 32768 and is cut to 32767, while a scaled 2.5 rounds to 2.
    if (!(y >= low))
        return std::int32_t(low);
    if (y >= high)
        return std::int32_t(high);
    return std::int32_t(std::lrint(y));
}

inline std::uint8_t* store(std::int32_t format, float x, std::uint8_t* out) noexcept
{
    // The low byte goes first in each integer case, and the conversion to unsigned keeps the two's
    // complement bits: -2 in PCM16 is stored as FE FF.
    switch (format) {
    case PCM16: {
        const auto v = std::uint32_t(toInteger(x, 32768.0f, -32768.0f, 32767.0f));
        out[0] = std::uint8_t(v);
        out[1] = std::uint8_t(v >> 8);
        return out + 2;
    }
    case PCM24: {
        const auto v = std::uint32_t(toInteger(x, 8388608.0f, -8388608.0f, 8388607.0f));
        out[0] = std::uint8_t(v);
        out[1] = std::uint8_t(v >> 8);
        out[2] = std::uint8_t(v >> 16);
        return out + 3;
    }
    case PCM32: {
        // 2147483647 is not a float: the top is tested against 2^31 and given as the integer.
        const float y = x * 2147483648.0f;
        // The largest float below 2^31 is 2147483520, so whatever reaches lrint fits an int32. An
        // input of -1.0 takes the second branch, as does NaN.
        std::uint32_t v;
        if (y >= 2147483648.0f)
            v = 0x7fffffffu;
        else if (!(y > -2147483648.0f))
            v = 0x80000000u;
        else
            v = std::uint32_t(std::int32_t(std::lrint(y)));
        out[0] = std::uint8_t(v);
        out[1] = std::uint8_t(v >> 8);
        out[2] = std::uint8_t(v >> 16);
        out[3] = std::uint8_t(v >> 24);
        return out + 4;
    }
    default: // Float32
        std::memcpy(out, &x, 4);
        return out + 4;
    }
}

// One reader loop per format: the conversion inlined into the walk over frames and channels.
template <class Convert>
void readEach(const std::uint8_t* bytes, float* const* channels, std::int32_t channelCount,
              std::int64_t frames, std::int32_t width, Convert convert) noexcept
{
    // Stereo gets its own loop with both pointers held in locals; it gives the same result as the
    // general loop below. The width is the bytes of one sample, so a stereo frame advances by
    // twice that.
    if (channelCount == 2) {
        float* left = channels[0];
        float* right = channels[1];
        for (std::int64_t f = 0; f < frames; ++f, bytes += 2 * width) {
            left[f] = convert(bytes);
            right[f] = convert(bytes + width);
        }
        return;
    }
    for (std::int64_t f = 0; f < frames; ++f)
        for (std::int32_t c = 0; c < channelCount; ++c, bytes += width)
            channels[c][f] = convert(bytes);
}

} // namespace

bool readSamples(std::int32_t format, const std::uint8_t* bytes, float* const* channels,
                 std::int32_t channelCount, std::int64_t frames) noexcept
{
    switch (format) {
    case PCM8:
        readEach(bytes, channels, channelCount, frames, 1,
                 [](const std::uint8_t* p) { return float(std::int32_t(p[0]) - 128) * 0x1p-7f; });
        return true;
    case PCM16:
        readEach(bytes, channels, channelCount, frames, 2,
                 [](const std::uint8_t* p) { return float(load16(p)) * 0x1p-15f; });
        return true;
    case PCM24:
        readEach(bytes, channels, channelCount, frames, 3,
                 [](const std::uint8_t* p) { return float(load24High(p)) * 0x1p-31f; });
        return true;
    case PCM32:
        readEach(bytes, channels, channelCount, frames, 4,
                 [](const std::uint8_t* p) { return float(load32(p)) * 0x1p-31f; });
        return true;
    case Float32:
        readEach(bytes, channels, channelCount, frames, 4, loadFloat);
        return true;
    default:
        return false;
    }
}

bool writeSamples(std::int32_t format, const float* const* channels, std::int32_t channelCount,
                  std::int64_t frames, std::uint8_t* bytes) noexcept
{
    // The format must be checked before the loop, because store treats every code it does not know
    // as Float32 and would write four bytes for each sample.
    if (format != PCM16 && format != PCM24 && format != PCM32 && format != Float32)
        return false;
    for (std::int64_t f = 0; f < frames; ++f)
        for (std::int32_t c = 0; c < channelCount; ++c)
            bytes = store(format, channels[c][f], bytes);
    return true;
}

bool writeInterleavedSamples(std::int32_t format, const float* samples, std::int64_t count,
                             std::uint8_t* bytes) noexcept
{
    // The count is in samples, not frames: 100 stereo frames are 200. Each loop passes store a
    // literal format, so the choice is the same for the whole run.
    switch (format) {
    case PCM16:
        for (std::int64_t i = 0; i < count; ++i)
            bytes = store(PCM16, samples[i], bytes);
        return true;
    case PCM24:
        for (std::int64_t i = 0; i < count; ++i)
            bytes = store(PCM24, samples[i], bytes);
        return true;
    case PCM32:
        for (std::int64_t i = 0; i < count; ++i)
            bytes = store(PCM32, samples[i], bytes);
        return true;
    case Float32:
        // The layout in memory already matches what store would write for Float32, so one copy
        // replaces the loop.
        std::memcpy(bytes, samples, std::size_t(count) * 4);
        return true;
    default:
        return false;
    }
}

} // namespace engine
