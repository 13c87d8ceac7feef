#pragma once
// Vector arithmetic on points in the split-block layout (4 real parts, then 4 imaginary parts),
// shared by the medium and the large complex transforms of one processor level. Include only
// from a level source (SIMD_LEVEL_NS set). Every product and sum is rounded on its own.

#include "signal/dispatch/LevelDispatch.h"

#include <emmintrin.h>

#include <cstdint>

namespace simd::SIMD_LEVEL_NS::split {

// Four points in split form.
struct V {
    __m128 re, im;
};

inline V load(const float* p) { return {_mm_load_ps(p), _mm_load_ps(p + 4)}; }
inline void store(float* p, V v) {
    _mm_store_ps(p, v.re);
    _mm_store_ps(p + 4, v.im);
}
// The four points as (re, im) pairs; p needs only float alignment.
inline void storeInterleaved(float* p, V v) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(v.re, v.im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(v.re, v.im));
}
inline V add(V a, V b) { return {_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)}; }
inline V sub(V a, V b) { return {_mm_sub_ps(a.re, b.re), _mm_sub_ps(a.im, b.im)}; }
inline __m128 neg(__m128 x) { return _mm_sub_ps(_mm_setzero_ps(), x); }

// x times -i (forward) or +i (inverse).
template <bool inverse>
inline V rot(V x) {
    if constexpr (inverse) return {neg(x.im), x.re};
    return {x.im, neg(x.re)};
}

// x times w = (c, ms); the inverse uses the conjugate of w.
template <bool inverse>
inline V mul(V x, __m128 c, __m128 ms) {
    if constexpr (inverse) {
        return {_mm_add_ps(_mm_mul_ps(x.re, c), _mm_mul_ps(x.im, ms)),
                _mm_sub_ps(_mm_mul_ps(x.im, c), _mm_mul_ps(x.re, ms))};
    }
    return {_mm_sub_ps(_mm_mul_ps(x.re, c), _mm_mul_ps(x.im, ms)),
            _mm_add_ps(_mm_mul_ps(x.re, ms), _mm_mul_ps(x.im, c))};
}

// x times the stored twiddle at w: 4 cosines, then 4 negated sines.
template <bool inverse>
inline V twiddle(V x, const float* w) {
    return mul<inverse>(x, _mm_load_ps(w), _mm_load_ps(w + 4));
}

// x e^(-i pi/4) forward, x e^(+i pi/4) inverse, with h standing for sqrt(2)/2.
template <bool inverse>
inline V rot45(V x, __m128 h) {
    if constexpr (inverse) return {_mm_mul_ps(_mm_sub_ps(x.re, x.im), h), _mm_mul_ps(_mm_add_ps(x.re, x.im), h)};
    return {_mm_mul_ps(_mm_add_ps(x.re, x.im), h), _mm_mul_ps(_mm_sub_ps(x.im, x.re), h)};
}

// x e^(-3 i pi/4) forward, x e^(+3 i pi/4) inverse.
template <bool inverse>
inline V rot135(V x, __m128 h) {
    if constexpr (inverse) {
        return {_mm_mul_ps(neg(_mm_add_ps(x.re, x.im)), h), _mm_mul_ps(_mm_sub_ps(x.re, x.im), h)};
    }
    return {_mm_mul_ps(_mm_sub_ps(x.im, x.re), h), _mm_mul_ps(neg(_mm_add_ps(x.re, x.im)), h)};
}

// Reversal of the leg number over 2 and 3 bits: leg i belongs to sub-transform rev(i) and takes
// twiddle number rev(i).
inline constexpr int kRev4[4] = {0, 2, 1, 3};
inline constexpr int kRev8[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Radix-4 butterfly in place over the (twiddled) legs; output n lands on leg n.
template <bool inverse>
inline void butterfly4(V* p) {
    const V a = add(p[0], p[1]), b = sub(p[0], p[1]);
    const V c = add(p[2], p[3]), d = rot<inverse>(sub(p[2], p[3]));
    p[0] = add(a, c);
    p[1] = add(b, d);
    p[2] = sub(a, c);
    p[3] = sub(b, d);
}

// Radix-8 butterfly in three radix-2 layers; h is the sqrt(2)/2 factor of the caller's family.
template <bool inverse>
inline void butterfly8(V* p, __m128 h) {
    const V a0 = add(p[0], p[1]), a1 = sub(p[0], p[1]);
    const V b0 = add(p[2], p[3]), b1 = rot<inverse>(sub(p[2], p[3]));
    const V c0 = add(p[4], p[5]), c1 = sub(p[4], p[5]);
    const V d0 = add(p[6], p[7]), d1 = rot<inverse>(sub(p[6], p[7]));
    const V e0 = add(a0, b0), e2 = sub(a0, b0), e1 = add(a1, b1), e3 = sub(a1, b1);
    const V o0 = add(c0, d0), o2 = rot<inverse>(sub(c0, d0));
    const V o1 = rot45<inverse>(add(c1, d1), h), o3 = rot135<inverse>(sub(c1, d1), h);
    p[0] = add(e0, o0);
    p[4] = sub(e0, o0);
    p[1] = add(e1, o1);
    p[5] = sub(e1, o1);
    p[2] = add(e2, o2);
    p[6] = sub(e2, o2);
    p[3] = add(e3, o3);
    p[7] = sub(e3, o3);
}

}  // namespace simd::SIMD_LEVEL_NS::split
