#pragma once
// Processor level selection, the feature mask, the largest data cache and 32-byte aligned
// allocation: the runtime services every kernel of the signal library relies on.
//
// The library carries one body per processor level for each public operation and reaches it
// through a six-entry table indexed by `simdLevel` (see signal/dispatch/LevelDispatch.h).
// `simdInit` is called once, from one thread, before any thread uses the library; until then
// every operation runs its level-0 (SSE2) body. Nothing here throws, prints or locks: every
// outcome is a status (simd::status).

#include <cstddef>
#include <cstdint>

namespace simd {

// Statuses shared by every operation of the signal library. Negative: refused, nothing
// written. Positive: done, with a note (special arguments, processor queries).
namespace status {
inline constexpr std::int32_t done = 0;
inline constexpr std::int32_t badLength = -6;    // a length below 1
inline constexpr std::int32_t nullPointer = -8;  // a required pointer is null
inline constexpr std::int32_t overflow = 12;     // a result beyond the float range
inline constexpr std::int32_t underflow = 17;    // a result below the normal float range
inline constexpr std::int32_t singularity = 18;  // a logarithm of zero
inline constexpr std::int32_t domainError = 19;  // e.g. a logarithm of a negative number
inline constexpr std::int32_t otherVendor = 20;  // level chosen, vendor is not "GenuineIntel"
inline constexpr std::int32_t notSupported = 36; // no SSE3 (level 0), or no cache query
inline constexpr std::int32_t noCache = 37;      // no cache could be identified
} // namespace status

// Processor levels, the index into every dispatch table.
inline constexpr int levelCount = 6;
inline constexpr int levelSse2 = 0;
inline constexpr int levelSse3 = 1;
inline constexpr int levelSsse3 = 2;
inline constexpr int levelSsse3Movbe = 3;
inline constexpr int levelSse41 = 4;
inline constexpr int levelAvx = 5;

// Bits of the feature mask (bits 15 to 63 are always 0).
namespace feature {
inline constexpr std::uint64_t mmx = 1u << 0;
inline constexpr std::uint64_t sse = 1u << 1;
inline constexpr std::uint64_t sse2 = 1u << 2;
inline constexpr std::uint64_t sse3 = 1u << 3;
inline constexpr std::uint64_t ssse3 = 1u << 4;
inline constexpr std::uint64_t movbe = 1u << 5;
inline constexpr std::uint64_t sse41 = 1u << 6;
inline constexpr std::uint64_t sse42 = 1u << 7;
inline constexpr std::uint64_t avx = 1u << 8;
inline constexpr std::uint64_t avxStateSaved = 1u << 9; // the OS saves the AVX registers
inline constexpr std::uint64_t aes = 1u << 10;
inline constexpr std::uint64_t pclmulqdq = 1u << 11;
inline constexpr std::uint64_t family11Vector = 1u << 12;
inline constexpr std::uint64_t rdrand = 1u << 13;
inline constexpr std::uint64_t f16c = 1u << 14;
} // namespace feature

// The request word "getinfoa" (its eight ASCII bytes as one little-endian word): with it,
// simdCpuFeatures runs the CPUID leaf and subleaf the caller put into the record.
inline constexpr std::uint64_t requestGetInfo = 0x616F666E69746567ull;

} // namespace simd

extern "C" {

// The registers of one CPUID query, in the order EAX, EBX, ECX, EDX.
struct CpuidRegisters
{
    std::uint32_t eax;
    std::uint32_t ebx;
    std::uint32_t ecx;
    std::uint32_t edx;
};

// The allocator entry points the library's aligned allocation goes through (only allocate
// and free are used). They start as malloc, calloc, realloc and free.
struct SimdAllocator
{
    void* (*allocate)(std::size_t);
    void* (*allocateZeroed)(std::size_t, std::size_t);
    void* (*reallocate)(void*, std::size_t);
    void (*free)(void*);
};

// The chosen level, 0 to 5; 0 until simdInit runs. Written once, read by every dispatch.
extern std::int32_t simdLevel;
extern SimdAllocator simdAllocator;

// Chooses the level from the processor's features and stores it in simdLevel. Returns 0,
// status::otherVendor (vendor is not "GenuineIntel") or status::notSupported (no SSE3,
// level 0). The level is set whatever the status; a second call chooses the same level.
std::int32_t simdInit();

// Stores the feature mask into *mask (computed on the first call, kept afterwards). If
// `registers` is not null it receives CPUID leaf 1, or, when *mask held simd::requestGetInfo
// on entry, the leaf and subleaf given in its EAX and ECX words. -8 when mask is null (the
// record is then left alone), else 0.
std::int32_t simdCpuFeatures(std::uint64_t* mask, CpuidRegisters* registers);

// Stores the size in bytes of the largest data or unified cache into *size. Returns 0,
// status::notSupported or status::noCache (size 0 for both); -8 when size is null. The
// answer is computed once; later calls return the kept status and size.
std::int32_t simdMaxCacheSize(std::int32_t* size);

// A block of at least `size` bytes aligned to 32 bytes, or null (size below 1, or no
// memory). Release it with simdAlignedFree; null is allowed there.
void* simdAlignedAlloc(std::int32_t size);
void simdAlignedFree(void* block);

} // extern "C"
