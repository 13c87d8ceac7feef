#pragma once

#include <cstdint>

namespace engine {
struct AudioBuffer;
}

namespace engine::devices {

// Conversion between a driver channel's samples and the engine's 32-bit floats, once per channel
// per slice. Audio thread: no allocation, no lock, nothing thrown; the type is looked at once per
// call, then one tight loop runs.
//
// Sample type codes (MSB big endian, LSB little endian):
//   0 Int16MSB, 1 Int24MSB, 2 Int32MSB, 3 Float32MSB, 4 Float64MSB,
//   8-11 Int32MSB16/18/20/24 (32-bit containers holding 16, 18, 20 or 24 significant bits),
//   16 Int16LSB, 17 Int24LSB, 18 Int32LSB, 19 Float32LSB, 20 Float64LSB, 24-27 Int32LSB16/18/20/24,
//   32, 33, 40 one-bit stream (DSD) types, one byte a sample.
//
// Output scales by the type's full scale, clamps to its range, then stores; codes 18 and 24 to 27
// round to nearest (ties to even), the other integer types truncate toward zero; floats are
// clamped to [-1, 1]; a NaN gives the type's smallest value. One-bit stream channels get zero
// bytes. Input writes every frame of the destination: a type that carries no audio the engine can
// read (the one-bit streams, unknown codes) reads as silence.
class AsioSampleConverter
{
public:
    // Bytes of one sample of the type; 0 for an unknown code.
    static std::int32_t bytesPerSample(std::int32_t type) noexcept;

    // Driver to float: `frames` samples of `source` from sample `offset` on, one float per frame
    // into `destination` at `stride` floats apart.
    static void toFloat(std::int32_t type, const void* source, std::int32_t offset, float* destination,
                        std::int32_t stride, std::int32_t frames) noexcept;

    // Float to driver: buffer channel `channel` of `buffer` (a constant, a mono or an interleaved
    // stereo signal), `frames` frames, into `destination` from sample `offset` on. Unknown codes
    // write nothing.
    static void fromFloat(std::int32_t type, const engine::AudioBuffer& buffer, std::int32_t channel,
                          void* destination, std::int32_t offset, std::int32_t frames) noexcept;
};

} // namespace engine::devices
