// Hyperbolic cosine and sine of floats in three grades. Every grade works on a = |x| and
// puts the sign back with an OR (sinh only), so cosh(-x) = cosh(x) and sinh(-x) = -sinh(x)
// bit for bit. The only status is 12: a finite |x| >= 89.41599273681641 overflows to an
// infinity. Infinities give infinities and NaN a NaN, with status 0.
//
// Both functions are e^a/2 +- e^-a/2 with e^+-a = 2^(+-k/64 or k/16) * e^(+-r) and |r| small;
// from a = 16 on (levels 0 to 4) the e^-a part is left out.

#include "signal/vecmath/Hyperbolic.h"

#include "signal/vecmath/Frame.h"
#include "signal/vecmath/HyperbolicTables.h"
#include "signal/vecmath/LaneExtras.h"

#include <cfloat>
#include <cmath>

namespace simd::SIMD_LEVEL_NS {
namespace {

template <class F> using U = typename Lanes<F>::U;
template <class F> using I = typename Lanes<F>::I;

constexpr std::uint32_t signBit = 0x80000000u;
constexpr float shifter23 = f32(0x4B400000);          // 1.5 * 2^23
constexpr double shifter52 = f64(0x4338000000000000); // 1.5 * 2^52
constexpr float infinity = f32(0x7F800000);

template <class F> inline F choose(I<F> mask, F a, F b)
{
    return blend<F>(mask, a, b);
}

// An infinity formed at run time (largest double squared), so that it raises the overflow flag.
inline float overflowed(bool negative)
{
    volatile double big = DBL_MAX;
    const double huge = big * big;
    return float(negative ? -huge : huge);
}

} // namespace

#if SIMD_LEVEL != 5

namespace {

// The constants of the A11 and LA grades, read as memory operands (see Splat).
struct HyperbolicLowConstants
{
    Splat toK{f32(0x42B8AA3B)}, shifter{shifter23}, ln2Hi{f32(0x3C316000)}, ln2Lo{f32(0x3690BFBF)};
    Splat ln2{f32(0x3C317218)}, sixteen{16.0f}, half{f32(0x3F000015)}, s5{f32(0x3C088889)},
        s3{f32(0x3E2AAAAB)};
};
constexpr HyperbolicLowConstants hyperbolicLowConstants{};

// A11 and LA: k = round(64 a/ln 2), r = a - k ln2/64, 2^(+-k/64) from the pair table
// and a power of two each; a first- (A11) or second-order (LA) combination.
template <bool Sinh, bool La> struct HyperbolicLow
{
    using F = F4;
    // Beyond 89.4105606 2^(k/64 - 1) needs 2^128: those lanes scale by 16 twice.
    static bool special(F x) { return anyLane(I<F>(bitsOf(x) & ~signBit) > 0x42B2D235); }

    template <class V> static V ordinary(V x)
    {
        const HyperbolicLowConstants& K = opaque(hyperbolicLowConstants);
        const U<V> sign = bitsOf(x) & signBit;
        const U<V> ab = bitsOf(x) & ~signBit;
        const V a = floatsOf<V>(ab);
        const V t = a * V(K.toK) + V(K.shifter);
        const U<V> tb = bitsOf(t);
        const V nk = V(K.shifter) - t;
        const V r = La ? (a + nk * V(K.ln2Hi)) + nk * V(K.ln2Lo) : nk * V(K.ln2) + a;
        const I<V> large = I<V>(ab) > 0x42B2D235;
        const U<V> plusBits = ((tb + 0x1F80u) << 17) & 0x7F800000u; // 2^(floor(k/64) - 1)
        const V sPlus = floatsOf<V>(plusBits - (U<V>(large) & (4u << 23)));
        const V sMinus = choose<V>(I<V>(ab) >= 0x41800000, V{}, floatsOf<V>(0x7E000000u - plusBits));
        V up, down;
        gatherPairs<V>(hyperbolicPairs, I<V>(tb & 63u), up, down);
        const V A = up * sPlus;
        const V B = down * sMinus;
        const V C = A + B;
        const V S = A - B;
        V y;
        if constexpr (!La) {
            y = Sinh ? C * r + S : r * S + C;
        } else {
            const V q = (r * r) * V(K.half);
            y = Sinh ? r * C + (S + q * S) : r * S + (C + q * C);
        }
        y = choose<V>(large, y * V(K.sixteen), y);
        if constexpr (Sinh && La) {
            const V a2 = a * a;
            const V small = (V(K.s5) * a2 + V(K.s3)) * (a2 * a) + a;
            y = choose<V>(I<V>(ab) < 0x3E5D2F1B, small, y);
        }
        return Sinh ? floatsOf<V>(bitsOf(y) | sign) : y;
    }

    // Out of line: inlined, the special-argument path would crowd the loop's registers.
    [[gnu::noinline]] static void element(std::int32_t i, const float* src, float* dst, std::int32_t* status)
    {
        const float x = src[i];
        const std::uint32_t ab = bits32(x) & ~signBit;
        const bool negative = Sinh && (bits32(x) & signBit) != 0;
        if (ab > 0x7F800000u) {
            dst[i] = x + x;
        } else if (ab == 0x7F800000u) {
            dst[i] = negative ? -infinity : infinity;
        } else if (ab > 0x42B2D4FCu) {
            dst[i] = overflowed(negative);
            *status = status::overflow;
        } else {
            dst[i] = ordinary(lane0<F4>(x))[0];
        }
    }
};

// HA cosh: the LA reduction, 2^(+-j/64) split into an 18-bit leading part and the rest,
// e^+-r as cosh r +- sinh r, the small terms summed first.
struct CoshPrecise
{
    using F = F4;
    static bool special(F x) { return anyLane(I<F>(bitsOf(x) & ~signBit) > 0x42B00C6D); }

