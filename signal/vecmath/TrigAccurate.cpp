// The accurate scalar path of the trigonometric functions; compiled once per level.
//
// Every step is one IEEE double operation rounded to nearest, in the order written: the
// compensated sums below depend on it (the library builds with -ffp-contract=off).

#include "signal/vecmath/TrigAccurate.h"

#include "signal/dispatch/LevelDispatch.h"
#include "signal/vecmath/TrigTables.h"

#include <bit>
#include <cstdint>

namespace simd::SIMD_LEVEL_NS {
namespace {

using std::uint32_t;
using std::uint64_t;

inline uint64_t bitsOf(double v)
{
    return std::bit_cast<uint64_t>(v);
}
inline double fromBits(uint64_t b)
{
    return std::bit_cast<double>(b);
}
inline int biasedExponent(double v)
{
    return int((bitsOf(v) >> 52) & 0x7FF);
}
inline double absOf(double v)
{
    return fromBits(bitsOf(v) & 0x7FFFFFFFFFFFFFFFull);
}

// Reduction: 4/pi, two splittings of pi/4 (products with the multiplier stay exact), pi/4 as
// a 23-bit head and a tail, and the splitter that cuts a double into two halves.
const double fourOverPi = fromBits(0x3FF45F306DC9C883);
const double a1 = fromBits(0x3FE921FB54000000);
const double a2 = fromBits(0x3E010B4612000000);
const double a3 = fromBits(0xBC2676733C000000);
const double a4 = fromBits(0x3A61701B839A2520);
const double b1 = fromBits(0x3FE921FA00000000);
const double b2 = fromBits(0x3EA5444300000000);
const double b3 = fromBits(0xBD373DCA00000000);
const double b4 = fromBits(0xBBF3B39A00000000);
const double b5 = fromBits(0x3A845C06E0E68948);
const double h1 = fromBits(0x3FE921FB40000000);
const double h2 = fromBits(0x3E64442D18469899);
const double splitter = fromBits(0x4198000000000000); // 1.5 * 2^26

// Evaluation at the nearest multiple of pi/32: 32/pi, the 1.5 * 2^52 shifter, pi/32 in three
// parts (the first two of at most 32 bits), Taylor coefficients of sin and cos.
const double thirtyTwoOverPi = fromBits(0x40245F306DC9C883);
const double shifter52 = fromBits(0x4338000000000000);
const double q1 = fromBits(0x3FB921FB54400000);
const double q2 = fromBits(0x3D90B4611A600000);
const double q3 = fromBits(0x3B63198A2E037073);
const double s3c = fromBits(0xBFC5555555555555);
const double s5c = fromBits(0x3F81111111111111);
const double s7c = fromBits(0xBF2A01A01A01A01A);
const double s9c = fromBits(0x3EC71DE3A556C734);
const double c2c = fromBits(0xBFE0000000000000);
const double c4c = fromBits(0x3FA5555555555555);
const double c6c = fromBits(0xBF56C16C16C16C17);
const double c8c = fromBits(0x3EFA01A01A01A01A);

// Tangent: pi/32 in three parts for the offset from the table point, and in three parts for
// the distance to the pole (with the estimate of the second), shifters, tiny-argument scale.
const double ta1 = 0.09817477042452083;
const double ta2 = 1.6020900947399724e-13;
const double ta3 = 6.601874416867142e-25;
const double tb1 = 0.0981747704247482;
const double tb2 = -6.716466596861444e-14;
const double tb3 = 3.9801982271943437e-26;
const double tbEstimate = 6.716466596857464e-14;
const double shifter56 = 1.5 * 72057594037927936.0; // 1.5 * 2^56: rounds to multiples of 16
const double two55 = 36028797018963968.0;
const double twoMinus55 = 1.0 / 36028797018963968.0;

inline double w(int k)
{
    return fromBits(simdFourOverPiBits[k]);
}

// a + b and its rounding error, whatever their magnitudes.
inline double twoSum(double a, double b, double& err)
{
    const double s = a + b;
    const double bb = s - a;
    err = (a - (s - bb)) + (b - bb);
    return s;
}

} // namespace

std::int32_t simdTrigReduce(double x, ReducedArgument* out)
{
    const int e = biasedExponent(x);
    const bool negative = (bitsOf(x) >> 63) != 0;
    const double s = negative ? -1.0 : 1.0;
    const double a = absOf(x);

    if (e < 1053) { // |x| < 2^30: subtract the even multiple of pi/4 nearest to a
        const double y = a * fourOverPi;
        const auto j = uint32_t(std::int32_t(y));
        const uint32_t q = (j + 1) >> 1;
        const double n = double(std::int32_t(j + (j & 1)));
        double hi;
        double lo;
        if (e < 1046) {
            const double t1 = a - n * a1;
            const double t2 = t1 - n * a2;
            const double e2 = (t1 - t2) - n * a2;
            const double t3 = t2 - n * a3;
            const double e3 = (t2 - t3) - n * a3;
            hi = t3;
            lo = (e2 + e3) - n * a4;
        } else {
            const double t1 = a - n * b1;
            const double t2 = t1 - n * b2;
            const double e2 = (t1 - t2) - n * b2;
            const double t3 = t2 - n * b3;
            const double e3 = (t2 - t3) - n * b3;
            const double u = t3 + (e2 + e3);
            const double e4 = (t3 - u) + (e2 + e3);
            const double v = u - n * b4;
            const double e5 = (u - v) - n * b4;
            hi = v;
            lo = (e4 + e5) - n * b5;
        }
        hi = hi * s;
        lo = lo * s;
        const double sum = hi + lo;
        out->hi = sum;
        out->lo = lo + (hi - sum);
        return std::int32_t((negative ? 0u - q : q) & 3u);
    }

    // |x| >= 2^30: the fraction of a * 4/pi from nine 25-bit groups of 4/pi. a is scaled by
    // 2^-200 and split in halves of 26 and 27 bits, so every product below is exact.
    const double xs = fromBits(bitsOf(a) - (uint64_t(200) << 52));
    const double xh = fromBits(bitsOf(xs) & ~((uint64_t(1) << 27) - 1));
    const double xl = xs - xh;
    const int i = ((e - 1052) * 83886) >> 21; // floor((e - 1053) / 25)
    const auto p = [&](int k) { return xh * w(k); };
    const auto r = [&](int k) { return xl * w(k); };

    double s1 = r(i) + p(i + 1);
    const double c1 = (r(i) - s1) + p(i + 1);
    // Multiples of 8 cannot change the quadrant: drop them.
    const int dropBits = 25 * i - e + 1090;
    const double g = fromBits(bitsOf(s1 + c1) & ~((uint64_t(1) << dropBits) - 1));
    s1 = s1 - g;
    const double s2 = s1 + r(i + 1);
    const double c2 = (s1 - s2) + r(i + 1);
    double acc = c2 + c1;
    const double s3 = s2 + p(i + 2);
    const double c3 = p(i + 2) + (s2 - s3);
    acc = c3 + acc;

    const double jv = ((s3 + acc) + r(i + 2)) + p(i + 3);
    // Integer part and parity of jv from its bit pattern (jv is at least 1 here).
    const unsigned d = unsigned(52 - (biasedExponent(jv) - 1023)) & 63u;
    const uint64_t z = bitsOf(jv) >> d;
    const double integerPart = fromBits(z << d);
    const bool odd = (z & 1) != 0;
    const uint32_t half = uint32_t((z + 1) >> 1);
    const auto quadrant = std::int32_t((negative ? 0u - half : half) & 3u);

    const double u1 = s3 - integerPart;
    const double u2 = u1 + acc;
    const double c4 = (u1 - u2) + acc;
    const double u3 = odd ? u2 - 1.0 : u2 + 0.0;
    const double u4 = u3 + r(i + 2);
    const double c5 = (u3 - u4) + r(i + 2);
    acc = c5 + c4;
    const double u5 = u4 + p(i + 3);
    const double c6 = (u4 - u5) + p(i + 3);
    acc = c6 + acc;
    const double u6 = u5 + r(i + 3);
    const double c7 = r(i + 3) + (u5 - u6);
    acc = c7 + acc;
    const double u7 = u6 + p(i + 4);
    const double c8 = p(i + 4) + (u6 - u7);
    acc = c8 + acc;
    const double u8 = u7 + r(i + 4);
    const double c9 = r(i + 4) + (u7 - u8);
    acc = c9 + acc;
    const double u9 = u8 + p(i + 5);
    const double c10 = p(i + 5) + (u8 - u9);
    acc = c10 + acc;
    const double w1 = r(i + 5) + p(i + 6);
    const double u10 = u9 + w1;
    const double c11 = w1 + (u9 - u10);
    acc = c11 + acc;
    const double w2 = r(i + 6) + p(i + 7);
    const double w3 = r(i + 7) + p(i + 8);
    const double u11 = u10 + w2;
    const double c12 = w2 + (u10 - u11);
    acc = c12 + acc;
    const double u12 = u11 + w3;

    // The fraction (in units of pi/4) as a 27-bit head and a tail, then times pi/4.
    const double m = u12 * splitter;
    const double fh = (u12 + m) - m;
    const double fl = (w3 + (u11 - fh)) + acc;
    const double low = h1 * fl + (fl + fh) * h2;
    const double yv = fh * h1;
    const double zv = yv + low;
    out->hi = zv * s;
    out->lo = ((yv - zv) + low) * s;
    return quadrant;
}

double simdSinCosAccurate(double x, double lo, std::int32_t q, std::int32_t offset)
{
    const double t = x * thirtyTwoOverPi + shifter52;
    const auto n = std::int32_t(uint32_t(bitsOf(t)));
    const double nd = t - shifter52;
    const auto* entry = simdPi32Table[uint32_t(n + 16 * q + offset) & 63u];
    const double c = fromBits(entry[0]);
    const double s = fromBits(entry[1]);
    const double sLow = fromBits(entry[2]);
    const double b = fromBits(entry[3]);

    const double a = x - q1 * nd;
    const double g = a - q2 * nd;
    const double rl = (((a - g) - q2 * nd) - nd * q3) + lo;

    const double m = g * g;
    const double sp = ((((s9c * m + s7c) * m + s5c) * m + s3c) * m) * g;
    const double cp = (((c8c * m + c6c) * m + c4c) * m + c2c) * m;

    const double cj = c + b;
    const double h = b * g;
    const double hs = h + s;
    const double r0 = c * g + hs;

    double acc = rl * (cj - g * s);
    acc = acc + sLow;
    acc = acc + sp * cj;
    acc = acc + cp * s;
    acc = acc + (h + (s - hs));
    acc = acc + (c * g + (hs - r0));
    return r0 + acc;
}

double cos64Accurate(double x)
{
    if (x != x) {
        return x - x;
    }
    const int e = biasedExponent(x);
    if (e <= 770) {
        return 1.0 - absOf(x);
    }
    if (e < 1040) {
        return simdSinCosAccurate(x, 0.0, 0, 16);
    }
    ReducedArgument reduced;
    const std::int32_t q = simdTrigReduce(x, &reduced);
    return simdSinCosAccurate(reduced.hi, reduced.lo, q, 16);
}

float cos32Accurate(float x)
{
    const double xd = x;
    if (xd != xd) {
        return float(xd * xd);
    }
    if (xd == 0.0) {
        return 1.0f;
    }
    if (biasedExponent(xd) < 1040) {
        return float(simdSinCosAccurate(xd, 0.0, 0, 16));
    }
    ReducedArgument reduced;
    const std::int32_t q = simdTrigReduce(xd, &reduced);
    return float(simdSinCosAccurate(reduced.hi, reduced.lo, q, 16));
}

float sin32Accurate(float x)
{
    const double xd = x;
    if (xd != xd) {
        return float(xd * xd);
    }
    const int e = biasedExponent(xd);
    if (e < 0x303) {
        return xd == 0.0 ? x : float((two55 * xd - xd) * twoMinus55);
    }
    if (e < 0x410) {
        return float(simdSinCosAccurate(xd, 0.0, 0, 0));
    }
    ReducedArgument reduced;
    const std::int32_t q = simdTrigReduce(xd, &reduced);
    return float(simdSinCosAccurate(reduced.hi, reduced.lo, q, 0));
}

float tan32Accurate(float x)
{
    const double xd = x;
    if (xd != xd) {
        return float(xd * xd);
    }
    if (biasedExponent(xd) < 0x303) {
        return xd == 0.0 ? x : float((two55 * xd - xd) * twoMinus55);
    }
    std::int32_t q = 0;
    double hi = xd;
    double lo = 0.0;
    if ((bitsOf(absOf(xd)) >> 48) >= 0x40C9) { // |x| >= 12800
        ReducedArgument reduced;
        q = simdTrigReduce(xd, &reduced);
        hi = reduced.hi;
        lo = reduced.lo;
    }

    // Nearest table point N*pi/32 and nearest multiple M of 16 (M*pi/32 the nearest multiple
    // of pi/2, the pole when the entry is a pole entry).
    const double e = hi * thirtyTwoOverPi;
    const double n = (e + shifter52) - shifter52;
    const double mult = (e + shifter56) - shifter56;
    const auto jIndex = uint32_t(16 * q + std::int32_t(std::int64_t(n))) & 31u;
    const std::uint64_t* entry = simdTanIntervalTable[jIndex];
    const auto at = [entry](int k) { return fromBits(entry[k]); };

    // Offset from the table point as h1 + h0.
    const double g = hi - n * ta1;
    const double hh = g - n * ta2;
    const double hl = (((g - hh) - n * ta2) - n * ta3) + lo;

    const double slope = at(16) + at(17);
    double lead1Err;
    const double lead1 = twoSum(at(14), at(16) * hh, lead1Err);
    double lead = lead1;
    double pole = 0.0;
    double lead2Err = 0.0;
    if (at(18) != 0.0) {
        // -1/r2, r2 = distance to the pole as r21 + r20: an 18-bit head u of 1/r2, exactly
        // multiplied back, plus a first-order correction.
        const double d = hi - mult * tb1;
        const double r21 = d - mult * tb2;
        const double r20 = (((d - r21) - mult * tb2) - mult * tb3) + lo;
        const double r2Estimate = fromBits(bitsOf(d + mult * tbEstimate) & ~((uint64_t(1) << 18) - 1));
        const double t = 1.0 / r2Estimate;
        const double u = fromBits(bitsOf(t) & entry[19]);
        const double delta = (r21 - r2Estimate) + r20;
        pole = at(18) * (t * ((1.0 - u * r2Estimate) - t * delta));
        lead = twoSum(lead1, -u, lead2Err);
    }

    // Coefficients of h^15 .. h^2, by Horner's rule, then times h^2.
    static constexpr int powerPosition[16] = {-1, -1, 3, 5, 7, 9, 11, 13, 0, 1, 2, 4, 6, 8, 10, 12};
    double poly = at(powerPosition[15]);
    for (int k = 14; k >= 2; --k) {
        poly = poly * hh + at(powerPosition[k]);
    }
    poly = (poly * hh) * hh;

    double small = at(17) * hh;
    small = small + poly;
    small = small + slope * hl;
    small = small + at(15);
    small = small - pole;
    small = small + (lead1Err + lead2Err);
    return float(lead + small);
}

} // namespace simd::SIMD_LEVEL_NS
