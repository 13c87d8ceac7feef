#pragma once
// Tests only: a processor made of CPUID answers, presented to the feature mask, the level selection
// and the cache query in place of the real one.

#include "signal/dispatch/CpuProbe.h"

#include <cstdint>
#include <map>
#include <utility>

namespace simd::testing {

// Leaves the processor does not list answer zeros.
struct FakeCpu
{
    std::map<std::pair<std::uint32_t, std::uint32_t>, CpuidRegisters> leaves;
    std::uint64_t xcr0 = 0;
    int cpuidCalls = 0;
};

inline constexpr std::uint32_t intel[3] = {0x756E6547, 0x49656E69, 0x6C65746E}; // Genu ineI ntel
inline constexpr std::uint32_t amd[3] = {0x68747541, 0x69746E65, 0x444D4163};   // Auth enti cAMD

// Leaf-1 bits.
inline constexpr std::uint32_t ecxSse3 = 1u << 0, ecxSsse3 = 1u << 9, ecxSse41 = 1u << 19,
                               ecxSse42 = 1u << 20, ecxMovbe = 1u << 22, ecxOsxsave = 1u << 27,
                               ecxAvx = 1u << 28;
inline constexpr std::uint32_t edxBaseline = (1u << 23) | (1u << 25) | (1u << 26); // MMX SSE SSE2

// Leaves 0 and 1 of a processor with the given vendor, highest leaf and feature words.
inline void setProcessor(FakeCpu& cpu, const std::uint32_t (&vendor)[3], std::uint32_t maxLeaf,
                         std::uint32_t ecx, std::uint32_t edx = edxBaseline, std::uint32_t eax1 = 0x000906EA)
{
    cpu.leaves[{0, 0}] = {maxLeaf, vendor[0], vendor[2], vendor[1]};
    cpu.leaves[{1, 0}] = {eax1, 0, ecx, edx};
}

inline FakeCpu* installedCpu = nullptr;

// Makes `cpu` the processor every query sees from now on (null: the real one again) and forgets the
// answers kept from before. Not thread-safe.
inline void useFakeCpu(FakeCpu* cpu)
{
    static constexpr CpuProbe probe = {
        [](std::uint32_t leaf, std::uint32_t subleaf, CpuidRegisters* out) {
            ++installedCpu->cpuidCalls;
            auto it = installedCpu->leaves.find({leaf, subleaf});
            *out = it == installedCpu->leaves.end() ? CpuidRegisters{} : it->second;
        },
        []() { return installedCpu->xcr0; },
    };
    installedCpu = cpu;
    setCpuProbeForTesting(cpu ? &probe : nullptr);
}

} // namespace simd::testing
