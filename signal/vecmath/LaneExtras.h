#pragma once
// Additions to the vocabulary of Vec.h for the logarithms, arctangent and hyperbolic kernels:
// the processor's reciprocal estimate, NaN-inclusive comparisons and gathers of table rows.

#include "signal/vecmath/Vec.h"

#include <immintrin.h>

namespace simd::SIMD_LEVEL_NS {

// A constant in all eight lanes of a 32-byte row, read as a vector of 4 or 8 lanes. Kernels keep
// their constants in a struct of these rows and read it through opaque(): GCC then uses each row
// as a memory operand. Left to itself it turns a vector constant into a scalar load and a
// shuffle, hoists those out of the loop and, short of registers, redoes both in the loop.
struct alignas(32) Splat
{
    float lane[8];
    constexpr Splat(float c) : lane{c, c, c, c, c, c, c, c} {}
    explicit operator F4() const { return *static_cast<const F4*>(__builtin_assume_aligned(lane, 32)); }
    explicit operator F8() const { return *static_cast<const F8*>(__builtin_assume_aligned(lane, 32)); }
};

// The same object, through a pointer whose target the optimiser does not know.
template <class T> inline const T& opaque(const T& t)
{
    const T* p = &t;
    asm("" : "+r"(p));
    return *p;
}

// Lanes of a where mask (each lane all ones or all zeros) is set, else of b: one BLENDVPS where
// the level has it, else AND, ANDNOT and OR. The same bits either way.
template <class F> inline F blend(typename Lanes<F>::I mask, F a, F b)
{
#ifdef __AVX__
    if constexpr (sizeof(F) == 32)
        return F(_mm256_blendv_ps(__m256(b), __m256(a), __m256(mask)));
#endif
#ifdef __SSE4_1__
    if constexpr (sizeof(F) == 16)
        return F(_mm_blendv_ps(__m128(b), __m128(a), __m128(mask)));
#else
    // AND and ANDNOT side by side: two steps deep, where the compiler's own form takes three.
    if constexpr (sizeof(F) == 16)
        return F(_mm_or_ps(_mm_and_ps(__m128(mask), __m128(a)), _mm_andnot_ps(__m128(mask), __m128(b))));
#endif
    using U = typename Lanes<F>::U;
    return floatsOf<F>((U(mask) & bitsOf(a)) | (~U(mask) & bitsOf(b)));
}

// op applied to each 128-bit quarter of x, the results read back as an R: how the operations
// below run where the vector is wider than the level's own instructions.
template <class R, class F, class Op> inline R byQuarters(F x, Op op)
{
    constexpr int quarters = sizeof(F) / 16;
    __m128 q[quarters];
    __builtin_memcpy(q, &x, sizeof x);
    for (int k = 0; k < quarters; ++k)
        q[k] = op(q[k]);
    R r;
    __builtin_memcpy(&r, q, sizeof r);
    return r;
}

// RCPPS in every lane. Its relative error is at most 1.5 * 2^-12 and its exact results depend
// on the processor make, so kernels that use it agree bit for bit across levels on one
// processor, not across processors.
template <class F> inline F reciprocalEstimate(F x)
{
#ifdef __AVX__
    if constexpr (sizeof(F) == 32)
        return F(_mm256_rcp_ps(__m256(x)));
#endif
    return byQuarters<F>(x, [](__m128 q) { return _mm_rcp_ps(q); });
}

// Lanes where !(x < c), x < c, or !(x <= c) (the first and last true for a NaN), written with
// the vector unit's own predicates: the compiler scalarises some wide comparisons under AVX.
template <class F> inline typename Lanes<F>::I notLess(F x, float c)
{
#ifdef __AVX__
    if constexpr (sizeof(F) == 32)
        return typename Lanes<F>::I(_mm256_cmp_ps(__m256(x), _mm256_set1_ps(c), _CMP_NLT_UQ));
#endif
    return byQuarters<typename Lanes<F>::I>(x, [c](__m128 q) { return _mm_cmpnlt_ps(q, _mm_set1_ps(c)); });
}
template <class F> inline typename Lanes<F>::I less(F x, float c)
{
#ifdef __AVX__
    if constexpr (sizeof(F) == 32)
        return typename Lanes<F>::I(_mm256_cmp_ps(__m256(x), _mm256_set1_ps(c), _CMP_LT_OQ));
#endif
    return byQuarters<typename Lanes<F>::I>(x, [c](__m128 q) { return _mm_cmplt_ps(q, _mm_set1_ps(c)); });
}
template <class F> inline typename Lanes<F>::I notLessEqual(F x, float c)
{
#ifdef __AVX__
    if constexpr (sizeof(F) == 32)
        return typename Lanes<F>::I(_mm256_cmp_ps(__m256(x), _mm256_set1_ps(c), _CMP_NLE_UQ));
#endif
    return byQuarters<typename Lanes<F>::I>(x, [c](__m128 q) { return _mm_cmpnle_ps(q, _mm_set1_ps(c)); });
}

// Row index[k] (never negative) of a table of four-float rows, spread over four vectors:
// c0[k] = table[index[k]][0] and so on. Four rows at a time are loaded whole and transposed. The
// rows are addressed by unsigned byte offsets, which need no sign extension per lane.
template <class F>
inline void gatherRows(const float (*table)[4], typename Lanes<F>::I index, F& c0, F& c1, F& c2, F& c3)
{
    constexpr int quarters = sizeof(F) / 16;
    const typename Lanes<F>::U offset = typename Lanes<F>::U(index) << 4;
    const char* const base = reinterpret_cast<const char*>(table);
    __m128 out[4][quarters];
    for (int q = 0; q < quarters; ++q) {
        __m128 r0 = _mm_loadu_ps(reinterpret_cast<const float*>(base + offset[4 * q]));
        __m128 r1 = _mm_loadu_ps(reinterpret_cast<const float*>(base + offset[4 * q + 1]));
        __m128 r2 = _mm_loadu_ps(reinterpret_cast<const float*>(base + offset[4 * q + 2]));
        __m128 r3 = _mm_loadu_ps(reinterpret_cast<const float*>(base + offset[4 * q + 3]));
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        out[0][q] = r0;
        out[1][q] = r1;
        out[2][q] = r2;
        out[3][q] = r3;
    }
    __builtin_memcpy(&c0, out[0], sizeof c0);
    __builtin_memcpy(&c1, out[1], sizeof c1);
    __builtin_memcpy(&c2, out[2], sizeof c2);
    __builtin_memcpy(&c3, out[3], sizeof c3);
}

// The same for a table of two-float rows.
template <class F> inline void gatherPairs(const float (*table)[2], typename Lanes<F>::I index, F& c0, F& c1)
{
    constexpr int quarters = sizeof(F) / 16;
    const typename Lanes<F>::U offset = typename Lanes<F>::U(index) << 3;
    const char* const base = reinterpret_cast<const char*>(table);
    const auto row = [&](int k) { return reinterpret_cast<const __m64*>(base + offset[k]); };
    __m128 out[2][quarters];
    for (int q = 0; q < quarters; ++q) {
        const __m128 zero = _mm_setzero_ps();
        const __m128 r01 = _mm_loadh_pi(_mm_loadl_pi(zero, row(4 * q)), row(4 * q + 1));
        const __m128 r23 = _mm_loadh_pi(_mm_loadl_pi(zero, row(4 * q + 2)), row(4 * q + 3));
        out[0][q] = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(2, 0, 2, 0));
        out[1][q] = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(3, 1, 3, 1));
    }
    __builtin_memcpy(&c0, out[0], sizeof c0);
    __builtin_memcpy(&c1, out[1], sizeof c1);
}

} // namespace simd::SIMD_LEVEL_NS
