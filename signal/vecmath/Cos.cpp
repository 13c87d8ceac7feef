// Cosine of doubles (LA; the engine's transport uses it) and of floats in three grades,
// compiled once per level. Levels 0 to 4 share one body; level 5 has formulas of its own.
//
// Special elements: +-infinity gives a NaN and status 19 (and the error hook); a NaN gives a
// NaN. At levels 0 to 4 a block holding a special element goes whole to the accurate double
// routine (TrigAccurate.cpp), so its ordinary elements are then more accurate than the formula.

#include "signal/vecmath/LaneExtras.h"
#include "signal/vecmath/TrigAccurate.h"
#include "signal/vecmath/TrigFrame.h"
#include "signal/vecmath/TrigLarge.h"
#include "signal/vecmath/TrigLevels.h"
#include "signal/vecmath/TrigTables.h"

namespace simd::SIMD_LEVEL_NS {
namespace {

using namespace trig;

constexpr float halfPiF = f32(0x3FC90FDB);
constexpr float invPiF = f32(0x3EA2F983);
constexpr float shifter23 = f32(0x4B400000); // 1.5 * 2^23
constexpr float floatBound = 10000.0f;

// Float cosines: cos x = (-1)^N sin(x - (N - 1/2) pi).
constexpr float pi1 = f32(0x40490000); // 3.140625
constexpr float f2 = f32(0x3A7DA000), f3 = f32(0x34222169);
constexpr float g3 = f32(0x34222000), g4 = f32(0x2CB4611A);
constexpr double d1 = f64(0x400921FB54440000), d2 = f64(0x3D968C234C4C6629);
constexpr float a3 = f32(0xBE2AAAA6), a5 = f32(0x3C08876A), a7 = f32(0xB94FB7FF);
constexpr float l3 = f32(0xBE2AAAA5), l5 = f32(0x3C088773), l7 = f32(0xB94FBAF1), l9 = f32(0x362F0519);
constexpr double h1 = f64(0x3FF000000089705F), h3 = f64(0xBFC55554AE8BA1BD), h5 = f64(0x3F8110EE64CD0933),
                 h7 = f64(0xBF29F75E2C166F94), h9 = f64(0x3EC5E0A329A17541);

// Double cosine, levels 0 to 4: table point j pi/32 and short polynomials.
constexpr double thirtyTwoOverPi = f64(0x40245F306DC9C883);
constexpr double shifter52 = f64(0x4338000000000000);
constexpr double q1 = f64(0x3FB921FB54400000), q2 = f64(0x3D90B4611A600000), q3 = f64(0x3B63198A2E037073);
constexpr double oneOver120 = f64(0x3F81111111111111), minusOneOver6 = f64(0xBFC5555555555555),
                 oneOver24 = f64(0x3FA5555555555555);
constexpr double cos64Bound = f64(0x40F6000100000000); // 90112.0625: high word above 0x40F60000

// Level 5 of the double cosine (and the HA float cosine's polynomial there).
constexpr double halfPiD = f64(0x3FF921FB54442D18), invPiD = f64(0x3FD45F306DC9C883);
constexpr double r1 = f64(0x400921FB40000000), r2 = f64(0x3E84442D00000000), r3 = f64(0x3D08469898CC5170);
constexpr double k3 = f64(0xBFC55554BC836587), k5 = f64(0x3F8110ED3804CA96), k7 = f64(0xBF29F6FFEEA73463),
                 k9 = f64(0x3EC5DBDF0E4C7DEE);

// The float cosines' constants, read as memory operands (see Splat).
struct CosConstants
{
    Splat halfPi{halfPiF}, invPi{invPiF}, shifter{shifter23}, half{0.5f}, p1{pi1}, p2{f2}, p3{f3}, q3{g3},
        q4{g4};
#if SIMD_LEVEL == 5
    Splat fast3{f32(0x3BFAE3C1)}, fast1{f32(0xBE2A1DC5)}, la9{f32(0x362EDEF8)}, la7{a7}, la5{a5}, la3{a3};
#else
    Splat fast7{a7}, fast5{a5}, fast3{a3}, one{1.0f}, la9{l9}, la7{l7}, la5{l5}, la3{l3};
#endif
};
constexpr CosConstants cosConstants{};

// Each grade in two halves, which the block loop overlaps across blocks (at level 5 the A11 and
// LA grades only): begin reduces x to r (with the half turn's sign), finish evaluates the
// polynomial. By grade: 0 A11, 1 LA, 2 HA.
template <int grade> struct CosHalves;

// A11 and LA: n = N - 1/2 from t = (x + pi/2)/pi + shifter, N odd when t's lowest bit is set.
template <class F> inline F halfTurns(F x, const CosConstants& K, U<F>& oddSign)
{
    const F t = (x + F(K.halfPi)) * F(K.invPi) + F(K.shifter);
    oddSign = bitsOf<F>(t) << 31;
    return (t - F(K.shifter)) - F(K.half);
}

template <> struct CosHalves<0>
{
    template <class F> using Partial = Reduced<F>;
    template <class F> static Reduced<F> begin(F x)
    {
        const CosConstants& K = opaque(cosConstants);
        U<F> oddSign;
        const F n = halfTurns(x, K, oddSign);
        return reducedBy(x, n, oddSign, K.p1, K.p2, K.p3);
    }
    template <class F> static F finish(Reduced<F> a)
    {
        const CosConstants& K = opaque(cosConstants);
        const F m = a.r * a.r;
#if SIMD_LEVEL == 5
        return ((F(K.fast3) * m + F(K.fast1)) * m) * a.rp + a.rp;
#else
        return (((F(K.fast7) * m + F(K.fast5)) * m + F(K.fast3)) * m + F(K.one)) * a.rp;
#endif
    }
};

template <> struct CosHalves<1>
{
    template <class F> using Partial = Reduced<F>;
    template <class F> static Reduced<F> begin(F x)
    {
        const CosConstants& K = opaque(cosConstants);
        U<F> oddSign;
        const F n = halfTurns(x, K, oddSign);
        return reducedBy(x, n, oddSign, K.p1, K.p2, K.q3, K.q4);
    }
    template <class F> static F finish(Reduced<F> a)
    {
        const CosConstants& K = opaque(cosConstants);
        const F m = a.r * a.r;
        return ((((F(K.la9) * m + F(K.la7)) * m + F(K.la5)) * m + F(K.la3)) * m) * a.rp + a.rp;
    }
};

// HA: N = (x + pi/2)/pi rounded to the nearest integer (|v| < 2^22, so adding and taking away
// the shifter rounds exactly, to even), then r and the polynomial in double.
template <> struct CosHalves<2>
{
    template <class F> using Partial = ReducedD<F>;
    template <class F> static ReducedD<F> begin(F x)
    {
        const CosConstants& K = opaque(cosConstants);
        const F t = (x + F(K.halfPi)) * F(K.invPi) + F(K.shifter);
        const D<F> n = widen<F>(t - F(K.shifter)) - 0.5;
        return {(widen<F>(x) - n * d1) - n * d2, bitsOf<F>(t) << 31};
    }
    template <class F> static F finish(ReducedD<F> a)
    {
        const D<F> r = a.r;
        const D<F> m = r * r;
#if SIMD_LEVEL == 5
        const D<F> p = ((((k9 * m + k7) * m + k5) * m + k3) * m) * r + r;
#else
        const D<F> p = ((((h9 * m + h7) * m + h5) * m + h3) * m + h1) * r;
#endif
        return flipSign<F>(narrow<F>(p), a.oddSign);
    }
};

template <int grade, class F> inline F cosOf(F x)
{
    return CosHalves<grade>::finish(CosHalves<grade>::begin(x));
}

constexpr float domainNaN = f32(0xFFC00000);

template <const char* name>
inline void cosElement(std::int32_t i, const float* src, float* dst, std::int32_t* status)
{
    const float x = src[i];
    if ((bits32(x) & 0x7FFFFFFFu) == 0x7F800000u) {
        trigDomainError(i, src, dst, status, domainNaN, name);
    } else {
        dst[i] = cos32Accurate(x);
    }
}

constexpr char nameFast[] = "sCos_A11";
constexpr char nameLA[] = "sCos_LA";
constexpr char nameHA[] = "sCos_HA";
constexpr char name64[] = "dCos_LA";

#if SIMD_LEVEL != 5

struct Cos64
{
    using F = D2;
    using T = double;
    static constexpr int vectors = 2;
    static constexpr bool floatModes = false;
    static std::int32_t blockedEnd(std::int32_t len) { return len & -4; }
    static bool special(F x) { return lanesAtLeastOrNaN(x, cos64Bound) != 0; }
    static F ordinary(F x)
    {
        const F t = x * thirtyTwoOverPi + shifter52;
        const __m128i index =
            _mm_and_si128(_mm_add_epi32(_mm_castpd_si128(__builtin_bit_cast(__m128d, t)), _mm_set1_epi32(16)),
                          _mm_set1_epi32(63));
        const F n = t - shifter52;
        const F r = ((x - n * q1) - n * q2) - n * q3;
        const F m = r * r;
        const F s = ((oneOver120 * m + minusOneOver6) * m + 1.0) * r;
        const F c = (oneOver24 * m + (-0.5)) * m + 1.0;
        // Pairs (cos, sin) of lanes 0 and 1, transposed into a cos and a sin vector.
        const __m128d pair0 =
            _mm_loadu_pd(reinterpret_cast<const double*>(simdCos64Table[_mm_cvtsi128_si32(index)]));
        const __m128d pair1 = _mm_loadu_pd(
            reinterpret_cast<const double*>(simdCos64Table[_mm_cvtsi128_si32(_mm_srli_si128(index, 8))]));
        const F tc = __builtin_bit_cast(F, _mm_unpacklo_pd(pair0, pair1));
        const F ts = __builtin_bit_cast(F, _mm_unpackhi_pd(pair0, pair1));
        return c * ts + s * tc;
    }
    static void element(std::int32_t i, const double* src, double* dst, std::int32_t* status)
    {
        const double x = src[i];
        if ((bits64(x) & 0x7FFFFFFFFFFFFFFFull) == 0x7FF0000000000000ull) {
            trigDomainError(i, src, dst, status, x - x, name64);
        } else {
            dst[i] = cos64Accurate(x);
        }
    }
};

template <int grade> struct CosFloat
{
    using F = F4;
    using T = float;
    static constexpr int vectors = grade == 2 ? 4 : 2; // blocks of 16 (HA) or 8
    static constexpr bool floatModes = true;
    static constexpr bool pipelined = true;
    using Partial = typename CosHalves<grade>::template Partial<F>;
    static std::int32_t blockedEnd(std::int32_t len)
    {
        // HA: a block starts only while more than 16 elements remain from its start.
        if constexpr (grade == 2)
            return len > 16 ? (len - 1) / 16 * 16 : 0;
        return len & -8; // len is positive here
    }
    static bool special(F x) { return lanesAboveOrNaN(x, floatBound) != 0; }
    static Partial begin(F x) { return CosHalves<grade>::begin(x); }
    static F finish(Partial a) { return CosHalves<grade>::finish(a); }
    static F ordinary(F x) { return cosOf<grade>(x); }
    static void element(std::int32_t i, const float* src, float* dst, std::int32_t* status)
    {
        if constexpr (grade == 0)
            cosElement<nameFast>(i, src, dst, status);
        else if constexpr (grade == 1)
            cosElement<nameLA>(i, src, dst, status);
        else
            cosElement<nameHA>(i, src, dst, status);
    }
};

#else // level 5

struct Cos64
{
    using F = D4;
    using T = double;
    static constexpr int vectors = 4;
    template <int N> static void compute(const F (&x)[N], F (&y)[N], unsigned* attention)
    {
        unsigned flagged = 0;
        for (int k = 0; k < N; ++k) {
            const F u = x[k] + halfPiD;
            flagged |= lanesAbove(u, 8388608.0) << (4 * k);
            const F t = u * invPiD + shifter52;
            const F n = (t - shifter52) - 0.5;
            const F r = ((x[k] - n * r1) - n * r2) - n * r3;
            const F m = r * r;
            const F p = ((((k9 * m + k7) * m + k5) * m + k3) * m) * r + r;
            const UL4 odd = __builtin_bit_cast(UL4, t) << 63;
            y[k] = __builtin_bit_cast(F, __builtin_bit_cast(UL4, p) ^ odd);
        }
        *attention = flagged;
    }
    static std::int32_t special(const double* xp, double* result)
    {
        const double x = *xp;
        if ((bits64(x) & 0x7FFFFFFFFFFFFFFFull) == 0x7FF0000000000000ull) {
            *result = x * 0.0;
            return status::domainError;
        }
        if (x != x) {
            *result = x * x;
        } else {
            *result = cos64Accurate(x); // tiny arguments give 1 - |x| there too
        }
        return 0;
    }
};

template <int grade> struct CosFloat
{
    using F = F8;
    using T = float;
    static constexpr int vectors = 2;             // blocks of 16
    static constexpr bool pipelined = grade != 2; // the HA state in double would not fit the registers
    using Partial = typename CosHalves<grade>::template Partial<F>;
    static bool plain(F x) { return lanesAbove(x, 10000.0f) == 0; }
    static Partial begin(F x) { return CosHalves<grade>::begin(x); }
    static F finish(Partial a) { return CosHalves<grade>::finish(a); }
    template <int N> static void compute(const F (&x)[N], F (&y)[N], unsigned* attention)
    {
        unsigned large = 0;
        for (int k = 0; k < N; ++k)
            large |= lanesAbove(x[k], 10000.0f);
        if (large != 0) { // the whole block through the large-argument path
            unsigned nonFinite = 0;
            for (int k = 0; k < N; ++k) {
                nonFinite |= nonFiniteLanes(x[k]) << (8 * k);
                y[k] = largeSinCos<F>(x[k], 64);
            }
            *attention = nonFinite;
            return;
        }
        *attention = 0;
        for (int k = 0; k < N; ++k)
            y[k] = cosOf<grade>(x[k]);
    }
    static std::int32_t special(const float* x, float* result) { return simdTrigSpecialLane(x, result); }
};

#endif

} // namespace

std::int32_t cos64(const double* src, double* dst, std::int32_t len)
{
#if SIMD_LEVEL != 5
    return runTrig<Cos64>(src, dst, len);
#else
    return runTrigLevel5<Cos64>(src, dst, len);
#endif
}

#if SIMD_LEVEL != 5
std::int32_t cos32Fast(const float* src, float* dst, std::int32_t len)
{
    return runTrig<CosFloat<0>>(src, dst, len);
}
std::int32_t cos32(const float* src, float* dst, std::int32_t len)
{
    return runTrig<CosFloat<1>>(src, dst, len);
}
std::int32_t cos32Precise(const float* src, float* dst, std::int32_t len)
{
    return runTrig<CosFloat<2>>(src, dst, len);
}
#else
std::int32_t cos32Fast(const float* src, float* dst, std::int32_t len)
{
    return runTrigLevel5<CosFloat<0>>(src, dst, len);
}
std::int32_t cos32(const float* src, float* dst, std::int32_t len)
{
    return runTrigLevel5<CosFloat<1>>(src, dst, len);
}
std::int32_t cos32Precise(const float* src, float* dst, std::int32_t len)
{
    return runTrigLevel5<CosFloat<2>>(src, dst, len);
}
#endif

} // namespace simd::SIMD_LEVEL_NS

SIMD_DEFINE_DISPATCH(simd::DoubleOp, cos64)
SIMD_DEFINE_DISPATCH(simd::FloatOp, cos32Fast)
SIMD_DEFINE_DISPATCH(simd::FloatOp, cos32)
SIMD_DEFINE_DISPATCH(simd::FloatOp, cos32Precise)
SIMD_DISPATCH_ENTRY(std::int32_t, simdCos64, cos64, (const double* s, double* d, std::int32_t n), (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdCos32Fast, cos32Fast, (const float* s, float* d, std::int32_t n),
                    (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdCos32, cos32, (const float* s, float* d, std::int32_t n), (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdCos32Precise, cos32Precise, (const float* s, float* d, std::int32_t n),
                    (s, d, n))
