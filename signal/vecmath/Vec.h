#pragma once
// The small vector vocabulary the kernels are written in: fixed-width lanes of float, int and
// double (GCC vector extensions), bit casts, unaligned loads and stores, gathers and lane
// masks. Included only by sources compiled once per level (signal_add_level_sources):
// everything lives in that level's namespace, so no inline copy built for one instruction
// set can be picked by the linker for another.

#include "signal/dispatch/LevelDispatch.h"

#include <cstdint>
#include <emmintrin.h>
#if SIMD_LEVEL == 5
#include <immintrin.h>
#endif

#ifndef SIMD_LEVEL
#error "compile per level: signal_add_level_sources"
#endif

// Kernels are chains of these helpers: forcing them inline keeps whole blocks in registers
// and makes sure no out-of-line copy is shared across levels.
#define SIMD_INLINE inline __attribute__((always_inline))

namespace simd::SIMD_LEVEL_NS {

template <class F> struct Lanes;

#define SIMD_DEFINE_LANES(n)                                                                                 \
    typedef float F##n __attribute__((vector_size(4 * n)));                                                  \
    typedef std::int32_t I##n __attribute__((vector_size(4 * n)));                                           \
    typedef std::uint32_t U##n __attribute__((vector_size(4 * n)));                                          \
    typedef double D##n __attribute__((vector_size(8 * n)));                                                 \
    typedef std::int64_t L##n __attribute__((vector_size(8 * n)));                                           \
    typedef std::uint64_t UL##n __attribute__((vector_size(8 * n)));                                         \
    template <> struct Lanes<F##n>                                                                           \
    {                                                                                                        \
        using F = F##n;                                                                                      \
        using I = I##n;                                                                                      \
        using U = U##n;                                                                                      \
        using D = D##n;                                                                                      \
        using L = L##n;                                                                                      \
        using UL = UL##n;                                                                                    \
        static constexpr int count = n;                                                                      \
    };

SIMD_DEFINE_LANES(4)
SIMD_DEFINE_LANES(8)
SIMD_DEFINE_LANES(16)
#undef SIMD_DEFINE_LANES

// Integer comparisons, 128 bits at a time. GCC turns a generic comparison of int vectors wider
// than the unit's integer registers (any 256-bit one under AVX without AVX2) into scalar
// code, so the kernels compare integers only through these.
SIMD_INLINE I4 greater(I4 a, I4 b)
{
    return (I4)_mm_cmpgt_epi32((__m128i)a, (__m128i)b);
}
SIMD_INLINE I4 equal(I4 a, I4 b)
{
    return (I4)_mm_cmpeq_epi32((__m128i)a, (__m128i)b);
}
#define SIMD_SPLIT_COMPARE(wide, half, op, ...)                                                              \
    SIMD_INLINE wide op(wide a, wide b)                                                                      \
    {                                                                                                        \
        const half low =                                                                                     \
            op(__builtin_shufflevector(a, a, __VA_ARGS__), __builtin_shufflevector(b, b, __VA_ARGS__));      \
        const half high = op(__builtin_shufflevector(a, a, SIMD_HIGH_##half),                                \
                             __builtin_shufflevector(b, b, SIMD_HIGH_##half));                               \
        return __builtin_shufflevector(low, high, SIMD_ALL_##wide);                                          \
    }
#define SIMD_HIGH_I4 4, 5, 6, 7
#define SIMD_HIGH_I8 8, 9, 10, 11, 12, 13, 14, 15
#define SIMD_ALL_I8 0, 1, 2, 3, 4, 5, 6, 7
#define SIMD_ALL_I16 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
SIMD_SPLIT_COMPARE(I8, I4, greater, 0, 1, 2, 3)
SIMD_SPLIT_COMPARE(I8, I4, equal, 0, 1, 2, 3)
SIMD_SPLIT_COMPARE(I16, I8, greater, 0, 1, 2, 3, 4, 5, 6, 7)
SIMD_SPLIT_COMPARE(I16, I8, equal, 0, 1, 2, 3, 4, 5, 6, 7)
#undef SIMD_SPLIT_COMPARE
template <class I> SIMD_INLINE I greater(I a, std::int32_t b)
{
    return greater(a, I{} + b);
}
template <class I> SIMD_INLINE I greater(std::int32_t a, I b)
{
    return greater(I{} + a, b);
}
template <class I> SIMD_INLINE I equal(I a, std::int32_t b)
{
    return equal(a, I{} + b);
}

// Lane-wise minimum and maximum with the unit's own instructions: where a lane of `a` is a NaN
// the lane of `b` is taken, so a clamp min(max(x, low), high) maps NaNs to `high`.
SIMD_INLINE F4 minimum(F4 a, F4 b)
{
    return (F4)_mm_min_ps((__m128)a, (__m128)b);
}
SIMD_INLINE F4 maximum(F4 a, F4 b)
{
    return (F4)_mm_max_ps((__m128)a, (__m128)b);
}
#if SIMD_LEVEL == 5
SIMD_INLINE F8 minimum(F8 a, F8 b)
{
    return (F8)_mm256_min_ps((__m256)a, (__m256)b);
}
SIMD_INLINE F8 maximum(F8 a, F8 b)
{
    return (F8)_mm256_max_ps((__m256)a, (__m256)b);
}
#endif
template <class V> SIMD_INLINE V minimum(V a, float b)
{
    return minimum(a, V{} + b);
}
template <class V> SIMD_INLINE V maximum(V a, float b)
{
    return maximum(a, V{} + b);
}

// Lanes of a where mask is set, else of b (mask lanes all ones or all zeros).
template <class V, class M> SIMD_INLINE V select(M mask, V a, V b)
{
    using Bits = decltype(mask);
    const Bits ba = __builtin_bit_cast(Bits, a), bb = __builtin_bit_cast(Bits, b);
    return __builtin_bit_cast(V, (ba & mask) | (bb & ~mask));
}

// The unit's own width: kernels compute on native vectors (4 floats in SSE registers, 8 in
// AVX ones) so that every vector operation is one instruction. Wider generic vectors would be
// split by the compiler, with broadcasts and shuffles that cost more than the arithmetic.
#if SIMD_LEVEL == 5
using Native = F8;
#else
using Native = F4;
#endif

// Constants by bit pattern, the form the kernels document them in.
constexpr float f32(std::uint32_t bits)
{
    return __builtin_bit_cast(float, bits);
}
constexpr double f64(std::uint64_t bits)
{
    return __builtin_bit_cast(double, bits);
}
constexpr std::uint32_t bits32(float x)
{
    return __builtin_bit_cast(std::uint32_t, x);
}
constexpr std::uint64_t bits64(double x)
{
    return __builtin_bit_cast(std::uint64_t, x);
}

template <class F> SIMD_INLINE typename Lanes<F>::U bitsOf(F x)
{
    return __builtin_bit_cast(typename Lanes<F>::U, x);
}
template <class F> SIMD_INLINE F floatsOf(typename Lanes<F>::U u)
{
    return __builtin_bit_cast(F, u);
}
// The bits of |x| as signed integers. Compare patterns in this form: SSE has signed integer
// comparisons only, and GCC splits an unsigned vector comparison into scalar code.
template <class F> SIMD_INLINE typename Lanes<F>::I magnitudeBits(F x)
{
    return __builtin_bit_cast(typename Lanes<F>::I, bitsOf(x) & 0x7FFFFFFFu);
}
template <class F> SIMD_INLINE typename Lanes<F>::UL bitsOfDouble(typename Lanes<F>::D x)
{
    return __builtin_bit_cast(typename Lanes<F>::UL, x);
}
template <class F> SIMD_INLINE typename Lanes<F>::D doublesOf(typename Lanes<F>::UL u)
{
    return __builtin_bit_cast(typename Lanes<F>::D, u);
}
template <class F> SIMD_INLINE typename Lanes<F>::D widen(F x)
{
    return __builtin_convertvector(x, typename Lanes<F>::D);
}
template <class F> SIMD_INLINE F narrow(typename Lanes<F>::D x)
{
    return __builtin_convertvector(x, F);
}

template <class F> SIMD_INLINE F load(const float* p)
{
    F v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <class F> SIMD_INLINE void store(float* p, F v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// A vector whose lane 0 is x: how the tails run one element through the vector formula.
template <class F> SIMD_INLINE F lane0(float x)
{
    F v = {};
    v[0] = x;
    return v;
}

// table[index[k]] in every lane of an R (a float, int or double vector with as many lanes as
// index); indices are trusted, they come from masked bit patterns.
template <class R, class T, class Index> SIMD_INLINE R gather(const T* table, Index index)
{
    R v;
    for (int k = 0; k < int(sizeof(Index) / 4); ++k)
        v[k] = table[index[k]];
    return v;
}

// The lanes of an index vector as scalars: one store and a scalar load a lane, which costs
// fewer instructions than extracting lane by lane (the empty asm keeps the compiler from
// turning the loads back into extracts).
template <class U, int n = sizeof(U) / 4> struct IndexLanes
{
    std::uint32_t lane[n]; // unaligned: no stack realignment for it
    SIMD_INLINE explicit IndexLanes(U index)
    {
#if SIMD_LEVEL == 5
        if constexpr (n == 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lane), (__m256i)index);
#endif
        if constexpr (n == 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), (__m128i)index);
        asm("" : "+m"(lane));
    }
    SIMD_INLINE std::uint32_t operator[](int k) const
    {
        return lane[k];
    }
};

// Bit k set when lane k of the comparison result (lanes of 32 bits) is true.
template <class M> SIMD_INLINE unsigned laneMask(M m)
{
#if SIMD_LEVEL == 5
    if constexpr (sizeof(M) == 32)
        return unsigned(_mm256_movemask_ps(__builtin_bit_cast(__m256, m)));
#endif
    constexpr int quarters = sizeof(M) / 16;
    __m128i q[quarters];
    __builtin_memcpy(q, &m, sizeof m);
    unsigned mask = 0;
    for (int k = 0; k < quarters; ++k) {
        mask |= unsigned(_mm_movemask_ps(_mm_castsi128_ps(q[k]))) << (4 * k);
    }
    return mask;
}

template <class M> SIMD_INLINE bool anyLane(M m)
{
#if SIMD_LEVEL == 5
    if constexpr (sizeof(M) == 32)
        return _mm256_movemask_ps(__builtin_bit_cast(__m256, m)) != 0;
#endif
    constexpr int quarters = sizeof(M) / 16;
    __m128i q[quarters];
    __builtin_memcpy(q, &m, sizeof m);
    __m128i any = q[0];
    for (int k = 1; k < quarters; ++k)
        any = _mm_or_si128(any, q[k]);
    return _mm_movemask_epi8(any) != 0;
}

} // namespace simd::SIMD_LEVEL_NS
