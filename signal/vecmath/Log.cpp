// Natural and decimal logarithms of floats in three grades (A11, LA, HA), compiled once per
// processor level. Levels 0 to 4 share one form (SSE2 arithmetic, bit-identical results);
// level 5 has its own reduction and polynomials and its own special-argument routine.
//
// Ordinary arguments are the positive normal finite floats (bit patterns 0x00800000 to
// 0x7F7FFFFF); zeros, denormals, negatives, infinities and NaNs take the special path.
// Statuses: 18 for a zero, 19 for a negative argument (-infinity included).

#include "signal/vecmath/Log.h"

#include "signal/vecmath/Frame.h"
#include "signal/vecmath/LaneExtras.h"
#include "signal/vecmath/LogTables.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace simd::SIMD_LEVEL_NS {
namespace {

template <class F> using I = typename Lanes<F>::I;
template <class F> using U = typename Lanes<F>::U;

template <class F> inline I<F> asInt(F x)
{
    return (I<F>)x;
}
template <class F> inline F asFloat(I<F> x)
{
    return (F)x;
}
template <class F> inline F toFloat(I<F> x)
{
    return __builtin_convertvector(x, F);
}
template <class F> inline F select(I<F> mask, F a, F b)
{
    return asFloat<F>((mask & asInt<F>(a)) | (~mask & asInt<F>(b)));
}

constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();
constexpr float twoTo126 = 0x1p126f;
// The NaN that the logarithms give for a negative argument.
constexpr float negativeNaN = f32(0xFFC00000u);

// Lanes that are not positive normal finite floats: x < FLT_MIN or !(x <= FLT_MAX). Float
// comparisons (AVX has no 256-bit integer ones); they catch NaN, and denormals also when the
// caller's denormals-are-zero mode makes them compare as zero.
template <class F> inline I<F> notOrdinary(F x)
{
    return less<F>(x, f32(0x00800000)) | notLessEqual<F>(x, f32(0x7F7FFFFF));
}

// The unbiased exponent and the significand in [1, 2) of an ordinary argument.
template <class F> inline F exponentOf(I<F> b)
{
    return toFloat<F>((b >> 23) - 127);
}
template <class F> inline F significandOf(I<F> b)
{
    return asFloat<F>((b & 0x007FFFFF) | 0x3F800000);
}

// The index 0..64 of the table row nearest the significand: its top seven bits rounded to six.
template <class F> inline I<F> rowOf(I<F> b)
{
    return (((b >> 16) & 0x7F) + 1) >> 1;
}

template <class F> inline void gather3(const float (*table)[4], I<F> row, F& a, F& b, F& c)
{
    F unused;
    gatherRows<F>(table, row, a, b, c, unused);
}

#if SIMD_LEVEL != 5

// ---- levels 0 to 4 -----------------------------------------------------------------------

// The LA constants, read as memory operands (see Splat).
template <bool Decimal> struct LogLaConstants;
template <> struct LogLaConstants<false>
{
    Splat c3{0.33334363f}, c2{-0.50001144f}, ln2Lo{1.4286068e-06f}, ln2Hi{0.693145751953125f};
};
template <> struct LogLaConstants<true>
{
    Splat c3{0.1447698f}, c2{-0.21715221f}, c1{0.4342945f}, lg2Lo{4.605039e-06f}, lg2Hi{0.301025390625f};
};
template <bool Decimal> constexpr LogLaConstants<Decimal> logLaConstants{};

// LA: table of 65 rows (hi, lo, 1/c) for c = 1 + k/64 nearest the significand m; r = (m - c)
// times the rounded 1/c (the subtraction is exact), and a cubic in r.
template <bool Decimal> struct LogLa
{
    static constexpr float denormalOffset = Decimal ? -37.929779052734375f : -87.3365478515625f;

    template <class F> static F formula(F x)
    {
        const LogLaConstants<Decimal>& K = opaque(logLaConstants<Decimal>);
        const I<F> b = asInt<F>(x);
        const F e = exponentOf<F>(b);
        const F m = significandOf<F>(b);
        const I<F> k = rowOf<F>(b);
        const F c = asFloat<F>((asInt<F>(m) + 0x00010000) & (std::int32_t)0xFFFE0000u);
        F hi, lo, rcp;
        gather3<F>(Decimal ? log10Table : lnTable, k, hi, lo, rcp);
        const F r = (m - c) * rcp;
        if constexpr (Decimal) {
            const F t = ((F(K.c3) * r + F(K.c2)) * r) * r;
            const F q = r * F(K.c1);
            const F sLo = e * F(K.lg2Lo) + lo;
            const F sHi = e * F(K.lg2Hi) + hi;
            return ((t + sLo) + q) + sHi;
        } else {
            const F t = ((F(K.c3) * r + F(K.c2)) * r) * r;
            const F sLo = e * F(K.ln2Lo) + lo;
            const F sHi = e * F(K.ln2Hi) + hi;
            return ((t + sLo) + r) + sHi;
        }
    }

    static std::uint32_t scalarSpecial(float x, std::int32_t* status);
};

// A11: no table; the significand is brought into [sqrt(2)/2, sqrt(2)) and a quintic in r = m - 1.
template <bool Decimal> struct LogFast
{
    static constexpr float denormalOffset = Decimal ? -37.929779052734375f : -87.3365478515625f;

    template <class F> static F formula(F x)
    {
        const I<F> b = asInt<F>(x);
        const I<F> fraction = b & 0x007FFFFF;
        const I<F> t = (fraction + 0x004AFB0D) & 0x00800000; // set when the significand >= sqrt(2)
        const F m = asFloat<F>(fraction | (0x3F800000 ^ t));
        const F e = toFloat<F>((((b & 0x7F800000) + t) >> 23) - 127);
        const F r = m - 1.0f;
        if constexpr (Decimal) {
            F p = 0.07724829f * r;
            p = (p + -0.11838517f) * r;
            p = (p + 0.14615811f) * r;
            p = (p + -0.21687213f) * r;
            p = (p + 0.43427798f) * r;
            return p + e * 0.30103f;
        } else {
            F p = 0.17787075f * r;
            p = (p + -0.27259192f) * r;
            p = (p + 0.33654147f) * r;
            p = (p + -0.49936652f) * r;
            p = (p + 0.99996203f) * r;
            return p + e * 0.6931472f;
        }
    }

    static std::uint32_t scalarSpecial(float x, std::int32_t* status);
};

// Special arguments of the LA and A11 grades: a positive denormal is scaled by 2^126 (exactly),
// goes through the ordinary steps and then -126 ln 2 (or -126 log10 2) is added.
template <class K> std::uint32_t logSpecial(float x, std::int32_t* status)
{
    if (x == 0.0f) {
        *status = status::singularity;
        return bits32(negativeInfinity);
    }
    if (x < 0.0f) {
        *status = status::domainError;
        return bits32(negativeNaN);
    }
    if (!(x < 0x1p-126f)) // NaN or +infinity: made quiet, sign and payload kept
        return bits32(x * twoTo126);
    return bits32(K::template formula<F4>(lane0<F4>(x * twoTo126))[0] + K::denormalOffset);
}

template <bool Decimal> std::uint32_t LogLa<Decimal>::scalarSpecial(float x, std::int32_t* status)
{
    return logSpecial<LogLa<Decimal>>(x, status);
}
template <bool Decimal> std::uint32_t LogFast<Decimal>::scalarSpecial(float x, std::int32_t* status)
{
    return logSpecial<LogFast<Decimal>>(x, status);
}

// HA natural logarithm: table of 65 rows (A, B, C) with C a short multiplier, so that
// r_hi = m_hi * C - 1 is exact and the large part e ln2_hi + A + r_hi is exact too.
struct LnPreciseConstants
{
    Splat one{1.0f}, c4{-0.25f}, c3{0.33333334f}, c2{-0.5f}, ln2Hi{0.693115234375f}, ln2Lo{3.1946183e-05f};
};
constexpr LnPreciseConstants lnPreciseConstants{};

struct LnPrecise
{

