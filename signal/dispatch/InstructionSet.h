#pragma once
// The engine's classification of the processor by the SIMD instruction sets it offers, and the
// flags its buffer kernels read. This is not the vector library's dispatch level (simdLevel): the
// classification only feeds the start-up report and the flags, and the buffer kernels need SSE3
// (a processor below it is reported as insufficient, but nothing stops).
//
// The values are written by detectInstructionSet before any audio runs (on the main thread at
// start, and again with the same result when the engine is first built) and read afterwards from
// any thread without a lock.

#include <cstdint>

namespace simd {

// Values of instructionSetLevel; detectInstructionSet writes only -1 and 1 to 5.
inline constexpr std::int32_t instructionSetInsufficient = -1; // SSE, SSE2 or SSE3 missing
inline constexpr std::int32_t instructionSetSse2 = 0;
inline constexpr std::int32_t instructionSetSse3 = 1;
inline constexpr std::int32_t instructionSetSsse3 = 2;
inline constexpr std::int32_t instructionSetSse41 = 3;
inline constexpr std::int32_t instructionSetSse42 = 4;
inline constexpr std::int32_t instructionSetAvx = 5; // AVX, and the operating system saves its state

extern std::int32_t instructionSetLevel;
extern bool cpuHasSse3;
extern bool cpuHasSsse3;
extern bool cpuHasSse41;
extern bool cpuHasSse42;
extern bool cpuHasAvx; // AVX usable: the processor has it and the operating system saves its state

// Initialises the vector library (simdInit), classifies the processor from its feature mask and,
// when it has SSE, SSE2 and SSE3, sets the five flags and loads engineFloatMode into the calling
// thread's control register, returning true. Otherwise the level becomes -1, the flags and the
// control register stay as they were, and the result is false.
bool detectInstructionSet();

// The name the start-up report gives a level: "AVX", "SSE4.2", ... "Insufficient"; any value
// outside -1 to 5 is "Unknown (Insufficient)".
const char* instructionSetName(std::int32_t level) noexcept;

} // namespace simd
