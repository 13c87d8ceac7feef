/*
 * Reads a cache size and a core count from CPUID, and compares byte counts with fixed gates and a
 * cache size. The descriptor search returns 0 when it finds no size, and a cache size of 0 makes
 * both comparisons false. The comparisons make no query themselves but take the cache size, and
 * for copies the core count, as arguments.
 */
#include "signal/fft/MemoryHelpers.h"

#include "signal/dispatch/SimdDispatch.h"

namespace simd {

namespace {

// One CPUID query through the library's processor probe.
CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf)
{
    std::uint64_t request = requestGetInfo;
    CpuidRegisters registers{leaf, 0, subleaf, 0};
    simdCpuFeatures(&request, &registers);
    return registers;
}

// Leaf-2 descriptor byte and the size it names as a code c: size = (c >> 4) << ((c & 15) + 18).
// Ordered from the largest size down, so the first match is the largest cache named.
struct CacheDescriptor
{
    std::uint8_t descriptor;
    // For example, 0x93 gives 9 << (3 + 18), which is 18 MiB.
    std::uint8_t sizeCode;
};
constexpr CacheDescriptor kCacheDescriptors[] = {
    {0xEC, 0x35},                                                                       // 24 MiB
    {0xEB, 0x93},                                                                       // 18 MiB
    {0x4D, 0x16},                                                                       // 16 MiB
    {0xEA, 0x34}, {0x4C, 0x34},                                                         // 12 MiB
    {0xE4, 0x15}, {0xDE, 0x15}, {0x4B, 0x15}, {0x47, 0x15},                             // 8 MiB
    {0x4E, 0x33}, {0x4A, 0x33},                                                         // 6 MiB
    {0xE3, 0x14}, {0xDD, 0x14}, {0xD8, 0x14}, {0x49, 0x14}, {0x29, 0x14}, {0x46, 0x14}, // 4 MiB
    {0x48, 0x32},                                                                       // 3 MiB
    {0xE2, 0x13}, {0xDC, 0x13}, {0xD7, 0x13}, {0xD2, 0x13}, {0x25, 0x13}, {0x7D, 0x13},
    {0x85, 0x13}, {0x45, 0x13}, // 2 MiB
    {0xD6, 0x12}, {0xD1, 0x12}, {0x23, 0x12}, {0x87, 0x12}, {0x7C, 0x12}, {0x78, 0x12},
    {0x84, 0x12}, {0x44, 0x12}, // 1 MiB
    {0xD0, 0x11}, {0x22, 0x11}, {0x7B, 0x11}, {0x80, 0x11}, {0x86, 0x11}, {0x3E, 0x11},
    {0x7F, 0x11}, {0x83, 0x11}, {0x43, 0x11}, // 512 KiB
    {0x00, 0x00},
};
// 43 descriptors and the closing zero row that ends the search.
static_assert(sizeof(kCacheDescriptors) / sizeof(kCacheDescriptors[0]) == 44);

bool isGenuineIntel(const CpuidRegisters& leaf0)
{
    return leaf0.ebx == 0x756E6547 && leaf0.edx == 0x49656E69 &&
           leaf0.ecx == 0x6C65746E; // "Genu" "ineI" "ntel"
}

} // namespace

std::int32_t simdDescriptorCacheSize()
{
    if (!isGenuineIntel(cpuid(0, 0)))
        return 0;
    const CpuidRegisters leaf2 = cpuid(2, 0);
    // The low byte of eax is the number of times leaf 2 must be queried, not a descriptor. Only a
    // count of 1 is handled, and the byte is masked off below so that it cannot match a row.
    if ((leaf2.eax & 0xFF) != 1)
        return 0;
    const std::uint32_t registers[4] = {leaf2.eax & ~std::uint32_t{0xFF}, leaf2.ebx, leaf2.ecx, leaf2.edx};
    // Rows form the outer loop, so the largest size wins whichever register names it: with 0x43
    // and 0x29 both present, 0x29 is found first and gives 4 MiB.
    for (const CacheDescriptor& row : kCacheDescriptors) {
        if (row.descriptor == 0)
            break;
        for (std::uint32_t reg : registers) {
            if (reg & 0x80000000u)
                continue; // carries no descriptors
            for (int byte = 0; byte < 4; ++byte) {
                if (((reg >> (8 * byte)) & 0xFF) == row.descriptor)
                    return (row.sizeCode >> 4) << ((row.sizeCode & 15) + 18);
            }
        }
    }
    return 0;
}

std::int32_t simdLeaf4CoreCount()
{
    if (cpuid(0, 0).eax < 4)
        return 1;
    // The top six bits hold the count less one, so a field of 7 gives 8 and the result lies
    // between 1 and 64.
    return static_cast<std::int32_t>(cpuid(4, 0).eax >> 26) + 1;
}

bool simdZeroStreams(std::size_t rest, std::int32_t cacheBytes)
{
    // The sign test must come before the cast, which would turn a negative size into a huge one.
    return rest > zeroStreamGate && cacheBytes > 0 && rest >= static_cast<std::size_t>(cacheBytes);
}

bool simdCopyStreamsLevel0(std::size_t rest, std::int32_t cacheBytes, std::int32_t cores)
{
    // The threshold is half of one core's share: 8 MiB over 4 cores gives 1 MiB. The core count
    // must not be 0, as it is a divisor.
    return rest >= copyStreamGate && cacheBytes > 0 &&
           rest >= static_cast<std::size_t>(cacheBytes / cores / 2);
}

} // namespace simd