    // e: the exponent; bm: the significand's pattern in [1, 2); b: the argument's pattern
    // (only for the test near one).
    template <class F> static F compute(F e, I<F> bm, I<F> b)
    {
        const LnPreciseConstants& K = opaque(lnPreciseConstants);
        const F m = asFloat<F>(bm);
        const I<F> k = rowOf<F>(bm);
        F a, bLow, c;
        gather3<F>(lnPreciseTable, k, a, bLow, c);
        const F mHi = asFloat<F>(bm & 0x7FFFC000);
        const F mLo = m - mHi;
        const F rHi = mHi * c - F(K.one);
        const F rLo = mLo * c;
        const F r = rLo + rHi;
        const F p = (((F(K.c4) * r + F(K.c3)) * r + F(K.c2)) * r) * r;
        const F sHi = e * F(K.ln2Hi) + (a + rHi);
        const F sLo = e * F(K.ln2Lo) + bLow;
        const I<F> nearOne = (b >= 0x3F7E0001) & (b <= 0x3F81FFFF);
        return select<F>(nearOne, (p + sLo) + (sHi + rLo), ((p + sLo) + rLo) + sHi);
    }

    template <class F> static F formula(F x)
    {
        const I<F> b = asInt<F>(x);
        return compute<F>(exponentOf<F>(b), (b & 0x007FFFFF) | 0x3F800000, b);
    }

