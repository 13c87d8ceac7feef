#pragma once
// The processor-identification instructions behind the feature mask, level selection and the
// cache query, replaceable so that tests can present any processor.

#include "signal/dispatch/SimdDispatch.h"

#include <cstdint>

namespace simd {

struct CpuProbe
{
    // CPUID with the given leaf and subleaf.
    void (*cpuid)(std::uint32_t leaf, std::uint32_t subleaf, CpuidRegisters* out);
    // XGETBV with ECX = 0 (only asked when the processor reports OSXSAVE and AVX).
    std::uint64_t (*xgetbv0)();
};

// The probe of the processor we run on.
const CpuProbe& hardwareCpuProbe();

// Replaces the probe (null restores the hardware one) and forgets the kept feature mask and
// cache answer, so that the next request recomputes them. Tests only: not thread-safe.
void setCpuProbeForTesting(const CpuProbe* probe);

} // namespace simd
