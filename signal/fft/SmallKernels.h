#pragma once
// Straight-line transform kernels of the small orders and the table the drivers pick them from.
//
// Real kernels turn N = 2^order samples (order 0..5) into the paired packed spectrum (forward)
// or back (inverse); complex kernels transform M = 1..32 interleaved complex points (level 5: up
// to 64) in natural order, unnormalised, negative exponent forward and positive inverse. A scaled
// kernel multiplies every value once by its scale, inside the kernel: real kernels their
// first-stage sums and differences; complex kernels of 4, 8 and 32 points each output, the
// 16-point ones the operands of their last layer of additions. So a scale of exactly 1 gives the
// unscaled bits. Levels 2 and 4 run the level-0 kernels; level 3 runs all of them compiled for its
// own instruction set (the same bits, infinities and signed zeros included). Level 5 runs the real
// kernels of level 0 compiled for its instruction set (the same bits) and vector complex kernels
// of 16, 32 and 64 points of its own: unscaled they give the level-0 bits at 16 and 32 points;
// scaled, the 16-point ones multiply each output, the 32- and 64-point ones each input.
//
// Every kernel reads its whole input before it writes, writes exactly N (real) or 2M (complex)
// floats, needs only float alignment and works in place. No checks, no state, no work buffer.

#include "signal/dispatch/LevelDispatch.h"

#include <cstdint>

namespace simd {

using FftKernel = void(const float* src, float* dst);
using FftScaledKernel = void(const float* src, float* dst, float scale);

// One direction of one level: the real kernels of orders 0..5 and the complex kernels of 1..64
// points (index log2 M; 64 points at level 5 only, null elsewhere), unscaled and scaled. The
// drivers read real[order] for orders 0..4 and complex[order - 1] for orders 5 and 6 (level 5:
// 5 to 7); the other entries serve tests.
struct FftSmallKernelBlock
{
    FftKernel* real[6];
    FftScaledKernel* realScaled[6];
    FftKernel* complex[7];
    FftScaledKernel* complexScaled[7];
};

// Indexed by processor level; both packed layouts read the same blocks.
extern const FftSmallKernelBlock fftSmallForwardKernels[levelCount];
extern const FftSmallKernelBlock fftSmallInverseKernels[levelCount];

} // namespace simd

// The kernels of one level; simd::level0 serves levels 0, 1, 2 and 4, and its copies fill the slots
// of level 5 too.
#define SIMD_FFT_DECLARE_SMALL_KERNELS(level)                                                                \
    namespace simd::level {                                                                                  \
    void fftSmallRealCopy1(const float* src, float* dst);                                                    \
    void fftSmallRealScaled1(const float* src, float* dst, float scale);                                     \
    void fftSmallRealButterfly2(const float* src, float* dst);                                               \
    void fftSmallRealButterflyScaled2(const float* src, float* dst, float scale);                            \
    void fftSmallRealForward4(const float* src, float* dst);                                                 \
    void fftSmallRealForwardScaled4(const float* src, float* dst, float scale);                              \
    void fftSmallRealForward8(const float* src, float* dst);                                                 \
    void fftSmallRealForwardScaled8(const float* src, float* dst, float scale);                              \
    void fftSmallRealForward16(const float* src, float* dst);                                                \
    void fftSmallRealForwardScaled16(const float* src, float* dst, float scale);                             \
    void fftSmallRealForward32(const float* src, float* dst);                                                \
    void fftSmallRealForwardScaled32(const float* src, float* dst, float scale);                             \
    void fftSmallRealInverse4(const float* src, float* dst);                                                 \
    void fftSmallRealInverseScaled4(const float* src, float* dst, float scale);                              \
    void fftSmallRealInverse8(const float* src, float* dst);                                                 \
    void fftSmallRealInverseScaled8(const float* src, float* dst, float scale);                              \
    void fftSmallRealInverse16(const float* src, float* dst);                                                \
    void fftSmallRealInverseScaled16(const float* src, float* dst, float scale);                             \
    void fftSmallRealInverse32(const float* src, float* dst);                                                \
    void fftSmallRealInverseScaled32(const float* src, float* dst, float scale);                             \
    void fftSmallComplexCopy1(const float* src, float* dst);                                                 \
    void fftSmallComplexScaled1(const float* src, float* dst, float scale);                                  \
    void fftSmallComplexButterfly2(const float* src, float* dst);                                            \
    void fftSmallComplexButterflyScaled2(const float* src, float* dst, float scale);                         \
    void fftSmallComplexForward4(const float* src, float* dst);                                              \
    void fftSmallComplexForwardScaled4(const float* src, float* dst, float scale);                           \
    void fftSmallComplexForward8(const float* src, float* dst);                                              \
    void fftSmallComplexForwardScaled8(const float* src, float* dst, float scale);                           \
    void fftSmallComplexForward16(const float* src, float* dst);                                             \
    void fftSmallComplexForwardScaled16(const float* src, float* dst, float scale);                          \
    void fftSmallComplexForward32(const float* src, float* dst);                                             \
    void fftSmallComplexForwardScaled32(const float* src, float* dst, float scale);                          \
    void fftSmallComplexInverse4(const float* src, float* dst);                                              \
    void fftSmallComplexInverseScaled4(const float* src, float* dst, float scale);                           \
    void fftSmallComplexInverse8(const float* src, float* dst);                                              \
    void fftSmallComplexInverseScaled8(const float* src, float* dst, float scale);                           \
    void fftSmallComplexInverse16(const float* src, float* dst);                                             \
    void fftSmallComplexInverseScaled16(const float* src, float* dst, float scale);                          \
    void fftSmallComplexInverse32(const float* src, float* dst);                                             \
    void fftSmallComplexInverseScaled32(const float* src, float* dst, float scale);                          \
    }
SIMD_FFT_DECLARE_SMALL_KERNELS(level0)
SIMD_FFT_DECLARE_SMALL_KERNELS(level3)
SIMD_FFT_DECLARE_SMALL_KERNELS(level5)

// Level 5 only: the complex transforms of 64 points.
namespace simd::level5 {
void fftSmallComplexForward64(const float* src, float* dst);
void fftSmallComplexForwardScaled64(const float* src, float* dst, float scale);
void fftSmallComplexInverse64(const float* src, float* dst);
void fftSmallComplexInverseScaled64(const float* src, float* dst, float scale);
} // namespace simd::level5