    static std::uint32_t scalarSpecial(float x, std::int32_t* status)
    {
        if (x == 0.0f) {
            *status = status::singularity;
            return bits32(negativeInfinity);
        }
        if (x < 0.0f) {
            *status = status::domainError;
            return bits32(f32(0x7FFC0000u));
        }
        if (!(x < 0x1p-126f)) // NaN (even signalling) and +infinity come back unchanged
            return bits32(x);
        // A positive denormal, normalised exactly: the leading one moves to the hidden bit.
        const std::uint32_t fraction = bits32(x);
        const int shift = std::countl_zero(fraction) - 8;
        const std::int32_t bm = (std::int32_t)(((fraction << shift) & 0x007FFFFFu) | 0x3F800000u);
        return bits32(compute<F4>(F4{} + (float)(-126 - shift), I4{} + bm, I4{} + bm)[0]);
    }
};

// HA decimal logarithm: 129 rows (T0, T0, T2, T3); T0 ~ 0.43359375/c is short so that
// r_hi = m_hi T0 - 0.43359375 is exact; the exponent counts one more from 1.49609375 on.
struct Log10Precise
{

    // offset: subtracted before the large part is added (scaled denormals), else 0.
    template <class F> static F compute(I<F> b, F offset, bool scaled)
    {
        const F e = toFloat<F>(I<F>(U<F>(b) - 0x3F3F8000u) >> 23); // wraps for special lanes
        const F m = significandOf<F>(b);
        const I<F> k = (((b >> 15) & 0xFF) + 1) >> 1;
        F t0, copy, t2, t3;
        gatherRows<F>(log10PreciseTable, k, t0, copy, t2, t3);
        const F mHi = asFloat<F>(asInt<F>(m) & (std::int32_t)0xFFFF8000u);
        const F mLo = m - mHi;
        const F rHi = mHi * t0 - 0.43359375f;
        const F rLo = mLo * t0;
        const F r = rLo + rHi;
        const F sHi = rHi + (e * 0.3125f + t2);
        const F sLo = e * -0.011470004f + t3;
        const F p = r * (0.0016161024f + r * (-1.1550168f + r * (1.7758979f + r * -3.0718327f)));
        if (scaled)
            return (((p + sLo) + rLo) - offset) + sHi;
        const I<F> exactLow = sLo == F{} + (0.0f);
        return select<F>(exactLow, (p + sLo) + (sHi + rLo), ((p + sLo) + rLo) + sHi);
    }

    template <class F> static F formula(F x) { return compute<F>(asInt<F>(x), F{} + (0.0f), false); }

