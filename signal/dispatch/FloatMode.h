#pragma once
// The floating-point mode of the calling thread's SSE unit (its control and status register,
// MXCSR). The mode is per thread: every thread that runs audio sets it itself.

#include <cstdint>

namespace simd {

// The mode the engine runs its audio in: flush-to-zero (bit 15) and denormals-are-zero (bit 6) on,
// all six exceptions masked (bits 7 to 12), rounding to nearest, no exception flag raised.
inline constexpr std::uint32_t engineFloatMode = 0x9FC0;

// The calling thread's mode, exception flags (bits 0 to 5) included.
std::uint32_t floatMode() noexcept;
// Loads `mode` into the calling thread's control register.
void setFloatMode(std::uint32_t mode) noexcept;

} // namespace simd
