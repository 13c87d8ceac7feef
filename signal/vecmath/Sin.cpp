// Sine of floats in three grades (the engine's sine processor uses LA), compiled once per
// level. Levels 0 to 4 share one body; level 5 has kernels of its own on |x| and its own
// large-argument path (TrigLarge.h).
//
// Special elements: +-infinity gives a NaN and status 19 (and the error hook); a NaN gives a
// NaN. At levels 0 to 4 a block holding an element beyond the grade's threshold goes whole to
// the accurate double routine; at level 5 it goes whole through the large-argument path.

#include "signal/vecmath/LaneExtras.h"
#include "signal/vecmath/TrigAccurate.h"
#include "signal/vecmath/TrigFrame.h"
#include "signal/vecmath/TrigLarge.h"
#include "signal/vecmath/TrigLevels.h"

namespace simd::SIMD_LEVEL_NS {
namespace {

using namespace trig;

constexpr float invPiF = 0.31830987f;
constexpr float shifter23 = 12582912.0f; // 1.5 * 2^23

#if SIMD_LEVEL != 5

// The constants of the three grades, read as memory operands (see Splat).
struct SinConstants
{
    Splat invPi{invPiF}, shifter{shifter23}, p1{3.140625f}, fastP2{0.0009676536f}, laP2{0.0009675026f},
        laP3{1.5099067e-07f}, laP4{5.126688e-12f};
    Splat fast5{-0.00019809602f}, fast3{0.0083330665f}, fast1{-0.1666666f};
    Splat la7{2.608e-06f}, la5{-0.000198107f}, la3{0.008333075f}, la1{-0.16666658f};
};
#else // level 5: kernels on |x|, the sign of x applied at the end

// The constants of the three grades at level 5, read as memory operands (see Splat).
struct SinConstants
{
    Splat invPi{invPiF}, shifter{shifter23}, p1{3.140625f}, fastP2{0.0009675026f}, fastP3{1.509958e-07f},
        laP2{0.0009675026f}, laP3{1.5099067e-07f}, laP4{5.126688e-12f};
    Splat fast3{0.007656545f}, fast1{-0.16612919f};
    Splat la7{2.6057805e-06f}, la5{-0.00019809602f}, la3{0.0083330665f}, la1{-0.1666666f};
};
#endif
constexpr SinConstants sinConstants{};

// n = nearest integer to x/pi (ties to even; |x| at level 5) and its parity as a sign bit.
template <class F> inline F halfTurns(F x, const SinConstants& K, U<F>& oddSign)
{
    const F b = x * F(K.invPi) + F(K.shifter);
    oddSign = bitsOf<F>(b) << 31;
    return b - F(K.shifter);
}

// Each grade in two halves, which the block loop overlaps across blocks: begin reduces x (|x|
// at level 5) to r with the half turn's sign, finish evaluates the polynomial. By grade: 0 A11,
// 1 LA, 2 HA. The LA form is the same at every level, with each level's constants.
template <int grade> struct SinHalves;

template <> struct SinHalves<1>
{
    template <class F> using Partial = Reduced<F>;
    template <class F> static Reduced<F> begin(F x)
    {
        const SinConstants& K = opaque(sinConstants);
        U<F> oddSign;
        const F n = halfTurns(x, K, oddSign);
        return reducedBy(x, n, oddSign, K.p1, K.laP2, K.laP3, K.laP4);
    }
    template <class F> static F finish(Reduced<F> a)
    {
        const SinConstants& K = opaque(sinConstants);
        const F s = a.r * a.r;
        const F p = (((F(K.la7) * s + F(K.la5)) * s + F(K.la3)) * s + F(K.la1)) * s;
        return p * a.rp + a.rp;
    }
};

#if SIMD_LEVEL != 5

template <> struct SinHalves<0>
{
    template <class F> using Partial = Reduced<F>;
    template <class F> static Reduced<F> begin(F x)
    {
        const SinConstants& K = opaque(sinConstants);
        U<F> oddSign;
        const F n = halfTurns(x, K, oddSign);
        return reducedBy(x, n, oddSign, K.p1, K.fastP2);
    }
    template <class F> static F finish(Reduced<F> a)
    {
        const SinConstants& K = opaque(sinConstants);
        const F s = a.r * a.r;
        return ((F(K.fast5) * s + F(K.fast3)) * s + F(K.fast1)) * (a.rp * s) + a.rp;
    }
};

// HA: the same nearest integer as a conversion would give, r and the polynomial in double.
template <> struct SinHalves<2>
{
    template <class F> using Partial = ReducedD<F>;
    template <class F> static ReducedD<F> begin(F x)
    {
        const SinConstants& K = opaque(sinConstants);
        U<F> oddSign;
        const D<F> n = widen<F>(halfTurns(x, K, oddSign));
        return {(widen<F>(x) + n * -3.1415926535846666) - n * 5.126688303189038e-12, oddSign};
    }
    template <class F> static F finish(ReducedD<F> a)
    {
        const D<F> r = a.r;
        const D<F> s = r * r;
        const D<F> p =
            (((2.608e-06 * s + -0.000198107) * s + 0.008333075) * s + -0.166666589) * s + 1.000000002;
        return flipSign<F>(narrow<F>(p * r), a.oddSign);
    }
};

template <const char* name>
inline void sinElement(std::int32_t i, const float* src, float* dst, std::int32_t* status)
{
    const float x = src[i];
    if ((bits32(x) & 0x7FFFFFFFu) == 0x7F800000u) {
        trigDomainError(i, src, dst, status, f32(0xFFC00000), name);
    } else {
        dst[i] = sin32Accurate(x);
    }
}

constexpr char nameFast[] = "sSin_A11";
constexpr char nameLA[] = "sSin_LA";
constexpr char nameHA[] = "sSin_HA";

template <int grade> struct SinFloat
{
    using F = F4;
    using T = float;
    static constexpr int vectors = grade == 2 ? 4 : 2; // blocks of 16 (HA) or 8
    static constexpr bool floatModes = true;
    static constexpr bool prefetchNext = grade == 2;
    static constexpr bool pipelined = true;
    using Partial = typename SinHalves<grade>::template Partial<F>;
    static std::int32_t blockedEnd(std::int32_t len)
    {
        // HA: a block starts only while more than 16 elements remain from its start.
        if constexpr (grade == 2)
            return len > 16 ? (len - 1) / 16 * 16 : 0;
        return len & -8; // len is positive here
    }
    static bool special(F x) { return lanesAboveOrNaN(x, grade == 0 ? 4000.0f : 10000.0f) != 0; }
    static Partial begin(F x) { return SinHalves<grade>::begin(x); }
    static F finish(Partial a) { return SinHalves<grade>::finish(a); }
    static F ordinary(F x) { return finish(begin(x)); }
    static void element(std::int32_t i, const float* src, float* dst, std::int32_t* status)
    {
        if constexpr (grade == 0)
            sinElement<nameFast>(i, src, dst, status);
        else if constexpr (grade == 1)
            sinElement<nameLA>(i, src, dst, status);
        else
            sinElement<nameHA>(i, src, dst, status);
    }
};

#else // level 5

template <> struct SinHalves<0>
{
    template <class F> using Partial = Reduced<F>;
    template <class F> static Reduced<F> begin(F ax)
    {
        const SinConstants& K = opaque(sinConstants);
        U<F> oddSign;
        const F n = halfTurns(ax, K, oddSign);
        return reducedBy(ax, n, oddSign, K.p1, K.fastP2, K.fastP3);
    }
    template <class F> static F finish(Reduced<F> a)
    {
        const SinConstants& K = opaque(sinConstants);
        const F s = a.r * a.r;
        const F p = (F(K.fast3) * s + F(K.fast1)) * s;
        return p * a.rp + a.rp;
    }
};

template <> struct SinHalves<2>
{
    template <class F> using Partial = ReducedD<F>;
    template <class F> static ReducedD<F> begin(F ax)
    {
        const SinConstants& K = opaque(sinConstants);
        U<F> oddSign;
        const D<F> n = widen<F>(halfTurns(ax, K, oddSign));
        return {(widen<F>(ax) - n * 3.1415926535846666) - n * 5.126688303189038e-12, oddSign};
    }
    template <class F> static F finish(ReducedD<F> a)
    {
        const D<F> r = a.r;
        const D<F> s = r * r;
        const D<F> p =
            (((2.605780638722852e-06 * s + -0.00019809602902257352) * s + 0.00833306624608569) * s +
             -0.1666665955042783) *
            s;
        return flipSign<F>(narrow<F>(p * r + r), a.oddSign);
    }
};

// A grade's state on |x| and the sign of x, put back at the end.
template <int grade, class F> struct SignedHalf
{
    typename SinHalves<grade>::template Partial<F> part;
    U<F> sign;
};

template <int grade> struct SinFloat
{
    using F = F8;
    using T = float;
    static constexpr int vectors = 2;             // blocks of 16
    static constexpr bool pipelined = grade != 2; // the HA state in double would not fit the registers
    using Partial = SignedHalf<grade, F>;
    static bool plain(F x) { return lanesAbove(x, 10000.0f) == 0; }
    static Partial begin(F x) { return {SinHalves<grade>::begin(absOf<F>(x)), bitsOf<F>(x) & 0x80000000u}; }
    static F finish(Partial a) { return flipSign<F>(SinHalves<grade>::finish(a.part), a.sign); }
    template <int N> static void compute(const F (&x)[N], F (&y)[N], unsigned* attention)
    {
        unsigned large = 0;
        for (int k = 0; k < N; ++k)
            large |= lanesAbove(x[k], 10000.0f);
        if (large != 0) { // the whole block through the large-argument path
            unsigned nonFinite = 0;
            for (int k = 0; k < N; ++k) {
                nonFinite |= nonFiniteLanes(x[k]) << (8 * k);
                y[k] = largeSinCos<F>(x[k], 0);
            }
            *attention = nonFinite;
            return;
        }
        *attention = 0;
        for (int k = 0; k < N; ++k)
            y[k] = finish(begin(x[k]));
    }
    static std::int32_t special(const float* x, float* result) { return simdTrigSpecialLane(x, result); }
};

#endif

} // namespace

#if SIMD_LEVEL != 5
std::int32_t sin32Fast(const float* src, float* dst, std::int32_t len)
{
    return runTrig<SinFloat<0>>(src, dst, len);
}
std::int32_t sin32(const float* src, float* dst, std::int32_t len)
{
    return runTrig<SinFloat<1>>(src, dst, len);
}
std::int32_t sin32Precise(const float* src, float* dst, std::int32_t len)
{
    return runTrig<SinFloat<2>>(src, dst, len);
}
#else
std::int32_t sin32Fast(const float* src, float* dst, std::int32_t len)
{
    return runTrigLevel5<SinFloat<0>>(src, dst, len);
}
std::int32_t sin32(const float* src, float* dst, std::int32_t len)
{
    return runTrigLevel5<SinFloat<1>>(src, dst, len);
}
std::int32_t sin32Precise(const float* src, float* dst, std::int32_t len)
{
    return runTrigLevel5<SinFloat<2>>(src, dst, len);
}
#endif

} // namespace simd::SIMD_LEVEL_NS

SIMD_DEFINE_DISPATCH(simd::FloatOp, sin32Fast)
SIMD_DEFINE_DISPATCH(simd::FloatOp, sin32)
SIMD_DEFINE_DISPATCH(simd::FloatOp, sin32Precise)
SIMD_DISPATCH_ENTRY(std::int32_t, simdSin32Fast, sin32Fast, (const float* s, float* d, std::int32_t n),
                    (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdSin32, sin32, (const float* s, float* d, std::int32_t n), (s, d, n))
SIMD_DISPATCH_ENTRY(std::int32_t, simdSin32Precise, sin32Precise, (const float* s, float* d, std::int32_t n),
                    (s, d, n))