    static std::uint32_t scalarSpecial(float x, std::int32_t* status)
    {
        if (x == 0.0f) {
            *status = status::singularity;
            return bits32(negativeInfinity);
        }
        if (x < 0.0f) {
            *status = status::domainError;
            return bits32(negativeNaN);
        }
        if (!(x < 0x1p-126f))
            return bits32(x); // NaN unchanged, +infinity
        const float y = x * 0x1p23f;
        return bits32(compute<F4>(asInt<F4>(lane0<F4>(y)), F4{} + 6.923689842224121f, true)[0]);
    }
};

#else

// ---- level 5 -----------------------------------------------------------------------------

// x = 2^e m with m in [2/3, 4/3): r = m - 1.
template <class F> inline void reduceThirds(F x, F& e, F& r)
{
    const I<F> d = I<F>(bitsOf<F>(x) - 0x3F2AAAABu); // wraps for special lanes
    e = toFloat<F>(d >> 23);
    r = asFloat<F>((d & 0x007FFFFF) + 0x3F2AAAAB) - 1.0f;
}

// The special-argument routine of the six level-5 bodies; the logarithm of a positive
// denormal is computed in double precision and rounded once.
template <bool Decimal> std::int32_t logAvxSpecial(const float* src, float* result)
{
    const float x = *src;
    if (std::isnan(x) || x == std::numeric_limits<float>::infinity()) {
        *result = x * x;
        return 0;
    }
    const volatile double zero = 0.0;
    if (x == negativeInfinity) {
        *result = (float)(zero / zero);
        return status::domainError;
    }
    // Widened under the caller's modes: with denormals-are-zero a denormal becomes 0.
    const double d = x;
    if (d == 0.0) {
        *result = (float)(-1.0 / zero);
        return status::singularity;
    }
    if (d < 0.0) {
        *result = (float)(zero / zero);
        return status::domainError;
    }
    int exponent = 0;
    const double g = 2.0 * std::frexp(d, &exponent); // in [1, 2)
    const double E = exponent - 1;
    const double k = __builtin_roundeven(64.0 * (g - 1.0));
    const double* row = (Decimal ? log10SpecialTable : lnSpecialTable)[(int)k];
    const double R = row[0], H = row[1], L = row[2];
    const double scale = Decimal ? 0x1p29 : 0x1p31;
    const double h = __builtin_roundeven(g * scale) / scale;
    if constexpr (Decimal) {
        const double rHi = R * h - 0.43359375;
        const double rLo = R * (g - h);
        const double r = rHi + rLo;
        const double s = (E * 0.3010299956640665 + H) + (E * -8.532344317057107e-14 + L);
        const double p =
            r * (0.0016161024074997103 +
                 r * (-1.1550167667401798 +
                      r * (1.7758816353485936 +
                           r * (-3.0717952611199135 +
                                r * (5.667600559012126 +
                                     r * (-10.89268808217976 +
                                          r * (21.537397485614264 + r * -43.39945393331915)))))));
        *result = (float)(p + ((s + rHi) + rLo));
    } else {
        const double rHi = R * h - 1.0;
        const double rLo = R * (g - h);
        const double r = rHi + rLo;
        const double p = r * r *
                         (-0.5 + r * (0.33333333333334386 +
                                      r * (-0.25000000000003386 +
                                           r * (0.19999999911565072 +
                                                r * (-0.1666666651884978 +
                                                     r * (0.1428756883852146 + r * -0.1250214602960357))))));
        *result =
            (float)((((p + (E * 0.6931471805598903 + H)) + (E * 5.497923018708371e-14 + L)) + rHi) + rLo);
    }
    return 0;
}

struct LnLaAvx
{
    template <class F> static F formula(F x)
    {
        F e, r;
        reduceThirds<F>(x, e, r);
        F p = F{} + (-0.15177205f);
        for (const float a : {0.16964881f, -0.16462457f, 0.19822504f, -0.25004664f, 0.33336565f, -0.5f})
            p = p * r + a;
        p = (p * r) * r;
        p = p + r;
        return e * 0.6931472f + p;
    }
    static std::int32_t avxSpecial(const float* x, float* r) { return logAvxSpecial<false>(x, r); }
};

struct Log10LaAvx
{
    template <class F> static F formula(F x)
    {
        F e, r;
        reduceThirds<F>(x, e, r);
        const F r2 = r * r;
        const F a = 0.06269017f * r + (-0.06689539f);
        const F b = 0.060381975f * r + (-0.07127982f);
        const F d = a * r2 + b;
        const F c = 0.08693616f * r + (-0.108608484f);
        const F f = d * r2 + c;
        const F ee = 0.14476354f * r + (-0.21714695f);
        const F g = f * r2 + ee;
        const F h = g * r + 0.4342945f;
        const F p = h * r;
        return (p + e * -3.0243536e-06f) + e * 0.30103302001953125f;
    }
    static std::int32_t avxSpecial(const float* x, float* r) { return logAvxSpecial<true>(x, r); }
};

struct LnFastAvx
{
    template <class F> static F formula(F x)
    {
        F e, r;
        reduceThirds<F>(x, e, r);
        F p = -0.26784694f * r + 0.35284567f;
        p = p * r + (-0.5f);
        p = (p * r) * r + r;
        return e * 0.6931472f + p;
    }
    static std::int32_t avxSpecial(const float* x, float* r) { return logAvxSpecial<false>(x, r); }
};

struct Log10FastAvx
{
    template <class F> static F formula(F x)
    {
        F e, r;
        reduceThirds<F>(x, e, r);
        const F p = r * (0.43430084f +
                         r * (-0.21683171f + r * (0.14403436f + r * (-0.11959351f + r * 0.100466065f))));
        return p + e * 0.30103f;
    }
    static std::int32_t avxSpecial(const float* x, float* r) { return logAvxSpecial<true>(x, r); }
};

struct LnPreciseAvx
{
    template <class F> static F formula(F x)
    {
        F e, r;
        reduceThirds<F>(x, e, r);
        F p = F{} + (-0.12891686f);
        for (const float a : {0.13984437f, -0.12184261f, 0.1400587f, -0.16680488f, 0.20010406f, -0.24999797f,
                              0.33333215f, -0.5f})
            p = p * r + a;
        p = (p * r) * r + r;
        return e * 0.693145751953125f + (e * 1.4286068e-06f + p);
    }
    static std::int32_t avxSpecial(const float* x, float* r) { return logAvxSpecial<false>(x, r); }
};

// HA decimal logarithm at level 5: the significand scaled into [2^-9, 2^-8) times an integer
// c in 111..222 near 0.43359375 / m' (from the reciprocal estimate) gives an exact reduction.
struct Log10PreciseAvx
{
    template <class F> static F formula(F x)
    {
        const I<F> b = asInt<F>(x);
        const F m = asFloat<F>((b & 0x007FFFFF) | 0x3B000000);
        // c = the estimate rounded to an integer by the 1.5 * 2^23 shift, kept within 111..222
        // (float comparisons: AVX has no 256-bit integer ones).
        F c = ((reciprocalEstimate(m) * 0.43359375f) + 12582912.0f) - 12582912.0f;
        c = select<F>(notLessEqual<F>(-c, -111.0f), F{} + 111.0f, c); // !(c >= 111)
        c = select<F>(c > 222.0f, F{} + 222.0f, c);
        const I<F> ci = __builtin_convertvector(c, I<F>);
        F pHi, pLo;
        gatherPairs<F>(log10PreciseAvxTable, ci - 111, pHi, pLo);
        const F mHi = asFloat<F>(asInt<F>(m) & (std::int32_t)0xFFFFFF00u);
        const F mLo = m - mHi;
        const F rHi = mHi * c - 0.43359375f;
        const F rLo = mLo * c;
        const F r = rHi + rLo;
        const F E = toFloat<F>((I<F>)((U<F>)b >> 23));
        const F sHi = E * 0.30103302001953125f + pHi;
        const F sLo = E * -3.0243536e-06f + pLo;
        const F t = sHi + r;
        const F err = r - (t - sHi);
        const F p = r * (0.0016161024f + r * (-1.155026f + r * 1.7759098f));
        return ((sLo + err) + p) + t;
    }
    static std::int32_t avxSpecial(const float* x, float* r) { return logAvxSpecial<true>(x, r); }
};

#endif

// The frame's kernel forms around a logarithm K (its `formula`, and `scalarSpecial` at levels
// 0 to 4 or `avxSpecial` at level 5). Special results travel as bit patterns: a float returned
// by value passes the x87 stack in 32-bit builds, which would quiet a signalling NaN.
#if SIMD_LEVEL != 5
template <class K> struct Blocked
{
    using F = F4; // blocks of 4 for every grade (native SSE registers; no result depends on it)
    static bool special(F x) { return anyLane(notOrdinary<F>(x)); }
    template <class V> static V ordinary(V x) { return K::template formula<V>(x); }
    // Out of line: inlined, the special-argument path would crowd the loop's registers.
    [[gnu::noinline]] static void element(std::int32_t i, const float* src, float* dst, std::int32_t* status)
    {
        const float x = src[i];
        const F4 v = lane0<F4>(x);
        dst[i] =
            notOrdinary<F4>(v)[0] != 0 ? f32(K::scalarSpecial(x, status)) : K::template formula<F4>(v)[0];
    }
};
#else
template <class K> struct Avx
{
    using F = F8; // blocks of 8: native AVX registers (results do not depend on the grouping)
    template <class V> static V compute(V x, unsigned* attention)
    {
        *attention = laneMask(notOrdinary<V>(x));
        return K::template formula<V>(x);
    }
    static std::int32_t special(const float* x, float* result) { return K::avxSpecial(x, result); }
};
#endif

} // namespace

