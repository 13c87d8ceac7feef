#pragma once
// Public interface of the real FFT core: spec life cycle, aligned blocks, packed-spectrum
// multiplication and the uniform random fill.
//
// Every operation is a fixed entry that reads the processor level on each call and continues
// in the body of that level; levels 0 and 1 share one body. Nothing here locks or keeps state
// between calls: a spec is only read after creation, so one spec serves any number of threads.

#include "signal/dispatch/SimdDispatch.h"

#include <cstdint>

namespace simd {

// The FFT's own statuses, beside the shared ones (done, badLength -6, nullPointer -8).
namespace status {
inline constexpr std::int32_t noMemory = -9;     // an allocation failed
inline constexpr std::int32_t badOrder = -15;    // order outside 0..29
inline constexpr std::int32_t badScaling = -16;  // scaling flag not 1, 2, 4 or 8
inline constexpr std::int32_t foreignSpec = -17; // not a live spec, or built by another level's body
} // namespace status

// Scaling flags of simdFftRealCreate (N = 2^order).
namespace fftScaling {
inline constexpr std::int32_t forwardByN = 1;  // forward times 1/N, inverse unscaled
inline constexpr std::int32_t inverseByN = 2;  // forward unscaled, inverse times 1/N
inline constexpr std::int32_t bothBySqrtN = 4; // both directions times 1/sqrt(N)
inline constexpr std::int32_t none = 8;        // neither direction scaled
} // namespace fftScaling

inline constexpr std::int32_t fftSpecIdentifier = 6; // first word of a live spec
inline constexpr std::int32_t fftMaxOrder = 29;

} // namespace simd

extern "C" {

// Header of one spec block; the block also holds the tables the header points at. It starts on a
// 32-byte boundary and every word an order does not use is zero. Written only by create and
// destroy; transforms and the size query read it.
struct FftRealSpec
{
    std::int32_t identifier;    // simd::fftSpecIdentifier while live, 0 after destroy
    std::int32_t order;         // 0..29, N = 2^order real samples
    std::int32_t forwardScaled; // 1 when forward results are multiplied by scale
    std::int32_t inverseScaled; // 1 when inverse results are multiplied by scale
    float scale;                // 1/N, refined 1/sqrt(N), or 0 for flag 8
    std::int32_t hint;          // stored unchanged; nothing reads it
    std::int32_t workBytes;     // work-buffer bytes a transform needs (without alignment slack)
    std::int32_t ownsMemory;    // 1 when destroy releases the block
    std::int32_t level;         // the level whose create body built the spec (0 for levels 0 and 1);
                                // a transform of another level's body refuses the spec
    std::int32_t* permutation;  // bit-reversal entries, plain or tiled; medium and large orders
    float* complexTwiddles;     // medium transform, or innermost rows of a large one
    float* forwardRealTwiddles; // real post-processing; orders from 5
    float* inverseRealTwiddles; // real pre-processing; orders from 5
    float* columnTwiddles[3];   // column passes of the large decomposition, by recursion depth
};

// 32-byte aligned block of bytes bytes; null when bytes < 1 or memory is short. Release with
// simdFree only.
void* simdMalloc(std::int32_t bytes);
void simdFree(void* block);

// Allocates and initialises a spec for N = 2^order; *specOut is written only on success.
std::int32_t simdFftRealCreate(FftRealSpec** specOut, std::int32_t order, std::int32_t scalingFlag,
                               std::int32_t hint);
// Bytes of work buffer a transform of spec needs: 0 when none, else workBytes + 32 (alignment slack).
std::int32_t simdFftRealBufferSize(const FftRealSpec* spec, std::int32_t* bytesOut);
// Invalidates the spec and releases its block; the pointer is dead afterwards.
std::int32_t simdFftRealDestroy(FftRealSpec* spec);

// Real transforms of N = 2^order floats (spec->order). Forward: X[k] = s * sum x[n] e^(-2 pi i n k / N),
// k = 0..N/2; inverse: x[n] = s * (X[0] + (-1)^n X[N/2] + 2 sum_(k=1..N/2-1) Re(X[k] e^(2 pi i n k / N))),
// with s the spec's scale when that direction is scaled, else 1. Paired layout out of / into the
// forward / inverse, ascending layout for the *Ascending operations (see below). src and dst may be
// one block and must not overlap otherwise; src is only read. work: null (a medium or large order
// then allocates one per call) or at least simdFftRealBufferSize bytes at any address; one work
// buffer per concurrent call. -8 null spec, -17 not a live spec, -8 null src or dst, -9 no memory.
std::int32_t simdFftRealForward(const float* src, float* dst, const FftRealSpec* spec, std::uint8_t* work);
std::int32_t simdFftRealInverse(const float* src, float* dst, const FftRealSpec* spec, std::uint8_t* work);
std::int32_t simdFftRealForwardAscending(const float* src, float* dst, const FftRealSpec* spec,
                                         std::uint8_t* work);
std::int32_t simdFftRealInverseAscending(const float* src, float* dst, const FftRealSpec* spec,
                                         std::uint8_t* work);
std::int32_t simdFftRealForwardAscendingInPlace(float* data, const FftRealSpec* spec, std::uint8_t* work);
std::int32_t simdFftRealInverseAscendingInPlace(float* data, const FftRealSpec* spec, std::uint8_t* work);

// Bin-by-bin products of packed half spectra of len floats (len = N of the real block).
// Paired layout: [X0, X(N/2), Re X1, Im X1, ...]; ascending: [X0, Re X1, Im X1, ..., X(N/2)].
// In place: srcDst = src * srcDst; src may equal srcDst.
std::int32_t simdMulPackedSpectrumInPlace(const float* src, float* srcDst, std::int32_t len);
// dst = a * b; dst may equal a or b.
std::int32_t simdMulPackedSpectrum(const float* a, const float* b, float* dst, std::int32_t len);
std::int32_t simdMulAscendingSpectrumInPlace(const float* src, float* srcDst, std::int32_t len);
// dst = a * b; dst may equal a or b (other partial overlaps are not supported).
std::int32_t simdMulAscendingSpectrum(const float* a, const float* b, float* dst, std::int32_t len);
// srcDst = src * conj(srcDst); the real entries are plain products.
std::int32_t simdMulConjAscendingSpectrumInPlace(const float* src, float* srcDst, std::int32_t len);

// Fills count floats with uniform values between low and high from the caller's state word,
// which is advanced. Calls sharing one state word must not overlap in time.
std::int32_t simdRandUniform(float* dst, std::int32_t count, float low, float high, std::uint32_t* seedState);

} // extern "C"
