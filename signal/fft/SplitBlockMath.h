#pragma once
// Vector arithmetic on points in the split-block layout (a group of kLanes points stored as its
// kLanes real parts, then its kLanes imaginary parts), shared by the medium and the large complex
// transforms of one processor level. kLanes is 4 (128-bit registers) at levels 0 to 4 and 8
// (256-bit registers) at level 5. Include only from a level source (SIMD_LEVEL_NS set). Every
// product and sum is rounded on its own.

#include "signal/dispatch/LevelDispatch.h"

#if SIMD_LEVEL == 5
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

#include <cstdint>

namespace simd::SIMD_LEVEL_NS::split {

#if SIMD_LEVEL == 5
using Reg = __m256;
inline constexpr int kLanes = 8;
inline Reg vload(const float* p)
{
    return _mm256_load_ps(p);
}
inline void vstore(float* p, Reg x)
{
    _mm256_store_ps(p, x);
}
inline Reg vadd(Reg a, Reg b)
{
    return _mm256_add_ps(a, b);
}
inline Reg vsub(Reg a, Reg b)
{
    return _mm256_sub_ps(a, b);
}
inline Reg vmul(Reg a, Reg b)
{
    return _mm256_mul_ps(a, b);
}
inline Reg vset1(float x)
{
    return _mm256_set1_ps(x);
}
inline Reg vzero()
{
    return _mm256_setzero_ps();
}
#else
using Reg = __m128;
inline constexpr int kLanes = 4;
inline Reg vload(const float* p)
{
    return _mm_load_ps(p);
}
inline void vstore(float* p, Reg x)
{
    _mm_store_ps(p, x);
}
inline Reg vadd(Reg a, Reg b)
{
    return _mm_add_ps(a, b);
}
inline Reg vsub(Reg a, Reg b)
{
    return _mm_sub_ps(a, b);
}
inline Reg vmul(Reg a, Reg b)
{
    return _mm_mul_ps(a, b);
}
inline Reg vset1(float x)
{
    return _mm_set1_ps(x);
}
inline Reg vzero()
{
    return _mm_setzero_ps();
}
#endif

// kLanes points in split form.
struct V
{
    Reg re, im;
};

inline V load(const float* p)
{
    return {vload(p), vload(p + kLanes)};
}
inline void store(float* p, V v)
{
    vstore(p, v.re);
    vstore(p + kLanes, v.im);
}
// The kLanes points as (re, im) pairs; p needs only float alignment.
inline void storeInterleaved(float* p, V v)
{
#if SIMD_LEVEL == 5
    const __m256 low = _mm256_unpacklo_ps(v.re, v.im);  // points 0, 1 | 4, 5
    const __m256 high = _mm256_unpackhi_ps(v.re, v.im); // points 2, 3 | 6, 7
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(low, high, 0x31));
#else
    _mm_storeu_ps(p, _mm_unpacklo_ps(v.re, v.im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(v.re, v.im));
#endif
}
inline V add(V a, V b)
{
    return {vadd(a.re, b.re), vadd(a.im, b.im)};
}
inline V sub(V a, V b)
{
    return {vsub(a.re, b.re), vsub(a.im, b.im)};
}
inline Reg neg(Reg x)
{
    return vsub(vzero(), x);
}

// x times -i (forward) or +i (inverse).
template <bool inverse> inline V rot(V x)
{
    if constexpr (inverse)
        return {neg(x.im), x.re};
    return {x.im, neg(x.re)};
}

// x times w = (c, ms); the inverse uses the conjugate of w.
template <bool inverse> inline V mul(V x, Reg c, Reg ms)
{
    if constexpr (inverse)
        return {vadd(vmul(x.re, c), vmul(x.im, ms)), vsub(vmul(x.im, c), vmul(x.re, ms))};
    return {vsub(vmul(x.re, c), vmul(x.im, ms)), vadd(vmul(x.re, ms), vmul(x.im, c))};
}

// x times the stored twiddle at w: kLanes cosines, then kLanes negated sines.
template <bool inverse> inline V twiddle(V x, const float* w)
{
    return mul<inverse>(x, vload(w), vload(w + kLanes));
}

// x e^(-i pi/4) forward, x e^(+i pi/4) inverse, with h standing for sqrt(2)/2.
template <bool inverse> inline V rot45(V x, Reg h)
{
    if constexpr (inverse)
        return {vmul(vsub(x.re, x.im), h), vmul(vadd(x.re, x.im), h)};
    return {vmul(vadd(x.re, x.im), h), vmul(vsub(x.im, x.re), h)};
}

// x e^(-3 i pi/4) forward, x e^(+3 i pi/4) inverse.
template <bool inverse> inline V rot135(V x, Reg h)
{
    if constexpr (inverse)
        return {vmul(neg(vadd(x.re, x.im)), h), vmul(vsub(x.re, x.im), h)};
    return {vmul(vsub(x.im, x.re), h), vmul(neg(vadd(x.re, x.im)), h)};
}

// Reversal of the leg number over 2 and 3 bits: leg i belongs to sub-transform rev(i) and takes
// twiddle number rev(i).
inline constexpr int kRev4[4] = {0, 2, 1, 3};
inline constexpr int kRev8[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Radix-4 and radix-8 butterflies over legs fetched by in(i) (the twiddled input of leg i) and
// handed to out(t, value) (output t): every leg is fetched before the first output, so the legs
// may be read from and written to the same place. The legs are fetched in the order they are
// combined, which keeps fewer of them live at once than loading them all first; the operations
// and their operands are the same either way.
template <bool inverse, class In, class Out> inline void butterfly4(In in, Out out)
{
    const V p0 = in(0), p1 = in(1);
    const V a = add(p0, p1), b = sub(p0, p1);
    const V p2 = in(2), p3 = in(3);
    const V c = add(p2, p3), d = rot<inverse>(sub(p2, p3));
    out(0, add(a, c));
    out(1, add(b, d));
    out(2, sub(a, c));
    out(3, sub(b, d));
}

// In three radix-2 layers; h is the sqrt(2)/2 factor of the caller's family.
template <bool inverse, class In, class Out> inline void butterfly8(In in, Out out, Reg h)
{
    const V p0 = in(0), p1 = in(1);
    const V a0 = add(p0, p1), a1 = sub(p0, p1);
    const V p2 = in(2), p3 = in(3);
    const V b0 = add(p2, p3), b1 = rot<inverse>(sub(p2, p3));
    const V e0 = add(a0, b0), e2 = sub(a0, b0), e1 = add(a1, b1), e3 = sub(a1, b1);
    const V p4 = in(4), p5 = in(5);
    const V c0 = add(p4, p5), c1 = sub(p4, p5);
    const V p6 = in(6), p7 = in(7);
    const V d0 = add(p6, p7), d1 = rot<inverse>(sub(p6, p7));
    const V o0 = add(c0, d0), o2 = rot<inverse>(sub(c0, d0));
    const V o1 = rot45<inverse>(add(c1, d1), h), o3 = rot135<inverse>(sub(c1, d1), h);
    out(0, add(e0, o0));
    out(4, sub(e0, o0));
    out(1, add(e1, o1));
    out(5, sub(e1, o1));
    out(2, add(e2, o2));
    out(6, sub(e2, o2));
    out(3, add(e3, o3));
    out(7, sub(e3, o3));
}

// The same over an array of (twiddled) legs, in place; output n lands on leg n.
template <bool inverse> inline void butterfly4(V* p)
{
    V in[4] = {p[0], p[1], p[2], p[3]};
    butterfly4<inverse>([&](int i) { return in[i]; }, [&](int t, V v) { p[t] = v; });
}

template <bool inverse> inline void butterfly8(V* p, Reg h)
{
    V in[8];
    for (int i = 0; i < 8; ++i)
        in[i] = p[i];
    butterfly8<inverse>([&](int i) { return in[i]; }, [&](int t, V v) { p[t] = v; }, h);
}

} // namespace simd::SIMD_LEVEL_NS::split