#if SIMD_LEVEL != 5
std::int32_t ln32Fast(const float* s, float* d, std::int32_t n)
{
    return runBlocked<Blocked<LogFast<false>>>(s, d, n);
}
std::int32_t ln32(const float* s, float* d, std::int32_t n)
{
    return runBlocked<Blocked<LogLa<false>>>(s, d, n);
}
std::int32_t ln32Precise(const float* s, float* d, std::int32_t n)
{
    return runBlocked<Blocked<LnPrecise>>(s, d, n);
}
std::int32_t log10_32Fast(const float* s, float* d, std::int32_t n)
{
    return runBlocked<Blocked<LogFast<true>>>(s, d, n);
}
std::int32_t log10_32(const float* s, float* d, std::int32_t n)
{
    return runBlocked<Blocked<LogLa<true>>>(s, d, n);
}
std::int32_t log10_32Precise(const float* s, float* d, std::int32_t n)
{
    return runBlocked<Blocked<Log10Precise>>(s, d, n);
}
#else
std::int32_t ln32Fast(const float* s, float* d, std::int32_t n)
{
    return runLevel5<Avx<LnFastAvx>>(s, d, n);
}
std::int32_t ln32(const float* s, float* d, std::int32_t n)
{
    return runLevel5<Avx<LnLaAvx>>(s, d, n);
}
std::int32_t ln32Precise(const float* s, float* d, std::int32_t n)
{
    return runLevel5<Avx<LnPreciseAvx>>(s, d, n);
}
std::int32_t log10_32Fast(const float* s, float* d, std::int32_t n)
{
    return runLevel5<Avx<Log10FastAvx>>(s, d, n);
}
std::int32_t log10_32(const float* s, float* d, std::int32_t n)
{
    return runLevel5<Avx<Log10LaAvx>>(s, d, n);
}
std::int32_t log10_32Precise(const float* s, float* d, std::int32_t n)
{
    return runLevel5<Avx<Log10PreciseAvx>>(s, d, n);
}
#endif

} // namespace simd::SIMD_LEVEL_NS

SIMD_DEFINE_DISPATCH(simd::FloatOp, ln32Fast)
SIMD_DEFINE_DISPATCH(simd::FloatOp, ln32)
SIMD_DEFINE_DISPATCH(simd::FloatOp, ln32Precise)
SIMD_DEFINE_DISPATCH(simd::FloatOp, log10_32Fast)
SIMD_DEFINE_DISPATCH(simd::FloatOp, log10_32)
SIMD_DEFINE_DISPATCH(simd::FloatOp, log10_32Precise)

SIMD_DISPATCH_ENTRY(std::int32_t, simdLn32Fast, ln32Fast, (const float* s, float* d, std::int32_t n),
                    (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdLn32, ln32, (const float* s, float* d, std::int32_t n), (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdLn32Precise, ln32Precise, (const float* s, float* d, std::int32_t n),
                    (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdLog10_32Fast, log10_32Fast, (const float* s, float* d, std::int32_t n),
                    (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdLog10_32, log10_32, (const float* s, float* d, std::int32_t n),
                    (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdLog10_32Precise, log10_32Precise,
                    (const float* s, float* d, std::int32_t n), (s, d, n))