    template <class V> static V ordinary(V x)
    {
        const U<V> ab = bitsOf(x) & ~signBit;
        const V a = floatsOf<V>(ab);
        const V t = a * f32(0x42B8AA3B) + shifter23;
        const U<V> tb = bitsOf(t);
        const V nk = shifter23 - t;
        const V r = (a + nk * f32(0x3C316000)) + nk * f32(0x3690BFBF);
        const U<V> plusBits = ((tb + 0x1F80u) << 17) & 0x7F800000u;
        const V sPlus = floatsOf<V>(plusBits);
        const V sMinus = choose<V>(I<V>(ab) >= 0x41800000, V{}, floatsOf<V>(0x7E000000u - plusBits));
        V loMinus, loPlus, hiMinus, hiPlus;
        gatherRows<V>(coshSplit, I<V>(tb & 63u), loMinus, loPlus, hiMinus, hiPlus);
        const V rr = r * r;
        const V sr = (f32(0x3E2AAABB) * r) * rr + r;
        const V cr = rr * f32(0x3F00000A);
        const V A = hiPlus * sPlus + loPlus * sPlus;
        const V B = hiMinus * sMinus + loMinus * sMinus;
        const V y =
            ((((loMinus * sMinus + loPlus * sPlus) - (sr - cr) * B) + (sr + cr) * A) + hiMinus * sMinus) +
            hiPlus * sPlus;
        // Beyond 88.0242691: e^a/2 alone, scaled by 2^(floor(k/64) - 5) and 16.
        const V e = ((f32(0x3E2AAABB) * r + f32(0x3F00000A)) * r) * r + r;
        const V sLarge = floatsOf<V>(((tb + 0x1E80u) << 17) & 0x7F800000u);
        const V big = ((((e * (hiPlus + loPlus)) + loPlus) + hiPlus) * sLarge) * 16.0f;
        return choose<V>(I<V>(ab) > 0x42B00C6D, big, y);
    }

