/*
 * Turns the feature mask into one level and five flags, then switches the calling thread to the
 * engine's float mode. The level, flags and mode are written only after the mask has been read,
 * and a processor below SSE3 leaves early with just the level changed.
 */
#include "signal/dispatch/InstructionSet.h"

#include "signal/dispatch/FloatMode.h"
#include "signal/dispatch/SimdDispatch.h"

namespace simd {

std::int32_t instructionSetLevel = 0;
bool cpuHasSse3 = false;
bool cpuHasSsse3 = false;
bool cpuHasSse41 = false;
bool cpuHasSse42 = false;
bool cpuHasAvx = false;

bool detectInstructionSet()
{
    simdInit();
    // The variable goes in holding the request and is read afterwards as the feature bits.
    std::uint64_t mask = requestGetInfo;
    simdCpuFeatures(&mask, nullptr);
    // Every requested bit must be set, so AVX without saved state counts as no AVX.
    const auto has = [mask](std::uint64_t bits) { return (mask & bits) == bits; };
    if (!has(feature::sse | feature::sse2 | feature::sse3)) {
        instructionSetLevel = instructionSetInsufficient;
        return false;
    }
    cpuHasSse3 = true;
    cpuHasSsse3 = has(feature::ssse3);
    cpuHasSse41 = has(feature::sse41);
    cpuHasSse42 = has(feature::sse42);
    cpuHasAvx = has(feature::avx | feature::avxStateSaved);
    // Highest first: SSE4.2 without SSE4.1 still gives level 4 while cpuHasSse41 stays false.
    if (cpuHasAvx)
        instructionSetLevel = instructionSetAvx;
    else if (cpuHasSse42)
        instructionSetLevel = instructionSetSse42;
    else if (cpuHasSse41)
        instructionSetLevel = instructionSetSse41;
    else if (cpuHasSsse3)
        instructionSetLevel = instructionSetSsse3;
    else
        instructionSetLevel = instructionSetSse3;
    setFloatMode(engineFloatMode);
    return true;
}

const char* instructionSetName(std::int32_t level) noexcept
{
    switch (level) {
    case instructionSetInsufficient:
        return "Insufficient";
    case instructionSetSse2:
        return "SSE2 (Insufficient)";
    case instructionSetSse3:
        return "SSE3";
    case instructionSetSsse3:
        return "SSSE3";
    case instructionSetSse41:
        return "SSE4.1";
    case instructionSetSse42:
        return "SSE4.2";
    case instructionSetAvx:
        return "AVX";
    default:
        return "Unknown (Insufficient)";
    }
}

} // namespace simd
