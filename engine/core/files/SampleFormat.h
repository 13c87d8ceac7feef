#pragma once

#include <cstdint>

namespace engine {

// The sample formats of the engine's audio files, all little endian.
enum SampleFormat : std::int32_t {
    PCM8 = 0,    // unsigned 8-bit integer (read only)
    PCM16 = 1,   // signed 16-bit integer
    PCM24 = 2,   // signed 24-bit integer in three bytes
    PCM32 = 3,   // signed 32-bit integer (read only)
    Float32 = 4, // 32-bit IEEE float
    Unset = 5,
};

// Bytes of one sample in a file: 1, 2, 3, 4, 4; 0 for Unset and anything else.
constexpr std::int32_t bytesPerSample(std::int32_t format) noexcept
{
    switch (format) {
    case PCM8:
        return 1;
    case PCM16:
        return 2;
    case PCM24:
        return 3;
    case PCM32:
    case Float32:
        return 4;
    default:
        return 0;
    }
}

// Whether the writers produce the format (PCM16, PCM24, Float32).
constexpr bool isWritable(std::int32_t format) noexcept
{
    return format == PCM16 || format == PCM24 || format == Float32;
}

} // namespace engine
