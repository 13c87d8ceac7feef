/*
 * Works out what the running processor can do and reports it as a dispatch level, a feature mask
 * and a largest-cache size. CPUID and XGETBV results come in through a replaceable probe. simdInit
 * builds the level from the mask that simdCpuFeatures returns, while simdMaxCacheSize takes its
 * own path through CPUID leaves 0, 2 and 4. Mask and cache answers are computed on first request
 * and kept in atomics until the probe is replaced. The aligned allocation pair at the end uses
 * none of this and shares only simdAllocator.
 */
#include "signal/dispatch/SimdDispatch.h"

#include "signal/dispatch/CpuProbe.h"

#include <atomic>
#include <cpuid.h>
#include <cstdlib>
#include <cstring>

std::int32_t simdLevel = 0;
SimdAllocator simdAllocator = {&std::malloc, &std::calloc, &std::realloc, &std::free};

namespace simd {
namespace {

void hardwareCpuid(std::uint32_t leaf, std::uint32_t subleaf, CpuidRegisters* out)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    *out = {a, b, c, d};
}

// XGETBV raises an invalid-opcode fault unless the OS has enabled OSXSAVE, so callers must test
// CPUID leaf 1 ECX bit 27 first, as computeFeatureMask does.
std::uint64_t hardwareXgetbv0()
{
    std::uint32_t low = 0, high = 0;
    // Encoded by hand: the assembler mnemonic needs -mxsave, which level 0 must not assume.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

constexpr CpuProbe hardwareProbe = {&hardwareCpuid, &hardwareXgetbv0};

// The kept answers. Written once (two threads racing on the first request store the same
// values); relaxed atomics keep that benign race defined.
std::atomic<const CpuProbe*> probe{&hardwareProbe};
// Stored with release after keptMask, so a thread that reads true with acquire also sees the
// finished mask.
std::atomic<bool> maskKnown{false};
std::atomic<std::uint64_t> keptMask{0};
// Doubles as the "known" flag of the cache answer: computeCache stores only 0, 36 or 37, which
// leaves 1 free as the marker.
std::atomic<std::int32_t> cacheStatus{1}; // 1: not asked yet
std::atomic<std::int32_t> cacheSize{0};

CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf = 0)
{
    CpuidRegisters r{};
    probe.load(std::memory_order_relaxed)->cpuid(leaf, subleaf, &r);
    return r;
}

bool bit(std::uint32_t word, int index)
{
    return ((word >> index) & 1u) != 0;
}

std::uint64_t computeFeatureMask()
{
    const CpuidRegisters r = cpuid(1);
    struct Source
    {
        std::uint64_t feature;
        std::uint32_t word;
        int bit;
    };
    const Source sources[] = {
        {feature::mmx, r.edx, 23},   {feature::sse, r.edx, 25},      {feature::sse2, r.edx, 26},
        {feature::sse3, r.ecx, 0},   {feature::ssse3, r.ecx, 9},     {feature::movbe, r.ecx, 22},
        {feature::sse41, r.ecx, 19}, {feature::sse42, r.ecx, 20},    {feature::avx, r.ecx, 28},
        {feature::aes, r.ecx, 25},   {feature::pclmulqdq, r.ecx, 1}, {feature::rdrand, r.ecx, 30},
        {feature::f16c, r.ecx, 29},
    };
    std::uint64_t mask = 0;
    for (const Source& s : sources) {
        if (bit(s.word, s.bit))
            mask |= s.feature;
    }
    if (bit(r.ecx, 27) && bit(r.ecx, 28)) { // OSXSAVE and AVX: ask whether YMM state is saved
        const std::uint64_t xcr0 = probe.load(std::memory_order_relaxed)->xgetbv0();
        // Bits 1 and 2 of XCR0 stand for the XMM and YMM state, and AVX needs both: 7 passes, 2
        // does not.
        if ((xcr0 & 6) == 6)
            mask |= feature::avxStateSaved;
    }
    // Bits 8 to 11 of EAX are the base family: 0x00000B00 gives 11, 0x000906EA gives 6. The extra
    // leaf is asked for family 11 alone.
    if (((r.eax >> 8) & 0xF) == 11 && bit(cpuid(0x20000001).edx, 1)) {
        mask |= feature::family11Vector;
    }
    return mask;
}

std::uint64_t featureMask()
{
    if (!maskKnown.load(std::memory_order_acquire)) {
        keptMask.store(computeFeatureMask(), std::memory_order_relaxed);
        maskKnown.store(true, std::memory_order_release);
    }
    return keptMask.load(std::memory_order_relaxed);
}

// The vendor text is spread over EBX, EDX and ECX, in that order, and has no terminating zero,
// hence the fixed 12-byte comparison.
bool vendorIsIntel(const CpuidRegisters& leaf0)
{
    char vendor[12];
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    return std::memcmp(vendor, "GenuineIntel", 12) == 0;
}

// Cache descriptors of CPUID leaf 2, largest size first, so that the first match is the
// largest listed cache.
struct CacheDescriptor
{
    std::uint8_t descriptor;
    std::int32_t bytes;
};
constexpr std::int32_t KiB = 1024, MiB = 1024 * 1024;
constexpr CacheDescriptor cacheDescriptors[] = {
    {0xEC, 24 * MiB},  {0xEB, 18 * MiB},  {0x4D, 16 * MiB},  {0xEA, 12 * MiB},  {0x4C, 12 * MiB},
    {0xE4, 8 * MiB},   {0xDE, 8 * MiB},   {0x4B, 8 * MiB},   {0x47, 8 * MiB},   {0x4E, 6 * MiB},
    {0x4A, 6 * MiB},   {0xE3, 4 * MiB},   {0xDD, 4 * MiB},   {0xD8, 4 * MiB},   {0x49, 4 * MiB},
    {0x29, 4 * MiB},   {0x46, 4 * MiB},   {0x48, 3 * MiB},   {0xE2, 2 * MiB},   {0xDC, 2 * MiB},
    {0xD7, 2 * MiB},   {0xD2, 2 * MiB},   {0x25, 2 * MiB},   {0x7D, 2 * MiB},   {0x85, 2 * MiB},
    {0x45, 2 * MiB},   {0xD6, 1 * MiB},   {0xD1, 1 * MiB},   {0x23, 1 * MiB},   {0x87, 1 * MiB},
    {0x7C, 1 * MiB},   {0x78, 1 * MiB},   {0x84, 1 * MiB},   {0x44, 1 * MiB},   {0xD0, 512 * KiB},
    {0x22, 512 * KiB}, {0x7B, 512 * KiB}, {0x80, 512 * KiB}, {0x86, 512 * KiB}, {0x3E, 512 * KiB},
    {0x7F, 512 * KiB}, {0x83, 512 * KiB}, {0x43, 512 * KiB}, {0x3D, 384 * KiB}, {0x21, 256 * KiB},
    {0x7A, 256 * KiB}, {0x82, 256 * KiB}, {0x3C, 256 * KiB}, {0x3F, 256 * KiB}, {0x42, 256 * KiB},
    {0x3A, 192 * KiB}, {0x79, 128 * KiB}, {0x39, 128 * KiB}, {0x3B, 128 * KiB}, {0x41, 128 * KiB},
};

// Returns 0 when nothing usable is found, which computeCache turns into status::noCache.
std::int32_t cacheFromDescriptors()
{
    const CpuidRegisters r = cpuid(2);
    if ((r.eax & 0xFF) != 1)
        return 0;
    // Room for the most that can be taken: 3 bytes from EAX and 4 from each of the other three
    // registers.
    std::uint8_t candidates[15];
    int count = 0;
    auto take = [&](std::uint32_t word, int firstByte) {
        if (bit(word, 31) || word == 0)
            return; // bit 31: the register holds no descriptors
        for (int i = firstByte; i < 4; ++i)
            candidates[count++] = std::uint8_t(word >> (8 * i));
    };
    take(r.eax, 1); // the low byte of EAX is the iteration count
    take(r.ebx, 0);
    take(r.ecx, 0);
    take(r.edx, 0);
    // The table is the outer loop, so its order decides, not the order of the registers: with 0x43
    // and 0x49 both present, 0x49 is met first and gives 4 MiB.
    for (const CacheDescriptor& entry : cacheDescriptors) {
        for (int i = 0; i < count; ++i) {
            if (candidates[i] == entry.descriptor)
                return entry.bytes;
        }
    }
    return 0;
}

// Walks the subleaves of leaf 4 until cache type 0 ends the list. The bound of 32 keeps the loop
// finite even if a probe never reports type 0.
std::int32_t cacheFromDeterministicParameters()
{
    std::uint32_t largest = 0;
    for (std::uint32_t subleaf = 0; subleaf < 32; ++subleaf) {
        const CpuidRegisters r = cpuid(4, subleaf);
        const std::uint32_t type = r.eax & 0x1F;
        if (type == 0)
            break;
        if (type == 2)
            continue; // instruction cache
        // Each field is stored as its value minus one. Line field 63, partition field 0, way field
        // 15 and ECX 1023 give 64 * 1 * 16 * 1024 bytes, or 1 MiB.
        const std::uint32_t lineSize = (r.ebx & 0xFFF) + 1;
        const std::uint32_t partitions = ((r.ebx >> 12) & 0x3FF) + 1;
        const std::uint32_t ways = (r.ebx >> 22) + 1;
        const std::uint32_t size = lineSize * partitions * ways * (r.ecx + 1); // wraps as 32 bits
        if (size > largest)
            largest = size;
    }
    return std::int32_t(largest);
}

void computeCache()
{
    const CpuidRegisters leaf0 = cpuid(0);
    std::int32_t status = status::done, size = 0;
    // EAX of leaf 0 is the highest basic leaf, so a value below 2 means that even the descriptor
    // leaf is absent.
    if (leaf0.eax < 2 || !vendorIsIntel(leaf0)) {
        status = status::notSupported;
    } else {
        size = leaf0.eax < 4 ? cacheFromDescriptors() : cacheFromDeterministicParameters();
        if (size == 0)
            status = status::noCache;
    }
    // The size goes first and the status is released after it, so simdMaxCacheSize cannot see a
    // final status with a stale size.
    cacheSize.store(size, std::memory_order_relaxed);
    cacheStatus.store(status, std::memory_order_release);
}

} // namespace

