// Packed-spectrum multiplication bodies of one processor level (compiled once per level).
#include "signal/fft/SpectrumMultiply.h"

#include "signal/fft/FftReal.h"

#include <emmintrin.h>

namespace simd::SIMD_LEVEL_NS {

namespace {

// (xr*yr - xi*yi, xi*yr + xr*yi) for one pair.
inline void mulPair(const float* x, const float* y, float* out)
{
    const float xr = x[0], xi = x[1], yr = y[0], yi = y[1];
    const float re = xr * yr - xi * yi;
    const float im = xi * yr + xr * yi;
    out[0] = re;
    out[1] = im;
}

// (sr*dr + si*di, si*dr - sr*di): s times the conjugate of d.
inline void mulConjPair(const float* s, const float* d, float* out)
{
    const float sr = s[0], si = s[1], dr = d[0], di = d[1];
    const float re = sr * dr + si * di;
    const float im = si * dr - sr * di;
    out[0] = re;
    out[1] = im;
}

template <bool aligned> __m128 load(const float* p)
{
    return aligned ? _mm_load_ps(p) : _mm_loadu_ps(p);
}

template <bool aligned> void store(float* p, __m128 v)
{
    if constexpr (aligned) {
        _mm_store_ps(p, v);
    } else {
        _mm_storeu_ps(p, v);
    }
}

// Two complex products: x times the real parts of y duplicated, minus (even lanes) or plus (odd
// lanes) the pair-swapped x times the duplicated imaginary parts. The lanes are selected by mask
// rather than with an alternating add-subtract, which gives the same bits on SSE2 alone.
inline __m128 mulTwoPairs(__m128 x, __m128 y)
{
    const __m128 real = _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 imag = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 t1 = _mm_mul_ps(x, real);
    const __m128 t2 = _mm_mul_ps(swapped, imag);
    const __m128 odd = _mm_castsi128_ps(_mm_set_epi32(-1, 0, -1, 0));
    return _mm_or_ps(_mm_andnot_ps(odd, _mm_sub_ps(t1, t2)), _mm_and_ps(odd, _mm_add_ps(t1, t2)));
}

template <bool alignedA, bool alignedB, bool alignedDst>
void mulPairs(const float* a, const float* b, float* dst, std::uint32_t count)
{
    std::uint32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const float* pa = a + 2 * k;
        const float* pb = b + 2 * k;
        const __m128 a0 = load<alignedA>(pa), a1 = load<alignedA>(pa + 4);
        const __m128 b0 = load<alignedB>(pb), b1 = load<alignedB>(pb + 4);
        store<alignedDst>(dst + 2 * k, mulTwoPairs(a0, b0));
        store<alignedDst>(dst + 2 * k + 4, mulTwoPairs(a1, b1));
    }
    for (; k < count; ++k)
        mulPair(a + 2 * k, b + 2 * k, dst + 2 * k);
}

bool aligned16(const void* p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
}

} // namespace

void simdMulComplexPairsInPlace(const float* src, float* srcDst, std::uint32_t count)
{
    if (!aligned16(srcDst)) {
        mulPairs<false, false, false>(src, srcDst, srcDst, count);
    } else if (aligned16(src)) {
        mulPairs<true, true, true>(src, srcDst, srcDst, count);
    } else {
        mulPairs<false, true, true>(src, srcDst, srcDst, count);
    }
}

void simdMulComplexPairs(const float* a, const float* b, float* dst, std::uint32_t count)
{
    if (!aligned16(dst)) {
        mulPairs<false, false, false>(a, b, dst, count);
    } else if (aligned16(a) && aligned16(b)) {
        mulPairs<true, true, true>(a, b, dst, count);
    } else if (aligned16(b)) {
        mulPairs<false, true, true>(a, b, dst, count);
    } else {
        mulPairs<false, false, true>(a, b, dst, count);
    }
}

std::int32_t mulPackedSpectrumInPlace(const float* src, float* srcDst, std::int32_t len)
{
    if (!src || !srcDst)
        return status::nullPointer;
    if (len < 1)
        return status::badLength;
    srcDst[0] = src[0] * srcDst[0];
    const bool even = len % 2 == 0;
    if (even)
        srcDst[1] = src[1] * srcDst[1];
    const std::int32_t first = even ? 2 : 1;
    const auto pairs = static_cast<std::uint32_t>((len - first) / 2);
    if (pairs > 0)
        simdMulComplexPairsInPlace(src + first, srcDst + first, pairs);
    return status::done;
}

std::int32_t mulPackedSpectrum(const float* a, const float* b, float* dst, std::int32_t len)
{
    if (!a || !b || !dst)
        return status::nullPointer;
    if (len < 1)
        return status::badLength;
    dst[0] = a[0] * b[0];
    const bool even = len % 2 == 0;
    if (even)
        dst[1] = a[1] * b[1];
    const std::int32_t first = even ? 2 : 1;
    const auto pairs = static_cast<std::uint32_t>((len - first) / 2);
    if (pairs > 0)
        simdMulComplexPairs(a + first, b + first, dst + first, pairs);
    return status::done;
}

// Ascending layout: real entries 0 and (even len) len-1, pairs from entry 1. Scalar, two pairs
// per step and one more when the count is odd; every pair is read completely before it is written,
// so dst may equal a source.
std::int32_t mulAscendingSpectrum(const float* a, const float* b, float* dst, std::int32_t len)
{
    if (!a || !b || !dst)
        return status::nullPointer;
    if (len < 1)
        return status::badLength;
    dst[0] = a[0] * b[0];
    if (len % 2 == 0)
        dst[len - 1] = a[len - 1] * b[len - 1];
    const std::int32_t pairs = (len - 1) / 2;
    std::int32_t k = 0;
    for (; k + 2 <= pairs; k += 2) {
        mulPair(a + 1 + 2 * k, b + 1 + 2 * k, dst + 1 + 2 * k);
        mulPair(a + 3 + 2 * k, b + 3 + 2 * k, dst + 3 + 2 * k);
    }
    if (k < pairs)
        mulPair(a + 1 + 2 * k, b + 1 + 2 * k, dst + 1 + 2 * k);
    return status::done;
}

std::int32_t mulAscendingSpectrumInPlace(const float* src, float* srcDst, std::int32_t len)
{
    return mulAscendingSpectrum(src, srcDst, srcDst, len);
}

std::int32_t mulConjAscendingSpectrumInPlace(const float* src, float* srcDst, std::int32_t len)
{
    if (!src || !srcDst)
        return status::nullPointer;
    if (len < 1)
        return status::badLength;
    srcDst[0] = src[0] * srcDst[0];
    if (len % 2 == 0)
        srcDst[len - 1] = src[len - 1] * srcDst[len - 1];
    const std::int32_t pairs = (len - 1) / 2;
    std::int32_t k = 0;
    for (; k + 2 <= pairs; k += 2) {
        mulConjPair(src + 1 + 2 * k, srcDst + 1 + 2 * k, srcDst + 1 + 2 * k);
        mulConjPair(src + 3 + 2 * k, srcDst + 3 + 2 * k, srcDst + 3 + 2 * k);
    }
    if (k < pairs)
        mulConjPair(src + 1 + 2 * k, srcDst + 1 + 2 * k, srcDst + 1 + 2 * k);
    return status::done;
}

} // namespace simd::SIMD_LEVEL_NS
