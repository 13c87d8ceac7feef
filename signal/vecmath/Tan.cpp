// Tangent of floats in three grades (the engine's filter kernels use A11), compiled once per
// level. A rational kernel in the remainder r of x modulo pi/2: tan r for an even quarter
// count k, -cot r for an odd one, both forms computed and one division (at level 5 of A11, a
// reciprocal estimate) serving both. Levels 0 to 4 share one body; at level 5 the A11 and LA
// grades have eight-lane bodies of their own and the HA grade keeps the level-0 form.
//
// Special elements: +-infinity gives the NaN 0xFFC00000 and status 19 (and the error hook); a
// NaN gives a NaN. A block holding an element beyond the threshold (10000; 8256 at level 5 of
// A11 and LA) goes to the accurate double routine (TrigAccurate.cpp), whole at levels 0 to 4,
// lane by lane at level 5.

#include "signal/vecmath/TrigAccurate.h"
#include "signal/vecmath/TrigFrame.h"
#include "signal/vecmath/TrigLevels.h"

namespace simd::SIMD_LEVEL_NS {
namespace {

using namespace trig;

constexpr float twoOverPiF = 0.63661975f;
constexpr float shifter23 = 12582912.0f; // 1.5 * 2^23
constexpr float p1 = -0.09580177f, q1 = -0.42913577f, q2 = 0.009716858f;
constexpr float domainNaN = f32(0xFFC00000);

// k = nearest integer to x 2/pi (ties to even) and its parity, as a lane mask and a sign bit.
template <class F> struct Quarter
{
    F k;
    U<F> oddMask;
};
template <class F> inline Quarter<F> quarters(F x)
{
    const F b = x * twoOverPiF + shifter23;
    return {b - shifter23, (U<F>)(((I<F>)(bitsOf<F>(b) << 31)) >> 31)};
}

// Levels 0 to 4, A11 (three-part split) and LA (four-part split, other numerator).
template <class F, bool la> inline F tanFloat(F x)
{
    const Quarter<F> q = quarters(x);
    F r;
    if constexpr (la) {
        r = (((x - q.k * 1.5703125f) - q.k * 0.0004837513f) - q.k * 7.5495336e-08f) - q.k * 2.563344e-12f;
    } else {
        r = ((x - q.k * 1.5703125f) - q.k * 0.0004837513f) - q.k * 7.54979e-08f;
    }
    const F rp = flipSign<F>(r, q.oddMask & 0x80000000u);
    const F s = r * r;
    F n;
    if constexpr (la) {
        n = (s * p1) * rp + rp;
    } else {
        n = (s * p1 + 1.0f) * rp;
    }
    const F d = (s * q2 + q1) * s + 1.0f;
    return choose<F>(q.oddMask, d, n) / choose<F>(q.oddMask, n, d);
}

// HA, every level: the quotient in double, rounded once.
template <class F> inline F tanPrecise(F x)
{
    const Quarter<F> q = quarters(x); // the same integer as a conversion would give
    const D<F> k = widen<F>(q.k);
    const D<F> r = (widen<F>(x) - k * 1.5707963267923333) - k * 2.563344151594519e-12;
    const D<F> s = r * r;
    const D<F> n = (-0.0958017723 * r) * s + r;
    const D<F> d = (0.00971685835 * s + -0.429135777) * s + 1.0;
    const auto oddWide = __builtin_convertvector((I<F>)q.oddMask, typename Lanes<F>::L);
    const D<F> num = __builtin_bit_cast(D<F>, (oddWide & __builtin_bit_cast(typename Lanes<F>::L, d)) |
                                                  (~oddWide & __builtin_bit_cast(typename Lanes<F>::L, n)));
    const D<F> den = __builtin_bit_cast(D<F>, (oddWide & __builtin_bit_cast(typename Lanes<F>::L, n)) |
                                                  (~oddWide & __builtin_bit_cast(typename Lanes<F>::L, d)));
    return flipSign<F>(narrow<F>(num / den), q.oddMask & 0x80000000u);
}

constexpr char nameFast[] = "sTan_A11";
constexpr char nameLA[] = "sTan_LA";
constexpr char nameHA[] = "sTan_HA";

// simdTanSpecial: the accurate routine of levels 0 to 4 and of HA at level 5.
template <const char* name>
inline void tanElement(std::int32_t i, const float* src, float* dst, std::int32_t* status)
{
    const float x = src[i];
    if ((bits32(x) & 0x7FFFFFFFu) == 0x7F800000u) {
        trigDomainError(i, src, dst, status, domainNaN, name);
    } else {
        dst[i] = tan32Accurate(x);
    }
}

// grade 0 A11, 1 LA, 2 HA; blocks of four.
template <int grade> struct TanFloat
{
    using F = F4;
    using T = float;
    static constexpr int vectors = 1;
    static constexpr bool floatModes = true;
    static std::int32_t blockedEnd(std::int32_t len)
    {
        // A11 leaves the last len mod 8 to the single-element path.
        return grade == 0 ? len & -8 : len & -4; // len is positive here
    }
    static bool special(F x) { return lanesAboveOrNaN(x, 10000.0f) != 0; }
    static F ordinary(F x)
    {
        if constexpr (grade == 0)
            return tanFloat<F, false>(x);
        else if constexpr (grade == 1)
            return tanFloat<F, true>(x);
        else
            return tanPrecise(x);
    }
    static void element(std::int32_t i, const float* src, float* dst, std::int32_t* status)
    {
        if constexpr (grade == 0)
            tanElement<nameFast>(i, src, dst, status);
        else if constexpr (grade == 1)
            tanElement<nameLA>(i, src, dst, status);
        else
            tanElement<nameHA>(i, src, dst, status);
    }
};

#if SIMD_LEVEL == 5

// Level 5, A11 and LA: eight lanes on |x|, the sign flipped once for an odd k and once for a
// negative x; flagged lanes (|x| > 8256, infinities; not NaNs) go to simdTanSpecialLane.
template <bool la> struct TanLevel5
{
    using F = F8;
    using T = float;
    static constexpr int vectors = 1;
    template <int N> static void compute(const F (&xs)[N], F (&ys)[N], unsigned* attention)
    {
        *attention = 0;
        for (int k = 0; k < N; ++k)
            ys[k] = lane(xs[k], attention, 8 * k);
    }
    template <class V> static V lane(V x, unsigned* attention, int shift)
    {
        const V ax = absOf<V>(x);
        *attention |= lanesAbove(x, 8256.0f) << shift;
        const Quarter<V> q = quarters(ax);
        V r;
        if constexpr (la) {
            r = (((ax - q.k * 1.5703125f) - q.k * 0.00048351288f) - q.k * 3.138557e-07f) -
                q.k * 6.0771006e-11f;
        } else {
            r = ((ax - q.k * 1.5703125f) - q.k * 0.0004837513f) - q.k * 7.54979e-08f;
        }
        const V s = r * r;
        const V n = (s * p1 + 1.0f) * r;
        const V d = (s * q2 + q1) * s + 1.0f;
        const V num = choose<V>(q.oddMask, d, n);
        const V den = choose<V>(q.oddMask, n, d);
        V y;
        if constexpr (la) {
            y = num / den;
        } else {
            y = num * reciprocalEstimate(den);
        }
        return flipSign<V>(y, (q.oddMask & 0x80000000u) ^ (bitsOf<V>(x) & 0x80000000u));
    }
    // simdTanSpecialLane: the accurate routine for one lane; 19 for an infinity.
    static std::int32_t special(const float* x, float* result)
    {
        if ((bits32(*x) & 0x7FFFFFFFu) == 0x7F800000u) {
            *result = domainNaN;
            return status::domainError;
        }
        *result = tan32Accurate(*x);
        return 0;
    }
};

#endif

} // namespace

#if SIMD_LEVEL != 5
std::int32_t tan32Fast(const float* src, float* dst, std::int32_t len)
{
    return runTrig<TanFloat<0>>(src, dst, len);
}
std::int32_t tan32(const float* src, float* dst, std::int32_t len)
{
    return runTrig<TanFloat<1>>(src, dst, len);
}
#else
std::int32_t tan32Fast(const float* src, float* dst, std::int32_t len)
{
    return runTrigLevel5<TanLevel5<false>>(src, dst, len);
}
std::int32_t tan32(const float* src, float* dst, std::int32_t len)
{
    return runTrigLevel5<TanLevel5<true>>(src, dst, len);
}
#endif
std::int32_t tan32Precise(const float* src, float* dst, std::int32_t len)
{
    return runTrig<TanFloat<2>>(src, dst, len);
}

} // namespace simd::SIMD_LEVEL_NS

SIMD_DEFINE_DISPATCH(simd::FloatOp, tan32Fast)
SIMD_DEFINE_DISPATCH(simd::FloatOp, tan32)
SIMD_DEFINE_DISPATCH(simd::FloatOp, tan32Precise)
SIMD_DISPATCH_ENTRY(std::int32_t, simdTan32Fast, tan32Fast, (const float* s, float* d, std::int32_t n),
                    (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdTan32, tan32, (const float* s, float* d, std::int32_t n), (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdTan32Precise, tan32Precise, (const float* s, float* d, std::int32_t n),
                    (s, d, n))