const CpuProbe& hardwareCpuProbe()
{
    return hardwareProbe;
}

// Keeps the pointer, not a copy, so the replacement must outlive its use. The kept mask and cache
// answer are dropped, but simdLevel stays as it is until simdInit runs again.
void setCpuProbeForTesting(const CpuProbe* replacement)
{
    probe.store(replacement ? replacement : &hardwareProbe, std::memory_order_relaxed);
    maskKnown.store(false, std::memory_order_relaxed);
    cacheStatus.store(1, std::memory_order_relaxed);
    cacheSize.store(0, std::memory_order_relaxed);
}

} // namespace simd

extern "C" {

std::int32_t simdCpuFeatures(std::uint64_t* mask, CpuidRegisters* registers)
{
    const std::uint64_t features = simd::featureMask();
    if (mask == nullptr)
        return simd::status::nullPointer;
    // The same word carries the request in and the mask out, so it must be read before it is
    // overwritten.
    const std::uint64_t request = *mask;
    *mask = features;
    if (registers == nullptr)
        return simd::status::done;
    if (request == simd::requestGetInfo) {
        *registers = simd::cpuid(registers->eax, registers->ecx);
    } else {
        *registers = simd::cpuid(1, 0);
    }
    return simd::status::done;
}

std::int32_t simdInit()
{
    std::uint64_t mask = 0;
    CpuidRegisters leaf1{};
    simdCpuFeatures(&mask, &leaf1);
    using namespace simd;
    std::int32_t result = status::done;
    std::int32_t level = levelSse2;
    const auto has = [mask](std::uint64_t bits) { return (mask & bits) == bits; };
    // Tested from the highest level down, so the first match wins. AVX without saved YMM state
    // falls through to SSE4.1 or lower.
    if (has(feature::avx | feature::avxStateSaved)) {
        level = levelAvx;
    } else if (has(feature::sse41)) {
        level = levelSse41;
    } else if (has(feature::ssse3 | feature::movbe)) {
        level = levelSsse3Movbe;
    } else if (has(feature::ssse3)) {
        level = levelSsse3;
    } else if (has(feature::sse3)) {
        level = levelSse3;
    } else {
        result = status::notSupported;
    }
    // Comes last so that it replaces notSupported too: another vendor without SSE3 gets status 20
    // at level 0.
    if (!vendorIsIntel(cpuid(0)))
        result = status::otherVendor;
    simdLevel = level;
    return result;
}

std::int32_t simdMaxCacheSize(std::int32_t* size)
{
    if (size == nullptr)
        return simd::status::nullPointer;
    if (simd::cacheStatus.load(std::memory_order_acquire) == 1)
        simd::computeCache();
    *size = simd::cacheSize.load(std::memory_order_relaxed);
    return simd::cacheStatus.load(std::memory_order_relaxed);
}

void* simdAlignedAlloc(std::int32_t size)
{
    if (size <= 0)
        return nullptr;
    // The block starts at most 39 bytes after raw, so 40 extra bytes always cover it. The sum is
    // made in 64 bits because a size near the int32 limit would overflow.
    void* raw = simdAllocator.allocate(std::size_t(std::uint64_t(size) + 40));
    if (raw == nullptr)
        return nullptr;
    // 8 to 39 bytes lie before the block; the 8 just before it keep the raw address.
    const std::uintptr_t block = (reinterpret_cast<std::uintptr_t>(raw) + 39) & ~std::uintptr_t(31);
    const std::uint64_t rawAddress = reinterpret_cast<std::uintptr_t>(raw);
    std::memcpy(reinterpret_cast<void*>(block - 8), &rawAddress, 8);
    return reinterpret_cast<void*>(block);
}

// Accepts only null or a block from simdAlignedAlloc, since it reads the raw address from the 8
// bytes before the block. The allocator installed now must be able to free what the earlier one
// allocated.
void simdAlignedFree(void* block)
{
    if (block == nullptr)
        return;
    std::uint64_t rawAddress = 0;
    std::memcpy(&rawAddress, static_cast<const char*>(block) - 8, 8);
    simdAllocator.free(reinterpret_cast<void*>(std::uintptr_t(rawAddress)));
}

} // extern "C"
