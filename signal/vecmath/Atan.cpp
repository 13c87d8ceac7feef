// Arctangent of floats in three grades, in radians. Every grade sets the sign aside, finds
// atan(|x|) = c + atan(z) with |z| small, evaluates an odd polynomial z P(z^2) and puts the
// sign back with an OR, so result(-x) = -result(x) bit for bit. No argument is an error: the
// status is always 0 unless the frame refuses the call.
//
// The A11 and LA grades divide with the processor's reciprocal estimate, so their last bits
// may differ between processor makes (never between levels 0 to 4 on one processor).

#include "signal/vecmath/Atan.h"

#include "signal/vecmath/Frame.h"
#include "signal/vecmath/LaneExtras.h"

namespace simd::SIMD_LEVEL_NS {
namespace {

constexpr float halfPi = f32(0x3FC90FDB); // 1.57079637
constexpr std::uint32_t signBit = 0x80000000u;

template <class F> using U = typename Lanes<F>::U;
template <class F> using I = typename Lanes<F>::I;

template <class F> inline F choose(I<F> mask, F a, F b)
{
    return blend<F>(mask, a, b);
}
template <class F> inline F withSign(F v, U<F> sign)
{
    return floatsOf<F>(bitsOf(v) | sign);
}

} // namespace

#if SIMD_LEVEL != 5

namespace {

// A11: below 1 directly, else -1/a from the estimate alone; degree 9.
struct AtanFast
{
    using F = F4; // blocks of 4: native SSE registers (results do not depend on the grouping)
    template <class V> static V compute(V x)
    {
        const U<V> sign = bitsOf(x) & signBit;
        const V a = floatsOf<V>(bitsOf(x) & ~signBit);
        const I<V> inverted = a >= 1.0f; // false for a NaN
        const V z = choose<V>(inverted, -reciprocalEstimate(a), a);
        const V c = choose<V>(inverted, V{} + halfPi, V{});
        const V z2 = z * z;
        const V z4 = z2 * z2;
        const V p = ((f32(0x3CBEDCD4) * z4 + f32(0x3E3D1CD1)) * z4 + f32(0x3F7FFDE4)) +
                    (f32(0xBDBA3A94) * z4 + f32(0xBEA9C8F7)) * z2;
        return withSign<V>(p * z + c, sign);
    }
};

struct AtanLaConstants
{
    Splat one{1.0f}, two{2.0f}, offset{halfPi};
    Splat e4{f32(0x3B3AC537)}, e3{f32(0x3D2EDD4E)}, e2{f32(0x3DD9ED24)}, e1{f32(0x3E4CB974)};
    Splat o3{f32(0xBC83A25C)}, o2{f32(0xBD99B01E)}, o1{f32(0xBE117200)}, o0{f32(0xBEAAAA53)};
};
constexpr AtanLaConstants atanLaConstants{};

// LA: -1/a from the estimate with one refinement step; degree 17 as even and odd chains.
struct AtanLa
{
    using F = F4;

