#pragma once
// Memory helpers shared by the transform kernels: clear, copy, scale in place. Not part of the
// public interface. Each processor level has its own members and a level's kernels call only
// those; the helpers never read the processor level themselves.
//
// Copy and clear choose per call between ordinary and non-temporal stores from the byte count and
// the cache size that the processor's leaf-2 descriptors name (levels 0 to 4). The processor is
// asked through simdCpuFeatures, so a test probe (simd::setCpuProbeForTesting) poses as any
// processor. Any thread may call them on disjoint buffers.

#include <cstddef>
#include <cstdint>

namespace simd {

// Largest cache the leaf-2 descriptors of a "GenuineIntel" processor name, in bytes; 0 when none
// is found. Asked afresh at every use, never kept.
std::int32_t simdDescriptorCacheSize();
// Cores per package as leaf 4 reports them; 1 when the processor has no leaf 4.
std::int32_t simdLeaf4CoreCount();

// The non-temporal decisions for rest bytes left after the destination's alignment head
// (cacheBytes 0: unknown, never stream).
bool simdZeroStreams(std::size_t rest, std::int32_t cacheBytes);
bool simdCopyStreamsLevel0(std::size_t rest, std::int32_t cacheBytes, std::int32_t cores);

inline constexpr std::size_t zeroStreamGate = 0x80000;  // a clear may stream only above 512 KiB
inline constexpr std::size_t copyStreamGate = 0x80000;  // the level-0 copy may stream from 512 KiB
inline constexpr std::size_t copyStreamBlock = 0x40000; // streamed copies move 256 KiB blocks

} // namespace simd

// The members of one level; simd::level0 serves levels 0 and 1.
//   simdZero(dst, n): -8 when dst is null, else -6 when n < 1, else n floats set to +0.0 and 0.
//   simdZeroBytes(dst, bytes): the same for a byte count (the spec initialisation clears with it).
//   simdCopy(src, dst, nbytes): -8 when src or dst is null, else -6 when nbytes < 1, else copies;
//       the buffers must not overlap.
//   simdScaleInPlace(factor, data, n): data[i] *= factor, one rounding each; n >= 1, no checks.
//   simdZeroKernel, simdCopyKernel: the unchecked bodies; nbytes >= 1.
#define SIMD_FFT_DECLARE_MEMORY_HELPERS(level)                                                               \
    namespace simd::level {                                                                                  \
    std::int32_t simdZero(float* dst, std::int32_t n);                                                       \
    std::int32_t simdZeroBytes(void* dst, std::int32_t bytes);                                               \
    std::int32_t simdCopy(const void* src, void* dst, std::int32_t nbytes);                                  \
    void simdScaleInPlace(float factor, float* data, std::int32_t n);                                        \
    void simdZeroKernel(void* dst, std::size_t nbytes);                                                      \
    void simdCopyKernel(const void* src, void* dst, std::size_t nbytes);                                     \
    }
SIMD_FFT_DECLARE_MEMORY_HELPERS(level0)
SIMD_FFT_DECLARE_MEMORY_HELPERS(level5)

// The kernels of levels 2 to 4 call the level-0 members until those levels have their own (they
// differ only in when a copy streams, never in what they write).
#define SIMD_FFT_SHARE_MEMORY_HELPERS(level)                                                                 \
    namespace simd::level {                                                                                  \
    using level0::simdCopy;                                                                                  \
    using level0::simdCopyKernel;                                                                            \
    using level0::simdScaleInPlace;                                                                          \
    using level0::simdZero;                                                                                  \
    using level0::simdZeroBytes;                                                                             \
    using level0::simdZeroKernel;                                                                            \
    }
SIMD_FFT_SHARE_MEMORY_HELPERS(level2)
SIMD_FFT_SHARE_MEMORY_HELPERS(level3)
SIMD_FFT_SHARE_MEMORY_HELPERS(level4)
