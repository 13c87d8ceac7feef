#pragma once

#include "engine/core/files/SampleFormat.h"

#include <cstdint>

namespace engine {

// Conversions between interleaved little-endian file bytes and 32-bit floats. Readers fill
// per-channel arrays (channels: an array of n pointers to at least `frames` floats); writers take
// per-channel arrays or one interleaved array. Integer writers scale by 2^(bits-1), round to
// nearest (ties to even) and clamp, so 1.0 becomes the largest and -1.0 the smallest value; NaN
// becomes the smallest. None of them allocates; any thread.

// Converts frames of format from bytes into the channel arrays. False (nothing written) for Unset
// or an unknown format.
bool readSamples(std::int32_t format, const std::uint8_t* bytes, float* const* channels,
                 std::int32_t channelCount, std::int64_t frames) noexcept;

// Converts frames from the channel arrays into bytes of format. False for a format not writable
// here (PCM8, Unset).
bool writeSamples(std::int32_t format, const float* const* channels, std::int32_t channelCount,
                  std::int64_t frames, std::uint8_t* bytes) noexcept;

// The same from count interleaved samples.
bool writeInterleavedSamples(std::int32_t format, const float* samples, std::int64_t count,
                             std::uint8_t* bytes) noexcept;

} // namespace engine
