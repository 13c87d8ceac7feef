#pragma once
// The level-5 large-argument path of the float cosine and sine: the 64-bit fraction of
// |x|/(2 pi) from 16-bit integer products with the bits of 1/(2 pi), a 256-point table of sin
// and cos, and short polynomials summed with compensation (within about half a unit in the
// last place). Every lane of a block goes through it once any lane is large, so it works on
// all lanes at once. Included by the level-5 copies of Cos.cpp and Sin.cpp only.

#include "signal/vecmath/TrigFrame.h"
#include "signal/vecmath/TrigTables.h"

#include <cstdint>

namespace simd::SIMD_LEVEL_NS::trig {

// sin(x + entryOffset * 2 pi / 256): entryOffset 64 gives the cosine, 0 the sine.
template <class F> inline F largeSinCos(F x, std::uint32_t entryOffset)
{
    using UF = U<F>;
    const UF xb = bitsOf<F>(x);
    const UF sign = xb & 0x80000000u;
    const UF exponent = (xb >> 23) & 0xFFu;
    const UF m = (xb & 0x7FFFFFu) | 0x800000u;

    UF w0, w1, w2;
    for (int l = 0; l < Lanes<F>::count; ++l) {
        const std::uint32_t* record = simdInvTwoPiBits[exponent[l]];
        w0[l] = record[0];
        w1[l] = record[1];
        w2[l] = record[2];
    }
    const UF mh = m >> 16, ml = m & 0xFFFFu;
    const UF w0h = w0 >> 16, w0l = w0 & 0xFFFFu;
    const UF w1h = w1 >> 16, w1l = w1 & 0xFFFFu;
    const UF w2h = w2 >> 16, w2l = w2 & 0xFFFFu;
    const UF a = mh * w2l, b = mh * w2h, c = ml * w2h, d = ml * w1l, e = ml * w1h;
    const UF f = mh * w1l, g = ml * w0l, h = mh * w1h, k = ml * w0h, l = mh * w0l;
    const UF s2 = (a >> 16) + ((d & 0xFFFFu) + (b + (c >> 16)));
    const UF s1 = (s2 >> 16) + ((e & 0xFFFFu) + (f + (d >> 16)));
    const UF s0 = (s1 >> 16) + ((g & 0xFFFFu) + (h + (e >> 16)));
    const UF sm = (s0 >> 16) + ((k & 0xFFFFu) + (l + (g >> 16)));
    const UF fracHi = (sm << 16) + (s0 & 0xFFFFu);
    const UF fracLo = (s1 << 16) + (s2 & 0xFFFFu);

    // Turns as +-(1 + top 23 bits); the table point j is that rounded to 1/256.
    const F v = floatsOf<F>((fracHi >> 9) | sign | 0x3F800000u);
    const F t = 49152.0f + v;
    const UF j = bitsOf<F>(t) & 0xFFu;
    const F dv = v - (t - 49152.0f);
    const UF midBase = sign ^ 0x34000000u; // 2^-23
    const F mid = floatsOf<F>((((fracHi & 0x1FFu) << 14) | (fracLo >> 18)) | midBase) - floatsOf<F>(midBase);
    const UF lowBase = sign ^ 0x28800000u; // 2^-46
    const F low = floatsOf<F>(((fracLo & 0x3FFFFu) << 5) | lowBase) - floatsOf<F>(lowBase);

    const F yh1 = dv + mid;
    const F yh = floatsOf<F>(bitsOf<F>(yh1) & 0xFFFFF000u);
    const F ym = yh1 - yh;
    const F yl = (mid + (dv - yh1)) + low;
    constexpr float p = f32(0x40C90FDB);  // 2 pi
    constexpr float ph = f32(0x40C91000); // its head
    constexpr float pl = f32(0xB795777A); // 2 pi - head
    const F rl = (ph * ym + pl * yh) + (p * yl + pl * ym);
    F r = ph * yh + rl;
    F re = (ph * yh - r) + rl;
    // Tiny lanes (only ordinary lanes of a large block): the argument itself.
    const UF tiny = (UF)((I<F>)(xb & 0x7FFFFFFFu) <= (std::int32_t)0x35800000); // 2^-20
    r = choose<F>(tiny, x, r);
    re = choose<F>(tiny, F{}, re);

    F c0, c1, c2, c3;
    for (int lane = 0; lane < Lanes<F>::count; ++lane) {
        const std::uint32_t* entry = simdSinCos256Table[(j[lane] + entryOffset) & 0xFFu];
        c0[lane] = f32(entry[0]);
        c1[lane] = f32(entry[1]);
        c2[lane] = f32(entry[2]);
        c3[lane] = f32(entry[3]);
    }
    const F q = r * r;
    const F u = c1 + r * c3;
    const F hv = c0 * r + u;
    const F e1 = (c1 - u) + r * c3;
    const F e2 = (u - hv) + c0 * r;
    const F sn = c0 + c3;
    const F ps = ((f32(0x3C08885C) * q + f32(0xBE2AAAAB)) * q) * r;
    const F pc = (f32(0x3D2AAA7C) * q + (-0.5f)) * q;
    return hv + ((((pc * c1) + (re * (sn - r * c1) + c2)) + ps * sn) + (e2 + e1));
}

// Lanes whose exponent field is all ones (infinities and NaNs), as attention bits.
template <class F> inline unsigned nonFiniteLanes(F x)
{
    constexpr int quarters = sizeof(F) / 16;
    __m128i q[quarters];
    __builtin_memcpy(q, &x, sizeof x);
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    unsigned mask = 0;
    for (int k = 0; k < quarters; ++k) {
        const __m128i allOnes = _mm_cmpeq_epi32(_mm_and_si128(q[k], exponent), exponent);
        mask |= unsigned(_mm_movemask_ps(_mm_castsi128_ps(allOnes))) << (4 * k);
    }
    return mask;
}

#ifdef __AVX__
inline unsigned nonFiniteLanes(F8 x)
{
    const __m256 a =
        _mm256_and_ps(__builtin_bit_cast(__m256, x), _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    return unsigned(_mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_set1_ps(__builtin_inff()), _CMP_NLT_UQ)));
}
#endif

// The level-5 special routine the float cosines and sines share: an infinity gives the
// default NaN and code 19, a NaN its quiet form; anything else keeps the computed value.
inline std::int32_t simdTrigSpecialLane(const float* x, float* result)
{
    const float v = *x;
    if ((bits32(v) & 0x7FFFFFFFu) == 0x7F800000u) {
        *result = v * 0.0f;
        return status::domainError;
    }
    if (v != v)
        *result = v * v;
    return 0;
}

} // namespace simd::SIMD_LEVEL_NS::trig
