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

#define SIMD_DEFINE_LANES(n)                                                                   \
    typedef float F##n __attribute__((vector_size(4 * n)));                                    \
    typedef std::int32_t I##n __attribute__((vector_size(4 * n)));                             \
    typedef std::uint32_t U##n __attribute__((vector_size(4 * n)));                            \
    typedef double D##n __attribute__((vector_size(8 * n)));                                   \
    typedef std::int64_t L##n __attribute__((vector_size(8 * n)));                             \
    typedef std::uint64_t UL##n __attribute__((vector_size(8 * n)));                           \
    template <> struct Lanes<F##n> {                                                           \
        using F = F##n;                                                                        \
        using I = I##n;                                                                        \
        using U = U##n;                                                                        \
        using D = D##n;                                                                        \
        using L = L##n;                                                                        \
        using UL = UL##n;                                                                      \
        static constexpr int count = n;                                                        \
    };

SIMD_DEFINE_LANES(4)
SIMD_DEFINE_LANES(8)
SIMD_DEFINE_LANES(16)
#undef SIMD_DEFINE_LANES

// Integer comparisons, 128 bits at a time. GCC turns a generic comparison of int vectors wider
// than the unit's integer registers (any 256-bit one under AVX without AVX2) into scalar
// code, so the kernels compare integers only through these.
SIMD_INLINE I4 greater(I4 a, I4 b) { return (I4)_mm_cmpgt_epi32((__m128i)a, (__m128i)b); }
SIMD_INLINE I4 equal(I4 a, I4 b) { return (I4)_mm_cmpeq_epi32((__m128i)a, (__m128i)b); }
#define SIMD_SPLIT_COMPARE(wide, half, op, ...)                                                 \
    SIMD_INLINE wide op(wide a, wide b) {                                                      \
        const half low = op(__builtin_shufflevector(a, a, __VA_ARGS__),                        \
                            __builtin_shufflevector(b, b, __VA_ARGS__));                       \
        const half high = op(__builtin_shufflevector(a, a, SIMD_HIGH_##half),                  \
                             __builtin_shufflevector(b, b, SIMD_HIGH_##half));                 \
        return __builtin_shufflevector(low, high, SIMD_ALL_##wide);                            \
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
template <class I> SIMD_INLINE I greater(I a, std::int32_t b) { return greater(a, I{} + b); }
template <class I> SIMD_INLINE I greater(std::int32_t a, I b) { return greater(I{} + a, b); }
template <class I> SIMD_INLINE I equal(I a, std::int32_t b) { return equal(a, I{} + b); }

// Lane-wise minimum and maximum with the unit's own instructions: where a lane of `a` is a NaN
// the lane of `b` is taken, so a clamp min(max(x, low), high) maps NaNs to `high`.
SIMD_INLINE F4 minimum(F4 a, F4 b) { return (F4)_mm_min_ps((__m128)a, (__m128)b); }
SIMD_INLINE F4 maximum(F4 a, F4 b) { return (F4)_mm_max_ps((__m128)a, (__m128)b); }
#if SIMD_LEVEL == 5
SIMD_INLINE F8 minimum(F8 a, F8 b) { return (F8)_mm256_min_ps((__m256)a, (__m256)b); }
SIMD_INLINE F8 maximum(F8 a, F8 b) { return (F8)_mm256_max_ps((__m256)a, (__m256)b); }
#endif
template <class V> SIMD_INLINE V minimum(V a, float b) { return minimum(a, V{} + b); }
template <class V> SIMD_INLINE V maximum(V a, float b) { return maximum(a, V{} + b); }

// Lanes of a where mask is set, else of b (mask lanes all ones or all zeros).
template <class V, class M> SIMD_INLINE V select(M mask, V a, V b) {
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
constexpr float f32(std::uint32_t bits) { return __builtin_bit_cast(float, bits); }
constexpr double f64(std::uint64_t bits) { return __builtin_bit_cast(double, bits); }
constexpr std::uint32_t bits32(float x) { return __builtin_bit_cast(std::uint32_t, x); }
constexpr std::uint64_t bits64(double x) { return __builtin_bit_cast(std::uint64_t, x); }

template <class F> SIMD_INLINE typename Lanes<F>::U bitsOf(F x) {
    return __builtin_bit_cast(typename Lanes<F>::U, x);
}
template <class F> SIMD_INLINE F floatsOf(typename Lanes<F>::U u) { return __builtin_bit_cast(F, u); }
// The bits of |x| as signed integers. Compare patterns in this form: SSE has signed integer
// comparisons only, and GCC splits an unsigned vector comparison into scalar code.
template <class F> SIMD_INLINE typename Lanes<F>::I magnitudeBits(F x) {
    return __builtin_bit_cast(typename Lanes<F>::I, bitsOf(x) & 0x7FFFFFFFu);
}
template <class F> SIMD_INLINE typename Lanes<F>::UL bitsOfDouble(typename Lanes<F>::D x) {
    return __builtin_bit_cast(typename Lanes<F>::UL, x);
}
template <class F> SIMD_INLINE typename Lanes<F>::D doublesOf(typename Lanes<F>::UL u) {
    return __builtin_bit_cast(typename Lanes<F>::D, u);
}
template <class F> SIMD_INLINE typename Lanes<F>::D widen(F x) {
    return __builtin_convertvector(x, typename Lanes<F>::D);
}
template <class F> SIMD_INLINE F narrow(typename Lanes<F>::D x) { return __builtin_convertvector(x, F); }

template <class F> SIMD_INLINE F load(const float* p) {
    F v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <class F> SIMD_INLINE void store(float* p, F v) { __builtin_memcpy(p, &v, sizeof v); }

// A vector whose lane 0 is x: how the tails run one element through the vector formula.
template <class F> SIMD_INLINE F lane0(float x) {
    F v = {};
    v[0] = x;
    return v;
}

// table[index[k]] in every lane of an R (a float, int or double vector with as many lanes as
// index); indices are trusted, they come from masked bit patterns.
template <class R, class T, class Index> SIMD_INLINE R gather(const T* table, Index index) {
    R v;
    for (int k = 0; k < int(sizeof(Index) / 4); ++k) v[k] = table[index[k]];
    return v;
}

// Table rows of `count` doubles (count even), one per lane: row k starts at table[offset[k]].
// Fills coefficient[i] with the i-th double of every lane's row. Rows are loaded whole and
// transposed in registers, which costs far fewer instructions than gathering double by double.
template <int count>
SIMD_INLINE void gatherRows(const double* table, Lanes<Native>::U offset,
                            Lanes<Native>::D (&coefficient)[count]) {
#if SIMD_LEVEL == 5
    // Eight lanes: two groups of four rows, each transposed 4 x 4, four doubles at a time.
    __m256d c[2][count];
    // Through memory: eight scalar loads cost less than extracting the lanes one by one.
    std::uint32_t lane[8]; // unaligned: no stack realignment for it
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lane), (__m256i)offset);
    for (int group = 0; group < 2; ++group) {
        const double* r0 = table + lane[4 * group];
        const double* r1 = table + lane[4 * group + 1];
        const double* r2 = table + lane[4 * group + 2];
        const double* r3 = table + lane[4 * group + 3];
        for (int i = 0; i < count; i += 4) {
            if (count - i >= 4) {
                const __m256d a = _mm256_loadu_pd(r0 + i), b = _mm256_loadu_pd(r1 + i);
                const __m256d e = _mm256_loadu_pd(r2 + i), f = _mm256_loadu_pd(r3 + i);
                const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
                const __m256d t2 = _mm256_unpacklo_pd(e, f), t3 = _mm256_unpackhi_pd(e, f);
                c[group][i] = _mm256_permute2f128_pd(t0, t2, 0x20);
                c[group][i + 1] = _mm256_permute2f128_pd(t1, t3, 0x20);
                c[group][i + 2] = _mm256_permute2f128_pd(t0, t2, 0x31);
                c[group][i + 3] = _mm256_permute2f128_pd(t1, t3, 0x31);
            } else { // the last two doubles of each row
                const __m256d ae = _mm256_set_m128d(_mm_loadu_pd(r2 + i), _mm_loadu_pd(r0 + i));
                const __m256d bf = _mm256_set_m128d(_mm_loadu_pd(r3 + i), _mm_loadu_pd(r1 + i));
                c[group][i] = _mm256_unpacklo_pd(ae, bf);
                c[group][i + 1] = _mm256_unpackhi_pd(ae, bf);
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        coefficient[i] = __builtin_shufflevector(c[0][i], c[1][i], 0, 1, 2, 3, 4, 5, 6, 7);
    }
#else
    // Four lanes: two pairs of rows, transposed 2 x 2.
    __m128d c[2][count];
    for (int pair = 0; pair < 2; ++pair) {
        const double* r0 = table + offset[2 * pair];
        const double* r1 = table + offset[2 * pair + 1];
        for (int i = 0; i < count; i += 2) {
            const __m128d a = _mm_loadu_pd(r0 + i), b = _mm_loadu_pd(r1 + i);
            c[pair][i] = _mm_unpacklo_pd(a, b);
            c[pair][i + 1] = _mm_unpackhi_pd(a, b);
        }
    }
    for (int i = 0; i < count; ++i) coefficient[i] = __builtin_shufflevector(c[0][i], c[1][i], 0, 1, 2, 3);
#endif
}

// Pairs of floats (table[2 j], table[2 j + 1]) for every lane's j: one 64-bit load a lane,
// split into the first and the second members by shuffles.
SIMD_INLINE void gatherPairs(const float* table, U4 index, F4* first, F4* second) {
    __m128 p[4];
    for (int k = 0; k < 4; ++k) {
        p[k] = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(table + 2 * index[k])));
    }
    const __m128 a = _mm_unpacklo_ps(p[0], p[1]); // f0 f1 s0 s1
    const __m128 b = _mm_unpacklo_ps(p[2], p[3]); // f2 f3 s2 s3
    *first = (F4)_mm_movelh_ps(a, b);
    *second = (F4)_mm_movehl_ps(b, a);
}
#if SIMD_LEVEL == 5
SIMD_INLINE void gatherPairs(const float* table, U8 index, F8* first, F8* second) {
    std::uint32_t lane[8]; // unaligned: no stack realignment for it
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lane), (__m256i)index);
    __m128 p[8];
    for (int k = 0; k < 8; ++k) {
        p[k] = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(table + 2 * lane[k])));
    }
    // Rows k and k + 4 share a register: (f_k s_k . .) and (f_k+4 s_k+4 . .).
    __m256 q[4];
    for (int k = 0; k < 4; ++k) q[k] = _mm256_set_m128(p[k + 4], p[k]);
    const __m256 a = _mm256_unpacklo_ps(q[0], q[1]); // f0 f1 s0 s1 | f4 f5 s4 s5
    const __m256 b = _mm256_unpacklo_ps(q[2], q[3]); // f2 f3 s2 s3 | f6 f7 s6 s7
    *first = (F8)_mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
    *second = (F8)_mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
}
#endif

// gatherRows for any lane count: native vectors transpose whole rows, others (the one-element
// tails at level 5) gather double by double.
template <class V, int count>
SIMD_INLINE void gatherRowsOf(const double* table, typename Lanes<V>::U offset,
                              typename Lanes<V>::D (&coefficient)[count]) {
    if constexpr (__is_same(V, Native)) {
        gatherRows<count>(table, offset, coefficient);
    } else {
        for (int i = 0; i < count; ++i) {
            coefficient[i] = gather<typename Lanes<V>::D>(table, offset + unsigned(i));
        }
    }
}

// Bit k set when lane k of the comparison result (lanes of 32 bits) is true.
template <class M> SIMD_INLINE unsigned laneMask(M m) {
#if SIMD_LEVEL == 5
    if constexpr (sizeof(M) == 32) return unsigned(_mm256_movemask_ps(__builtin_bit_cast(__m256, m)));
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

template <class M> SIMD_INLINE bool anyLane(M m) {
#if SIMD_LEVEL == 5
    if constexpr (sizeof(M) == 32) return _mm256_movemask_ps(__builtin_bit_cast(__m256, m)) != 0;
#endif
    constexpr int quarters = sizeof(M) / 16;
    __m128i q[quarters];
    __builtin_memcpy(q, &m, sizeof m);
    __m128i any = q[0];
    for (int k = 1; k < quarters; ++k) any = _mm_or_si128(any, q[k]);
    return _mm_movemask_epi8(any) != 0;
}

} // namespace simd::SIMD_LEVEL_NS