    static bool special(F x) { return anyLane((bitsOf(x) & ~signBit) == 0x7F800000u); }
    template <class V> static V ordinary(V x)
    {
        const AtanLaConstants& k = opaque(atanLaConstants);
        const U<V> sign = bitsOf(x) & signBit;
        const V a = floatsOf<V>(bitsOf(x) & ~signBit);
        const I<V> inverted = a >= V(k.one);
        const V q = reciprocalEstimate(a);
        const V z = choose<V>(inverted, (q * a - V(k.two)) * q, a);
        const V c = choose<V>(inverted, V(k.offset), V{});
        const V z2 = z * z;
        const V z4 = z2 * z2;
        const V even = (((V(k.e4) * z4 + V(k.e3)) * z4 + V(k.e2)) * z4 + V(k.e1)) * z4 + V(k.one);
        const V odd = (((V(k.o3) * z4 + V(k.o2)) * z4 + V(k.o1)) * z4 + V(k.o0)) * z2;
        return withSign<V>((even + odd) * z + c, sign);
    }
    // The special-argument routine out of line: inlined, it would crowd the loop's registers.
    [[gnu::noinline]] static void element(std::int32_t i, const float* src, float* dst, std::int32_t*)
    {
        dst[i] = elementValue(src[i]);
    }
    // The infinity test looks at the element itself only.
    static float elementValue(float x)
    {
        const std::uint32_t b = bits32(x);
        if ((b & ~signBit) == 0x7F800000u)
            return f32(bits32(halfPi) | (b & signBit));
        return ordinary(lane0<F4>(x))[0];
    }
};

// HA: four ranges with true division, degree 11, the offset added in two parts.
struct AtanPrecise
{
    using F = F4;
    template <class V> static V compute(V x)
    {
        const U<V> sign = bitsOf(x) & signBit;
        const I<V> ab = I<V>(bitsOf(x) & ~signBit); // a NaN pattern falls into the last range
        const V a = floatsOf<V>(U<V>(ab));
        const I<V> r1 = ab > 0x3EE00000;
        const I<V> r2 = ab > 0x3F3851EC;
        const I<V> r3 = ab > 0x40128F5C;
        V n = a, d = V{} + 1.0f, cHi = V{}, cLo = V{};
        n = choose<V>(r1, a - 0.53125f, n);
        d = choose<V>(r1, 0.53125f * a + 1.0f, d);
        cHi = choose<V>(r1, V{} + f32(0x3EF80000), cHi);
        cLo = choose<V>(r1, V{} + f32(0x3B81BA17), cLo);
        n = choose<V>(r2, a - 1.0f, n);
        d = choose<V>(r2, 1.0f * a + 1.0f, d);
        cHi = choose<V>(r2, V{} + f32(0x3F400000), cHi);
        cLo = choose<V>(r2, V{} + f32(0x3D10FDAA), cLo);
        n = choose<V>(r3, V{} - 1.0f, n);
        d = choose<V>(r3, a, d);
        cHi = choose<V>(r3, V{} + f32(0x3FC80000), cHi);
        cLo = choose<V>(r3, V{} + f32(0x3C07ED51), cLo);
        const V z = n / d;
        const V z2 = z * z;
        const V p =
            ((((f32(0xBD6E4E11) * z2 + f32(0x3DD6D79A)) * z2 + f32(0xBE11B5D2)) * z2 + f32(0x3E4CC6DC)) * z2 +
             f32(0xBEAAAAA1)) *
            z2;
        return withSign<V>((((p * z) + cLo) + z) + cHi, sign);
    }
};

} // namespace

void simdAtan32Element(std::int32_t i, const float* src, float* dst, std::int32_t*)
{
    dst[i] = AtanLa::elementValue(src[i]);
}

std::int32_t atan32Fast(const float* src, float* dst, std::int32_t len)
{
    return runElementwise<AtanFast>(src, dst, len);
}
std::int32_t atan32(const float* src, float* dst, std::int32_t len)
{
    return runBlocked<AtanLa>(src, dst, len);
}
std::int32_t atan32Precise(const float* src, float* dst, std::int32_t len)
{
    return runElementwise<AtanPrecise>(src, dst, len);
}

#else

// Tiny, huge, infinite and NaN arguments of all three level-5 grades.
std::int32_t simdAtanSpecial(const float* x, float* result)
{
    const float v = *x;
    const std::uint32_t b = bits32(v);
    if ((b & ~signBit) > 0x7F800000u) {
        *result = v + v; // a quiet NaN
    } else if ((b & ~signBit) < 0x01000000u) {
        *result = v;
    } else {
        *result = f32(bits32(float(1.5707963267948966)) | (b & signBit));
    }
    return 0;
}

namespace {

struct AtanAvxConstants
{
    Splat one{1.0f}, minusOne{-1.0f}, two{2.0f}, offset{halfPi};
    Splat magnitude{f32(~signBit)};
    Splat f1{f32(0x3E1E481B)}, f0{f32(0x3F7FF145)}, g1{f32(0xBD324820)}, g0{f32(0xBEA6A8A3)};
    Splat e4{f32(0x3B322CC0)}, e3{f32(0x3D2BC384)}, e2{f32(0x3DD96474)}, e1{f32(0x3E4CB79F)};
    Splat o3{f32(0xBC7F2631)}, o2{f32(0xBD987629)}, o1{f32(0xBE1161F8)}, o0{f32(0xBEAAAA49)};
};
constexpr AtanAvxConstants atanAvxConstants{};

// Lanes of a = |x| below 2^-125 (zeros, denormals) or at least 2^123 (infinities, NaN). Float
// comparisons: AVX has no 256-bit integer ones.
template <class V> inline unsigned attentionOf(V a)
{
    return laneMask(less<V>(a, f32(0x01000000)) | notLess<V>(a, f32(0x7D000000)));
}

// B and D: n/d with d's estimate refined once.
template <class V> inline V reducedArgument(V a, V& c, const AtanAvxConstants& k)
{
    const I<V> inverted = a > V(k.one);
    const V n = choose<V>(inverted, V(k.minusOne), a);
    const V d = maximum(a, V(k.one)); // choose(inverted, a, 1), NaN included, one step shorter
    c = choose<V>(inverted, V(k.offset), V{});
    const V q = reciprocalEstimate(d);
    const V refined = (V(k.two) - d * q) * q;
    return n * refined;
}

struct AtanFastAvx
{
    using F = F8; // blocks of 8: native AVX registers (results do not depend on the grouping)
    template <class V> static V compute(V x, unsigned* attention)
    {
        const AtanAvxConstants& k = opaque(atanAvxConstants);
        const V a = floatsOf<V>(bitsOf(x) & bitsOf(V(k.magnitude)));
        *attention = attentionOf(a);
        const U<V> sign = bitsOf(x) ^ bitsOf(a);
        V c;
        const V z = reducedArgument<V>(a, c, k);
        const V z2 = z * z;
        const V z4 = z2 * z2;
        const V p = (V(k.f1) * z4 + V(k.f0)) + (V(k.g1) * z4 + V(k.g0)) * z2;
        return withSign<V>(p * z + c, sign);
    }
    static std::int32_t special(const float* x, float* result) { return simdAtanSpecial(x, result); }
};

struct AtanLaAvx
{
    using F = F8; // blocks of 8: native AVX registers (results do not depend on the grouping)
    template <class V> static V compute(V x, unsigned* attention)
    {
        const AtanAvxConstants& k = opaque(atanAvxConstants);
        const V a = floatsOf<V>(bitsOf(x) & bitsOf(V(k.magnitude)));
        *attention = attentionOf(a);
        const U<V> sign = bitsOf(x) ^ bitsOf(a);
        V c;
        const V z = reducedArgument<V>(a, c, k);
        const V z2 = z * z;
        const V z4 = z2 * z2;
        const V even = (((V(k.e4) * z4 + V(k.e3)) * z4 + V(k.e2)) * z4 + V(k.e1)) * z4 + V(k.one);
        const V odd = (((V(k.o3) * z4 + V(k.o2)) * z4 + V(k.o1)) * z4 + V(k.o0)) * z2;
        return withSign<V>((odd + even) * z + c, sign);
    }
    static std::int32_t special(const float* x, float* result) { return simdAtanSpecial(x, result); }
};

// HA: five ranges; the quotient in double precision from a cubically refined estimate,
// split into a short leading part zh (exact square) and the rest zl.
struct AtanPreciseAvx
{
    using F = F8; // blocks of 8: native AVX registers (results do not depend on the grouping)
    template <class V> static V compute(V x, unsigned* attention)
    {
        using D = typename Lanes<V>::D;
        using UL = typename Lanes<V>::UL;
        const V a = floatsOf<V>(bitsOf(x) & ~signBit); // NaN lanes are handed off
        *attention = attentionOf(a);
        const U<V> sign = bitsOf(x) & signBit;
        const I<V> r1 = a >= f32(0x3EC00000);
        const I<V> r2 = a >= f32(0x3F3851EC);
        const I<V> r3 = a >= f32(0x3FE00000);
        const I<V> r4 = a > f32(0x402C0000);
        V n = a, d = V{} + 1.0f, cHi = V{}, cLo = V{};
        n = choose<V>(r1, a - 0.5f, n);
        d = choose<V>(r1, 1.0f + a * 0.5f, d);
        cHi = choose<V>(r1, V{} + f32(0x3EED6338), cHi);
        cLo = choose<V>(r1, V{} + f32(0x31AC3768), cLo);
        n = choose<V>(r2, a - 1.0f, n);
        d = choose<V>(r2, 1.0f + a * 1.0f, d);
        cHi = choose<V>(r2, V{} + f32(0x3F490FD8), cHi);
        cLo = choose<V>(r2, V{} + f32(0x34288858), cLo);
        n = choose<V>(r3, a - 2.0f, n);
        d = choose<V>(r3, 1.0f + a * 2.0f, d);
        cHi = choose<V>(r3, V{} + f32(0x3F8DB710), cHi);
        cLo = choose<V>(r3, V{} + f32(0xB4DA2880), cLo);
        n = choose<V>(r4, V{} - 1.0f, n);
        d = choose<V>(r4, a, d);
        cHi = choose<V>(r4, V{} + f32(0x3FC90FD8), cHi);
        cLo = choose<V>(r4, V{} + f32(0x34A88858), cLo);
        const D q = widen(reciprocalEstimate(d));
        const D dd = widen(d);
        const D e = q * dd;
        const D t = 2.0 - e;
        const D r = ((e * e + (t - e)) * t) * q;
        const D big = r * widen(n);
        const D bigHi = doublesOf<V>(bitsOfDouble<V>(big) & ~UL{} << 29);
        const V zh = narrow<V>(bigHi);
        const V zl = narrow<V>(big - widen(zh));
        const V z2 = zh * zh;
        const V z4 = z2 * z2;
        const V p =
            (f32(0x3DAE1329) * z4 + f32(0x3E4CAA3B)) * z4 + (f32(0xBE0F4E4E) * z4 + f32(0xBEAAAA6C)) * z2;
        return withSign<V>((((cLo + zl) + p * zh) + zh) + cHi, sign);
    }
    static std::int32_t special(const float* x, float* result) { return simdAtanSpecial(x, result); }
};

} // namespace

std::int32_t atan32Fast(const float* src, float* dst, std::int32_t len)
{
    return runLevel5<AtanFastAvx>(src, dst, len);
}
std::int32_t atan32(const float* src, float* dst, std::int32_t len)
{
    return runLevel5<AtanLaAvx>(src, dst, len);
}
std::int32_t atan32Precise(const float* src, float* dst, std::int32_t len)
{
    return runLevel5<AtanPreciseAvx>(src, dst, len);
}

#endif

} // namespace simd::SIMD_LEVEL_NS

SIMD_DEFINE_DISPATCH(simd::FloatOp, atan32Fast)
SIMD_DEFINE_DISPATCH(simd::FloatOp, atan32)
SIMD_DEFINE_DISPATCH(simd::FloatOp, atan32Precise)

SIMD_DISPATCH_ENTRY(std::int32_t, simdAtan32Fast, atan32Fast,
                    (const float* src, float* dst, std::int32_t len), (src, dst, len))
SIMD_DISPATCH_ENTRY(std::int32_t, simdAtan32, atan32, (const float* src, float* dst, std::int32_t len),
                    (src, dst, len))
SIMD_DISPATCH_ENTRY(std::int32_t, simdAtan32Precise, atan32Precise,
                    (const float* src, float* dst, std::int32_t len), (src, dst, len))