    static void element(std::int32_t i, const float* src, float* dst, std::int32_t* status)
    {
        const float x = src[i];
        const std::uint32_t ab = bits32(x) & ~signBit;
        if (ab > 0x7F800000u) {
            dst[i] = x + x;
        } else if (ab == 0x7F800000u) {
            dst[i] = infinity;
        } else if (ab > 0x42B2D4FCu) {
            dst[i] = overflowed(false);
            *status = status::overflow;
        } else {
            dst[i] = ordinary(lane0<F4>(x))[0];
        }
    }
};

// HA sinh in double precision: 2^(n -+ 1) from the pattern of the rounding shifter, and
// cosh and sinh of f ln 2 as even and odd polynomials in f = a log2(e) - n.
struct SinhPrecise
{
    using F = F4;
    static bool special(F x) { return anyLane(I<F>(bitsOf(x) & ~signBit) >= 0x42B2D4FD); }

    template <class V> static V ordinary(V x)
    {
        using D = typename Lanes<V>::D;
        using UL = typename Lanes<V>::UL;
        const U<V> sign = bitsOf(x) & signBit;
        const D X = widen(floatsOf<V>(bitsOf(x) & ~signBit));
        const D Y = X * f64(0x3FF71547652B82FE);
        const D T = Y + shifter52;
        const D n = T - shifter52;
        const D f = Y - n;
        const UL tb = bitsOfDouble<V>(T);
        const D plus = doublesOf<V>((tb + 1022u) << 52);  // 2^(n - 1)
        const D minus = doublesOf<V>((1022u - tb) << 52); // 2^(-n - 1)
        const D f2 = f * f;
        const D even =
            ((f64(0x3F2446A1FDA04945) * f2 + f64(0x3F83B29DC40D78FB)) * f2 + f64(0x3FCEBFBE0A4BE800)) * f2 +
            f64(0x3FEFFFFFFFFABBCE);
        const D odd =
            (((f64(0x3EEFE1783307976F) * f2 + f64(0x3F55D8A7088EC31B)) * f2 + f64(0x3FAC6B08AAF2E43B)) * f2 +
             f64(0x3FE62E42FF11628F)) *
            f;
        const V y = narrow<V>(even * (plus - minus) + odd * (plus + minus));
        return floatsOf<V>(bitsOf(y) | sign);
    }

