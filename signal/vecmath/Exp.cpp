// e^x over float arrays in three grades. Levels 0 to 4 share one body (bit-identical
// results); level 5 has its own formulas, within each grade's error.
//
// Special arguments, every grade and level: NaN -> NaN, +inf -> +inf, -inf -> +0 (status 0);
// x >= 88.72283935546875 -> +inf (status 12); x <= -87.3365478515625 -> subnormal or +0
// (status 17).

#include "signal/vecmath/Exp.h"

#include "signal/vecmath/ExpTables.h"
#include "signal/vecmath/Frame.h"
#include "signal/vecmath/LaneExtras.h"

namespace simd::SIMD_LEVEL_NS {
namespace {

constexpr float shifter23 = f32(0x4B400000);          // 1.5 * 2^23
constexpr double shifter52 = f64(0x4338000000000000); // 1.5 * 2^52
constexpr double log2eDouble = f64(0x3FF71547652B82FE);

// table[index[k]] in every lane, for tables of 32-bit entries.
template <class R, class T> SIMD_INLINE R lookup(const T* table, typename Lanes<R>::U index)
{
    const IndexLanes<typename Lanes<R>::U> lane(index);
    constexpr int n = Lanes<R>::count;
    __m128 q[n / 4];
    for (int h = 0; h < n / 4; ++h) {
        __m128 e[4];
        for (int k = 0; k < 4; ++k) {
            float entry;
            __builtin_memcpy(&entry, table + lane[4 * h + k], 4);
            e[k] = _mm_set_ss(entry);
        }
        q[h] = _mm_movelh_ps(_mm_unpacklo_ps(e[0], e[1]), _mm_unpacklo_ps(e[2], e[3]));
    }
#if SIMD_LEVEL == 5
    if constexpr (n == 8)
        return R(_mm256_set_m128(q[1], q[0]));
#endif
    if constexpr (n == 4)
        return R(q[0]);
}

// The pairs (table[2 j], table[2 j + 1]) of every lane's j, split into first and second members.
SIMD_INLINE void lookupPairs(const float* table, U4 index, F4* first, F4* second)
{
    const IndexLanes<U4> lane(index);
    const double* pairs = reinterpret_cast<const double*>(table);
    __m128 p[4];
    for (int k = 0; k < 4; ++k)
        p[k] = _mm_castpd_ps(_mm_load_sd(pairs + lane[k]));
    const __m128 a = _mm_unpacklo_ps(p[0], p[1]); // f0 f1 s0 s1
    const __m128 b = _mm_unpacklo_ps(p[2], p[3]); // f2 f3 s2 s3
    *first = (F4)_mm_movelh_ps(a, b);
    *second = (F4)_mm_movehl_ps(b, a);
}
#if SIMD_LEVEL == 5
SIMD_INLINE void lookupPairs(const float* table, U8 index, F8* first, F8* second)
{
    const IndexLanes<U8> lane(index);
    const double* pairs = reinterpret_cast<const double*>(table);
    // Rows k and k + 4 share a register: (f_k s_k . .) and (f_k+4 s_k+4 . .).
    __m256 q[4];
    for (int k = 0; k < 4; ++k) {
        const __m128d low = _mm_load_sd(pairs + lane[k]), high = _mm_load_sd(pairs + lane[k + 4]);
        q[k] = _mm256_castpd_ps(_mm256_set_m128d(high, low));
    }
    const __m256 a = _mm256_unpacklo_ps(q[0], q[1]); // f0 f1 s0 s1 | f4 f5 s4 s5
    const __m256 b = _mm256_unpacklo_ps(q[2], q[3]); // f2 f3 s2 s3 | f6 f7 s6 s7
    *first = (F8)_mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
    *second = (F8)_mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
}
#endif

} // namespace

#if SIMD_LEVEL != 5

namespace {

// Results formed at run time, so that they raise their flags.
float overflowed()
{
    volatile float big = f32(0x7F000000); // 2^127
    return big * big;
}
float underflowedToZero()
{
    volatile float tiny = f32(0x00800000); // 2^-126
    return tiny * tiny;
}

// Double-precision e^x for the underflow range of the accurate grades (-103.97 < x <= -87.34):
// a degree-6 polynomial for 2^f, f = x log2(e) - n, rounded once to single.
float expUnderflowRange(float x)
{
    const double X = x;
    const double Y = X * log2eDouble;
    const double T = Y + shifter52;
    const double S = f64((bits64(T) + 1023) << 52); // 2^n
    const double f = (shifter52 - T) + Y;
    const double f2 = f * f;
    const double e0 = f64(0x3FF00000002614FF), e1 = f64(0x3FE62E430C7E922C), e2 = f64(0x3FCEBFBDADCB0CA8),
                 e3 = f64(0x3FAC6AED4B951D00), e4 = f64(0x3F83B2DBBC0F45AE), e5 = f64(0x3F55F456A8A729EC),
                 e6 = f64(0x3F241D33371366F6);
    const double Q = (((e5 * f2 + e3) * f2 + e1) * f + e0) + ((e6 * f2 + e4) * f2 + e2) * f2;
    return float(Q * S);
}

// A11: n = round(x log2 e), a cubic in r = x - n ln 2, times 2^n.
struct ExpFast
{
    using F = Native;
    SIMD_INLINE static bool special(F x) { return anyLane(greater(magnitudeBits(x), 0x42AE8000 - 1)); }
    template <class V> SIMD_INLINE static V ordinary(V x)
    {
        const V t = x * f32(0x3FB8AA3B) + shifter23;
        const V s = floatsOf<V>((bitsOf(t) + 127u) << 23);
        const V r = x - (t - shifter23) * f32(0x3F317218);
        const V p = ((f32(0x3E2AAA8D) * r + f32(0x3F00F657)) * r + f32(0x3F80017A)) * r + f32(0x3F800000);
        return p * s;
    }
    // The slow path: double precision beyond |x| >= 87.25, then fixed answers far out.
    SIMD_INLINE static float slow(float x)
    {
        const std::uint32_t b = bits32(x);
        float result;
        if ((b & 0x7FFFFFFFu) < 0x42AE8000u) {
            result = ordinary(lane0<F4>(x))[0];
        } else {
            const double X = x;
            const double T = X * log2eDouble + shifter52;
            const double S = f64((bits64(T) + 1023) << 52); // 2^n
            const double R = X - (T - shifter52) * f64(0x3FE62E42FEFA39EF);
            const double d0 = f64(0x3FF00000002662E5), d1 = f64(0x3FF0000009CEF2EE),
                         d2 = f64(0x3FDFFFFFAA729C2F), d3 = f64(0x3FC5554092D1E188),
                         d4 = f64(0x3FA55589D9BC30D4), d5 = f64(0x3F8126DBD49CFE0B),
                         d6 = f64(0x3F56AB8CDD691A9D);
            const double Q = (((((d6 * R + d5) * R + d4) * R + d3) * R + d2) * R + d1) * R + d0;
            result = float(Q * S);
        }
        if (std::int32_t(b) >= 0x43200000)
            result = f32(0x7F800000);
        if (x < -160.0f)
            result = 0.0f;
        if (x != x)
            result = x; // the argument's own pattern
        return result;
    }
    SIMD_INLINE static void element(std::int32_t i, const float* src, float* dst, std::int32_t* status)
    {
        const std::uint32_t b = bits32(src[i]);
        dst[i] = slow(src[i]);
        if (b >= 0x42B17218u && b < 0x7F800000u) {
            *status = status::overflow;
        } else if (b >= 0xC2AEAC50u && b < 0xFF800000u) {
            *status = status::underflow;
        }
    }
};

// The reduction of the accurate grades: k = round(x 128/ln 2), r = x - k ln2/128 in two
// parts, j = k mod 128. t keeps k in the low bits of its pattern.
template <class V> struct Reduced128
{
    V t, r;
    SIMD_INLINE explicit Reduced128(V x)
    {
        t = x * f32(0x4338AA3B) + f32(0x4B300000);
        const V kf = t - f32(0x4B300000);
        r = (x - kf * f32(0x3BB18000)) - kf * f32(0xB5DE8083);
    }
    SIMD_INLINE auto j() const { return bitsOf(t) & 127u; }
    SIMD_INLINE std::int32_t k() const { return std::int32_t(bitsOf(t)[0] - 0x4B300000u); } // one lane
};

// The element routine of the accurate grades. `Grade` gives the ordinary formula, the result
// at the top of the range where 2^floor(k/128) would be 2^128, and the bound of +0.
template <class Grade>
void accurateElement(std::int32_t i, const float* src, float* dst, std::int32_t* status)
{
    const float x = src[i];
    const std::uint32_t b = bits32(x);
    const std::uint32_t magnitude = b & 0x7FFFFFFFu;
    float result;
    if (magnitude > 0x7F800000u) {
        result = x + x;
    } else if (b == 0x7F800000u) {
        result = x;
    } else if (b == 0xFF800000u) {
        result = 0.0f;
    } else if (magnitude < 0x42AEAC50u) {
        result = Grade::ordinary(lane0<F4>(x))[0];
    } else if (b < 0x80000000u) { // 87.3365478515625 <= x
        if (b >= 0x42B17218u) {
            result = overflowed();
            *status = status::overflow;
        } else {
            const Reduced128<F4> red(lane0<F4>(x));
            if ((red.k() >> 7) == 128) { // 2^128 is not a single: scale in two steps
                result = Grade::topOfRange(red);
            } else {
                result = Grade::ordinary(lane0<F4>(x))[0];
            }
        }
    } else { // x <= -87.3365478515625
        result = b >= Grade::zeroBound ? underflowedToZero() : expUnderflowRange(x);
        *status = status::underflow;
    }
    dst[i] = result;
}

// LA: 2^(k/128) from the fraction table, (0.5 r + 1) r + 1 for e^r.
struct Exp
{
    using F = Native;
    static constexpr std::uint32_t zeroBound = 0xC2CFF1B5u; // -103.97208404541016
    SIMD_INLINE static bool special(F x) { return anyLane(greater(magnitudeBits(x), 0x42AEAC50 - 1)); }
    template <class V> SIMD_INLINE static V polynomial(const Reduced128<V>& red)
    {
        return (0.5f * red.r + 1.0f) * red.r + 1.0f;
    }
    template <class V> SIMD_INLINE static V ordinary(V x)
    {
        const Reduced128<V> red(x);
        using U = typename Lanes<V>::U;
        const U fraction = bitsOf(lookup<V>(expFraction, red.j()));
        const V s = floatsOf<V>((((bitsOf(red.t) >> 7) + 127u) << 23) | fraction);
        return polynomial(red) * s;
    }
    SIMD_INLINE static float topOfRange(const Reduced128<F4>& red)
    {
        // p * 2^127 * (2 * 2^(j/128)), the last factor the fraction with exponent field 128.
        const float twice = f32((128u << 23) | expFraction[red.j()[0]]);
        return polynomial(red)[0] * f32(0x7F000000) * twice;
    }
    SIMD_INLINE static void element(std::int32_t i, const float* src, float* dst, std::int32_t* status)
    {
        accurateElement<Exp>(i, src, dst, status);
    }
};

// HA: 2^(j/128) as a truncated single plus a relative correction, e^r to second order.
struct ExpPrecise
{
    using F = Native;
    static constexpr std::uint32_t zeroBound = 0xC2CE8ED1u; // -103.27893829345703
    SIMD_INLINE static bool special(F x) { return anyLane(greater(magnitudeBits(x), 0x42AEAC50 - 1)); }
    template <class V> SIMD_INLINE static V mantissa(const Reduced128<V>& red)
    {
        V hi, lo;
        lookupPairs(&expTruncatedPairs[0][0], red.j(), &hi, &lo);
        const V a = lo + red.r;
        const V b = 0.5f * (red.r * red.r) + a;
        return b * hi + hi;
    }
    template <class V> SIMD_INLINE static V ordinary(V x)
    {
        const Reduced128<V> red(x);
        return mantissa(red) * floatsOf<V>(((bitsOf(red.t) >> 7) + 127u) << 23);
    }
    SIMD_INLINE static float topOfRange(const Reduced128<F4>& red)
    {
        return mantissa(red)[0] * f32(0x7F000000) * 2.0f;
    }
    SIMD_INLINE static void element(std::int32_t i, const float* src, float* dst, std::int32_t* status)
    {
        accurateElement<ExpPrecise>(i, src, dst, status);
    }
};

} // namespace

void simdExp32FastElement(std::int32_t i, const float* src, float* dst, std::int32_t* status)
{
    ExpFast::element(i, src, dst, status);
}
void simdExp32Element(std::int32_t i, const float* src, float* dst, std::int32_t* status)
{
    Exp::element(i, src, dst, status);
}
void simdExp32PreciseElement(std::int32_t i, const float* src, float* dst, std::int32_t* status)
{
    ExpPrecise::element(i, src, dst, status);
}

std::int32_t exp32Fast(const float* src, float* dst, std::int32_t len)
{
    return runBlocked<ExpFast>(src, dst, len);
}
std::int32_t exp32(const float* src, float* dst, std::int32_t len)
{
    return runBlocked<Exp>(src, dst, len);
}
std::int32_t exp32Precise(const float* src, float* dst, std::int32_t len)
{
    return runBlocked<ExpPrecise>(src, dst, len);
}

#else // SIMD_LEVEL == 5: blocks of 16; every lane beyond 87.33654 goes to simdExpSpecial.

std::int32_t simdExpSpecial(const float* argument, float* result)
{
    const float x = *argument;
    const std::uint32_t b = bits32(x);
    if ((b & 0x7FFFFFFFu) > 0x7F800000u || b == 0x7F800000u) {
        *result = x * x;
        return status::done;
    }
    if (b == 0xFF800000u) {
        *result = 0.0f;
        return status::done;
    }
    const double X = x;
    if (X > f64(0x40562E42E0000000)) {
        volatile double big = f64(0x7FEFFFFFFFFFFFFF);
        *result = float(big * big);
        return status::overflow;
    }
    if (X < f64(0xC059FE3680000000)) {
        volatile double tiny = f64(0x0010000000000001);
        *result = float(tiny * tiny);
        return status::underflow;
    }
    // k = round(x 64/ln 2), j = k mod 64, m = floor(k/64); R = x - k ln2/64 in two parts.
    const double T = X * f64(0x40571547652B82FE) + shifter52;
    const std::int32_t k = std::int32_t(std::uint32_t(bits64(T)));
    const std::int32_t j = k & 63;
    const std::int32_t m = k >> 6;
    const double K = T - shifter52;
    const double R = (X - K * f64(0x3F862E42FEFA0000)) - K * f64(0x3D1CF79ABC9E3B3A);
    const double g3 = f64(0x3FC55555555548F8), g4 = f64(0x3FA5555555558FCC), g5 = f64(0x3F8111123AAF20D3),
                 g6 = f64(0x3F56C16A1C2A3FFD);
    const double P = ((((g6 * R + g5) * R + g4) * R + g3) * R + 0.5) * R * R + R;
    const double hi = expDoublePairs[j][0], lo = expDoublePairs[j][1];
    const double U = (P + lo) * hi;
    if (X >= f64(0xC055D589E0000000)) {
        *result = float((U + hi) * f64(std::uint64_t(1023 + m) << 52));
        return status::done;
    }
    // Subnormal result: add in a scaled range, split the sum so that the one rounding to
    // single happens on the final sum.
    const double S = f64(std::uint64_t(1023 + m + 60) << 52);
    const double A = U * S + hi * S;
    const double E = (hi * S - A) + U * S;
    const double C = A * f64(0x41F8000000000000);
    const double H = (A + C) - C;
    const double L = (A - H) + E;
    const double down = f64(std::uint64_t(1023 - 60) << 52);
    *result = float(H * down + L * down);
    return status::underflow;
}

namespace {

// |x| beyond 87.33654 or a NaN. A float comparison of |x| (unordered counts) flags the same
// lanes as comparing the patterns, in one instruction for all eight lanes.
template <class V> SIMD_INLINE unsigned needsSpecial(V x)
{
    return laneMask(notLessEqual(floatsOf<V>(bitsOf(x) & 0x7FFFFFFFu), f32(0x42AEAC4F)));
}

// A11: a cubic for 2^f, f = x log2 e - n, with n added to the exponent field.
struct ExpFast
{
    using F = Native;
    template <class V> SIMD_INLINE static V compute(V x, unsigned* attention)
    {
        *attention = needsSpecial(x);
        const V y = x * f32(0x3FB8AA3B);
        const V t = y + shifter23;
        const V f = y - (t - shifter23);
        const V p = ((f32(0x3D61FBCC) * f + f32(0x3E786F13)) * f + f32(0x3F31798D)) * f + f32(0x3F7FFB49);
        return floatsOf<V>(bitsOf(p) + (bitsOf(t) << 23));
    }
    SIMD_INLINE static std::int32_t special(const float* x, float* result)
    {
        return simdExpSpecial(x, result);
    }
};

// LA: 2^(j/512) from the table, first degree in r.
struct Exp
{
    using F = Native;
    template <class V> SIMD_INLINE static V compute(V x, unsigned* attention)
    {
        *attention = needsSpecial(x);
        const V t = x * f32(0x4438AA3B) + shifter23;
        const V kf = t - shifter23;
        const V r = (x - kf * f32(0x3AB10000)) - kf * f32(0x36642FF0);
        const V r1 = r + f32(0x33F5FDF1);
        const V table = lookup<V>(exp512, bitsOf(t) & 511u);
        const V v = r1 * table + table;
        return floatsOf<V>(bitsOf(v) + ((bitsOf(t) & ~511u) << 14));
    }
    SIMD_INLINE static std::int32_t special(const float* x, float* result)
    {
        return simdExpSpecial(x, result);
    }
};

// HA: rounded pair table, hi + (lo + hi (r + 0.499999076 r^2)).
struct ExpPrecise
{
    using F = Native;
    template <class V> SIMD_INLINE static V compute(V x, unsigned* attention)
    {
        *attention = needsSpecial(x);
        const V t = x * f32(0x4338AA3B) + shifter23;
        const V kf = t - shifter23;
        const V r = (x - kf * f32(0x3BB18000)) - kf * f32(0xB5DE8083);
        V hi, lo;
        lookupPairs(&expRoundedPairs[0][0], bitsOf(t) & 127u, &hi, &lo);
        const V a = (r * r) * f32(0x3EFFFFE1) + r;
        const V b = a * hi + lo;
        const V c = b + hi;
        return floatsOf<V>(bitsOf(c) + ((bitsOf(t) & ~127u) << 16));
    }
    SIMD_INLINE static std::int32_t special(const float* x, float* result)
    {
        return simdExpSpecial(x, result);
    }
};

} // namespace

std::int32_t exp32Fast(const float* src, float* dst, std::int32_t len)
{
    return runLevel5<ExpFast>(src, dst, len);
}
std::int32_t exp32(const float* src, float* dst, std::int32_t len)
{
    return runLevel5<Exp>(src, dst, len);
}
std::int32_t exp32Precise(const float* src, float* dst, std::int32_t len)
{
    return runLevel5<ExpPrecise>(src, dst, len);
}

#endif

} // namespace simd::SIMD_LEVEL_NS

SIMD_DEFINE_DISPATCH(simd::FloatOp, exp32Fast)
SIMD_DEFINE_DISPATCH(simd::FloatOp, exp32)
SIMD_DEFINE_DISPATCH(simd::FloatOp, exp32Precise)

SIMD_FLOAT_ENTRY(simdExp32Fast, exp32Fast)
SIMD_FLOAT_ENTRY(simdExp32, exp32)
SIMD_FLOAT_ENTRY(simdExp32Precise, exp32Precise)
