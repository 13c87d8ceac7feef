#pragma once
// Tests only: the CPUID answers of real processors of both makers, with what the dispatch, the
// instruction-set classification and the cache queries make of them, so that the branches that
// read the vendor, the feature bits and the cache leaves run on any machine, whichever maker built
// it. Each record holds the leaves the code asks (0, 1, 2, 4) as the processor answers them, and
// XCR0 as a current Linux kernel sets it; the AMD records also hold their own cache leaf
// (0x8000001D), which the cache queries do not read. Leaves not listed answer zeros, as AMD's
// reserved leaves 2 and 4 do.

#include "signal/dispatch/FakeCpu.h"

#include <cstdint>
#include <vector>

namespace simd::testing {

struct RecordedLeaf
{
    std::uint32_t leaf, subleaf;
    CpuidRegisters registers;
};

struct RecordedCpu
{
    const char* name;
    std::vector<RecordedLeaf> leaves;
    std::uint64_t xcr0;
    // What the code makes of it.
    std::int32_t level;             // simdLevel after simdInit
    std::int32_t initStatus;        // simdInit's status
    std::int32_t instructionSet;    // instructionSetLevel after detectInstructionSet
    const char* instructionSetName; // its name in the start-up report
    std::int32_t cacheStatus;       // simdMaxCacheSize's status and size
    std::int32_t cacheBytes;
    std::int32_t descriptorCacheBytes; // simdDescriptorCacheSize (the FFT's copy and clear)
    std::int32_t leaf4Cores;           // simdLeaf4CoreCount
};

inline constexpr std::int32_t recordedKiB = 1024, recordedMiB = 1024 * 1024;

inline const std::vector<RecordedCpu>& recordedCpus()
{
    static const std::vector<RecordedCpu> cpus = {
        // Xeon Gold 6148 (Skylake-SP, family 6 model 0x55): AVX-512, 20 cores. Leaf 2 names no
        // cache (0xFF: see leaf 4); leaf 4: 32 KiB L1 data and instruction, 1 MiB L2, 27.5 MiB L3
        // (11 ways of 40960 sets).
        {"Intel Xeon Gold 6148 (Skylake-SP)",
         {{0, 0, {0x16, intel[0], intel[2], intel[1]}},
          {1, 0, {0x00050654, 0x00400800, 0x7FFEFBFF, 0xBFEBFBFF}},
          {2, 0, {0x00FEFF01, 0x000000F0, 0, 0}},
          {4, 0, {0x7C004121, 0x01C0003F, 0x0000003F, 0}},
          {4, 1, {0x7C004122, 0x01C0003F, 0x0000003F, 0}},
          {4, 2, {0x7C004143, 0x03C0003F, 0x000003FF, 0}},
          {4, 3, {0x7C0FC163, 0x0280003F, 0x00009FFF, 4}}},
         0x2FF,
         levelAvx,
         status::done,
         5,
         "AVX",
         status::done,
         64 * 11 * 40960,
         0,
         32},
        // Core 2 Duo E8400 (Penryn, family 6 model 0x17): SSE4.1 without SSE4.2, MOVBE or AVX. Leaf 2
        // names its 6 MiB L2 (0x4E) beside L1 and TLB descriptors; leaf 4 gives the same 6 MiB.
        {"Intel Core 2 Duo E8400 (Penryn)",
         {{0, 0, {0xD, intel[0], intel[2], intel[1]}},
          {1, 0, {0x0001067A, 0x00020800, 0x0008E3FD, 0xBFEBFBFF}},
          {2, 0, {0x05B0B101, 0x005657F0, 0, 0x2CB4304E}},
          {4, 0, {0x04000121, 0x01C0003F, 0x0000003F, 0}},
          {4, 1, {0x04000122, 0x01C0003F, 0x0000003F, 0}},
          {4, 2, {0x04004143, 0x05C0003F, 0x00000FFF, 1}}},
         0,
         levelSse41,
         status::done,
         3,
         "SSE4.1",
         status::done,
         6 * recordedMiB,
         6 * recordedMiB,
         2},
        // EPYC 7742 (Zen 2, family 0x17 model 0x31): AVX2 without AVX-512. Its caches are in leaf
        // 0x8000001D (32 KiB L1, 512 KiB L2, 16 MiB L3 per four cores), which the queries do not
        // read: they answer for "GenuineIntel" only.
        {"AMD EPYC 7742 (Zen 2)",
         {{0, 0, {0x10, amd[0], amd[2], amd[1]}},
          {1, 0, {0x00830F10, 0x00400800, 0x7ED8320B, 0x178BFBFF}},
          {0x8000001D, 0, {0x00004121, 0x01C0003F, 0x0000003F, 0}},
          {0x8000001D, 1, {0x00004122, 0x01C0003F, 0x0000003F, 0}},
          {0x8000001D, 2, {0x00004143, 0x01C0003F, 0x000003FF, 2}},
          {0x8000001D, 3, {0x0001C163, 0x03C0003F, 0x00003FFF, 1}}},
         0x7,
         levelAvx,
         status::otherVendor,
         5,
         "AVX",
         status::notSupported,
         0,
         0,
         1},
        // EPYC 9654 (Zen 4, family 0x19 model 0x11): AVX-512 (XCR0 with the opmask and ZMM states
        // and PKRU). Caches in leaf 0x8000001D: 1 MiB L2, 32 MiB L3 per eight cores.
        {"AMD EPYC 9654 (Zen 4)",
         {{0, 0, {0x10, amd[0], amd[2], amd[1]}},
          {1, 0, {0x00A10F11, 0x00800800, 0x7EFA320B, 0x178BFBFF}},
          {0x8000001D, 0, {0x00004121, 0x01C0003F, 0x0000003F, 0}},
          {0x8000001D, 1, {0x00004122, 0x01C0003F, 0x0000003F, 0}},
          {0x8000001D, 2, {0x00004143, 0x01C0003F, 0x000007FF, 2}},
          {0x8000001D, 3, {0x0003C163, 0x03C0003F, 0x00007FFF, 1}}},
         0x2E7,
         levelAvx,
         status::otherVendor,
         5,
         "AVX",
         status::notSupported,
         0,
         0,
         1},
    };
    return cpus;
}

// The record as a processor for useFakeCpu.
inline FakeCpu fakeCpuOf(const RecordedCpu& recorded)
{
    FakeCpu cpu;
    for (const RecordedLeaf& l : recorded.leaves)
        cpu.leaves[{l.leaf, l.subleaf}] = l.registers;
    cpu.xcr0 = recorded.xcr0;
    return cpu;
}

} // namespace simd::testing