    static void element(std::int32_t i, const float* src, float* dst, std::int32_t* status)
    {
        const float x = src[i];
        const std::uint32_t ab = bits32(x) & ~signBit;
        const bool negative = (bits32(x) & signBit) != 0;
        if (ab > 0x7F800000u) {
            dst[i] = x + x;
        } else if (ab == 0x7F800000u) {
            dst[i] = x;
        } else if (ab >= 0x42B2D4FDu) {
            dst[i] = overflowed(negative);
            *status = status::overflow;
        } else {
            dst[i] = ordinary(lane0<F4>(x))[0];
        }
    }
};

} // namespace

std::int32_t cosh32Fast(const float* s, float* d, std::int32_t n)
{
    return runBlocked<HyperbolicLow<false, false>>(s, d, n);
}
std::int32_t cosh32(const float* s, float* d, std::int32_t n)
{
    return runBlocked<HyperbolicLow<false, true>>(s, d, n);
}
std::int32_t cosh32Precise(const float* s, float* d, std::int32_t n)
{
    return runBlocked<CoshPrecise>(s, d, n);
}
std::int32_t sinh32Fast(const float* s, float* d, std::int32_t n)
{
    return runBlocked<HyperbolicLow<true, false>>(s, d, n);
}
std::int32_t sinh32(const float* s, float* d, std::int32_t n)
{
    return runBlocked<HyperbolicLow<true, true>>(s, d, n);
}
std::int32_t sinh32Precise(const float* s, float* d, std::int32_t n)
{
    return runBlocked<SinhPrecise>(s, d, n);
}

#else

namespace {

// Large arguments in double precision: e^a/2 = 2^(m - 1) 2^(j/64) e^R with k = 64m + j
// = round(64 a/ln 2); the e^-a term is below the last bit.
template <bool Sinh> std::int32_t largeArgument(const float* src, float* result)
{
    const float x = *src;
    const bool negative = Sinh && (bits32(x) & signBit) != 0;
    if (std::isnan(x) || std::isinf(x)) {
        *result = Sinh ? x + x : x * x;
        return 0;
    }
    const double X = std::fabs(double(x));
    if (X >= f64(0x40565A9FA0000000)) {
        *result = overflowed(negative);
        return status::overflow;
    }
    const double T = X * f64(0x40571547652B82FE) + shifter52;
    const std::int32_t k = std::int32_t(std::uint32_t(bits64(T)));
    const int j = k & 63;
    const int m = k >> 6;
    const double K = T - shifter52;
    const double R = (X - K * f64(0x3F862E42FEFA0000)) - K * f64(0x3D1CF79ABC9E3B3A);
    const double P =
        ((((f64(0x3F56C16A1C2A3FFD) * R + f64(0x3F8111123AAF20D3)) * R + f64(0x3FA5555555558FCC)) * R +
          f64(0x3FC55555555548F8)) *
             R +
         0.5) *
            R * R +
        R;
    const double hi = ::simd::hyperbolicSpecial[j][0];
    const double lo = ::simd::hyperbolicSpecial[j][1];
    const double scale = f64(std::uint64_t(m - 1 + 1023) << 52);
    const float y = float(((hi * P + lo) + hi) * scale);
    *result = negative ? -y : y;
    return 0;
}

// A11 and LA: n = round(a log2 e), 2^(n -+ 1) from t's pattern, corrections in r.
template <bool Sinh, bool La> struct HyperbolicAvx
{
    using F = F8; // blocks of 8: native AVX registers (results do not depend on the grouping)
    template <class V> static V compute(V x, unsigned* attention)
    {
        const U<V> sign = bitsOf(x) & signBit;
        const U<V> ab = bitsOf(x) & ~signBit;
        const V a = floatsOf<V>(ab);
        *attention = laneMask(notLess<V>(a, f32(0x42AEAC4E))); // infinities and NaN too
        const V t = a * f32(0x3FB8AA3B) + shifter23;
        const V n = t - shifter23;
        const V r = (a - n * f32(0x3F317200)) - n * f32(0x35BFBE8E);
        const U<V> tb = bitsOf(t);
        const V ePlus = floatsOf<V>(0x3F000000u + (tb << 23));
        const V eMinus = floatsOf<V>(0x3F000000u - (tb << 23));
        const V C = ePlus + eMinus;
        const V S = ePlus - eMinus;
        const V r2 = r * r;
        V y;
        if constexpr (!La) {
            const V u = f32(0x3D2CA395) * r2 + f32(0x3EFFFB2F);
            const V v = f32(0x3E2CCD2E) * r2 + f32(0x3F7FFBC9);
            y = Sinh ? r * ((u * S) * r + v * C) + S : r * ((u * C) * r + v * S) + C;
        } else {
            const V sr = ((f32(0x3C091461) * r2 + f32(0x3E2AAA57)) * r2) * r + r;
            const V cr = ((f32(0x3AB6A8A3) * r2 + f32(0x3D2AAA72)) * r2 + 0.5f) * r2;
            y = Sinh ? ((C * sr + cr * S) + S) : (S * sr + cr * C) + C;
        }
        return Sinh ? floatsOf<V>(bitsOf(y) | sign) : y;
    }
    static std::int32_t special(const float* x, float* result) { return largeArgument<Sinh>(x, result); }
};

// HA: k = round(16 a/ln 2), a fitted cubic per row j of ln2/16 (rows 240..255 serve every
// larger k, scaled by 2^((k - j)/16) through the exponent field).
template <bool Sinh> struct HyperbolicPreciseAvx
{
    using F = F8; // blocks of 8: native AVX registers (results do not depend on the grouping)
    template <class V> static V compute(V x, unsigned* attention)
    {
        const U<V> sign = bitsOf(x) & signBit;
        const U<V> ab = bitsOf(x) & ~signBit;
        const V a = floatsOf<V>(ab);
        *attention = laneMask(notLessEqual<V>(a, f32(0x42B16700)));
        const V t = a * f32(0x41B8AA3B) + shifter23;
        const U<V> k = bitsOf(t) ^ 0x4B400000u;
        const V nf = t - shifter23;
        const V r = (a - nf * f32(0x3D317000)) - nf * f32(0x3605FDF4);
        // nf is k as a float: compare that (AVX has no 256-bit integer comparison); NaN and
        // infinite lanes, handed off anyway, take a row of the last 16 too.
        const U<V> beyond = U<V>(notLessEqual<V>(nf, 255.0f));
        const U<V> j = (~beyond & k) | (beyond & (240u + (k & 15u)));
        V c0, c1, c2, c3;
        gatherRows<V>(Sinh ? sinhCubic : coshCubic, I<V>(j), c0, c1, c2, c3);
        V w = c2 * 2.0f;
        if constexpr (Sinh)
            w = choose<V>(nf < 32.0f, a, w); // j < 32 exactly when k < 32
        const V v = (((c3 * r + c2) * r + c1) * r + c0) + w;
        const V y = floatsOf<V>(bitsOf(v) + ((k - j) << 19));
        return Sinh ? floatsOf<V>(bitsOf(y) | sign) : y;
    }
    static std::int32_t special(const float* x, float* result) { return largeArgument<Sinh>(x, result); }
};

} // namespace

std::int32_t simdCoshSpecial(const float* x, float* result)
{
    return largeArgument<false>(x, result);
}
std::int32_t simdSinhSpecial(const float* x, float* result)
{
    return largeArgument<true>(x, result);
}

std::int32_t cosh32Fast(const float* s, float* d, std::int32_t n)
{
    return runLevel5<HyperbolicAvx<false, false>>(s, d, n);
}
std::int32_t cosh32(const float* s, float* d, std::int32_t n)
{
    return runLevel5<HyperbolicAvx<false, true>>(s, d, n);
}
std::int32_t cosh32Precise(const float* s, float* d, std::int32_t n)
{
    return runLevel5<HyperbolicPreciseAvx<false>>(s, d, n);
}
std::int32_t sinh32Fast(const float* s, float* d, std::int32_t n)
{
    return runLevel5<HyperbolicAvx<true, false>>(s, d, n);
}
std::int32_t sinh32(const float* s, float* d, std::int32_t n)
{
    return runLevel5<HyperbolicAvx<true, true>>(s, d, n);
}
std::int32_t sinh32Precise(const float* s, float* d, std::int32_t n)
{
    return runLevel5<HyperbolicPreciseAvx<true>>(s, d, n);
}

#endif

} // namespace simd::SIMD_LEVEL_NS

SIMD_DEFINE_DISPATCH(simd::FloatOp, cosh32Fast)
SIMD_DEFINE_DISPATCH(simd::FloatOp, cosh32)
SIMD_DEFINE_DISPATCH(simd::FloatOp, cosh32Precise)
SIMD_DEFINE_DISPATCH(simd::FloatOp, sinh32Fast)
SIMD_DEFINE_DISPATCH(simd::FloatOp, sinh32)
SIMD_DEFINE_DISPATCH(simd::FloatOp, sinh32Precise)

#define HYPERBOLIC_ENTRY(entry, name)                                                                        \
    SIMD_DISPATCH_ENTRY(std::int32_t, entry, name, (const float* src, float* dst, std::int32_t len),         \
                        (src, dst, len))
HYPERBOLIC_ENTRY(simdCosh32Fast, cosh32Fast)
HYPERBOLIC_ENTRY(simdCosh32, cosh32)
HYPERBOLIC_ENTRY(simdCosh32Precise, cosh32Precise)
HYPERBOLIC_ENTRY(simdSinh32Fast, sinh32Fast)
HYPERBOLIC_ENTRY(simdSinh32, sinh32)
HYPERBOLIC_ENTRY(simdSinh32Precise, sinh32Precise)
