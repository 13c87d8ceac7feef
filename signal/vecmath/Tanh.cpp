// tanh x over float arrays in three grades: a piecewise polynomial in |x| evaluated in double
// precision, rounded to float and given the sign of x. No argument raises a code. Levels 0 to 4
// and level 5 use the same tables and order of operations; level 5's A11 grade uses the cubic
// table and so equals its LA grade.

#include "signal/vecmath/Tanh.h"

#include "signal/vecmath/Frame.h"
#include "signal/vecmath/TanhTables.h"

namespace simd::SIMD_LEVEL_NS {
namespace {

// Every lane's table row of `count` doubles (count even), transposed: coefficient[i] holds the
// i-th double of each lane's row. Lane k's row starts at table + (pattern[k] >> s) - first.
template <int count, int s>
SIMD_INLINE void rowsAt(const double* table, std::ptrdiff_t first, Lanes<Native>::U pattern,
                        Lanes<Native>::D (&coefficient)[count])
{
    constexpr int n = Lanes<Native>::count;
    const IndexLanes<Lanes<Native>::U> lane(pattern);
    const double* row[n];
    for (int k = 0; k < n; ++k)
        row[k] = table + (std::ptrdiff_t(lane[k] >> s) - first);
#if SIMD_LEVEL == 5
    // Two groups of four rows, each transposed 4 x 4, four doubles at a time.
    __m256d c[2][count];
    for (int group = 0; group < 2; ++group) {
        const double* r0 = row[4 * group];
        const double* r1 = row[4 * group + 1];
        const double* r2 = row[4 * group + 2];
        const double* r3 = row[4 * group + 3];
        for (int i = 0; i < count; i += 4) {
            if (count - i >= 4) {
                const __m256d a = _mm256_loadu_pd(r0 + i), b = _mm256_loadu_pd(r1 + i);
                const __m256d e = _mm256_loadu_pd(r2 + i), f = _mm256_loadu_pd(r3 + i);
                const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
                const __m256d t2 = _mm256_unpacklo_pd(e, f), t3 = _mm256_unpackhi_pd(e, f);
                c[group][i] = _mm256_permute2f128_pd(t0, t2, 0x20);
                c[group][i + 1] = _mm256_permute2f128_pd(t1, t3, 0x20);
                c[group][i + 2] = _mm256_permute2f128_pd(t0, t2, 0x31);
                c[group][i + 3] = _mm256_permute2f128_pd(t1, t3, 0x31);
            } else { // the last two doubles of each row
                const __m256d ae = _mm256_set_m128d(_mm_loadu_pd(r2 + i), _mm_loadu_pd(r0 + i));
                const __m256d bf = _mm256_set_m128d(_mm_loadu_pd(r3 + i), _mm_loadu_pd(r1 + i));
                c[group][i] = _mm256_unpacklo_pd(ae, bf);
                c[group][i + 1] = _mm256_unpackhi_pd(ae, bf);
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        coefficient[i] = __builtin_shufflevector(c[0][i], c[1][i], 0, 1, 2, 3, 4, 5, 6, 7);
    }
#else
    // Two pairs of rows, transposed 2 x 2.
    __m128d c[2][count];
    for (int pair = 0; pair < 2; ++pair) {
        for (int i = 0; i < count; i += 2) {
            const __m128d a = _mm_loadu_pd(row[2 * pair] + i), b = _mm_loadu_pd(row[2 * pair + 1] + i);
            c[pair][i] = _mm_unpacklo_pd(a, b);
            c[pair][i + 1] = _mm_unpackhi_pd(a, b);
        }
    }
    for (int i = 0; i < count; ++i)
        coefficient[i] = __builtin_shufflevector(c[0][i], c[1][i], 0, 1, 2, 3);
#endif
}

// A table of pieces, one polynomial in |x| a row (lowest coefficient first, `stride` doubles).
template <const double* table, int degree, int stride, std::uint32_t mask, std::uint32_t base, int shift>
struct Pieces
{
    static constexpr int strideLog2 = stride == 8 ? 3 : stride == 4 ? 2 : 1;
    static_assert(1 << strideLog2 == stride && (mask & ((1u << shift) - 1)) == 0 &&
                  (base & ((1u << shift) - 1)) == 0);
    template <class V> SIMD_INLINE static V compute(V x)
    {
        using L = Lanes<V>;
        using U = typename L::U;
        using I = typename L::I;
        using D = typename L::D;
        const U b = bitsOf(x);
        const I magnitude = magnitudeBits(x);
        const U sign = b & 0x80000000u;
        // |x| clamped to [bits base, 10] gives the row by the same rule without integer
        // comparisons: below the first piece row 0, from 10 up the last row (a NaN gets some
        // row; its result is replaced below).
        const V clamped = minimum(maximum(floatsOf<V>(U(magnitude)), f32(base)), 10.0f);
        // Row ((pattern & mask) - base) >> shift starts at double row * stride; the masked
        // pattern and base have no bits below `shift`, so base's share comes off after the shift.
        constexpr int s = shift - strideLog2;
        const U pattern = bitsOf(clamped) & mask;
        // The last row is the constant 1 for any |x| >= 10; 10 in its place keeps infinities
        // out of the polynomial.
        const D a = widen(minimum(floatsOf<V>(U(magnitude)), 10.0f));
        D c[stride];
        if constexpr (__is_same(V, Native)) {
            rowsAt<stride, s>(table, std::ptrdiff_t(base >> s), pattern, c);
        } else { // one-element tails: double by double
            const U offset = (pattern - base) >> s;
            for (int i = 0; i < stride; ++i)
                c[i] = gather<D>(table, offset + unsigned(i));
        }
        D p = c[degree];
        for (int k = degree - 1; k >= 0; --k)
            p = p * a + c[k];
        V y = floatsOf<V>(bitsOf(narrow<V>(p)) | sign);
#if SIMD_LEVEL != 5
        const I special = greater(magnitude, 0x7F800000 - 1); // infinities and NaNs
        if (anyLane(special)) {
            const V one = floatsOf<V>(sign | 0x3F800000u);
            const V quiet = narrow<V>(widen(x)); // a NaN made quiet, payload kept
            y = select(special, select(equal(magnitude, 0x7F800000), one, quiet), y);
        }
#else
        // |x| near FLT_MAX, infinities and NaNs (an unordered comparison on the patterns).
        const I special = !(floatsOf<V>(b & mask) <= f32(0x7F000000));
        if (anyLane(special)) {
            const V one = floatsOf<V>(sign | 0x3F800000u);
            y = select(special, select(greater(magnitude, 0x7F800000), x + x, one), y);
        }
#endif
        return y;
    }
};

// Rows: clamp((bits & mask) - base, 0, bits(10.0) - base) >> shift.
using Cubic = Pieces<&tanhCubic[0][0], 3, 4, 0x7FF80000u, 0x3CF80000u, 19>;
using Linear = Pieces<&tanhLinear[0][0], 1, 2, 0x7FF80000u, 0x3CF80000u, 19>;
using Degree6 = Pieces<&tanhDegree6[0][0], 6, 8, 0x7FE00000u, 0x3DE00000u, 21>;

template <class Table> struct Tanh
{
    using F = Native;
    template <class V> SIMD_INLINE static V compute(V x) { return Table::compute(x); }
};

} // namespace

#if SIMD_LEVEL != 5
std::int32_t tanh32Fast(const float* src, float* dst, std::int32_t len)
{
    return runElementwise<Tanh<Linear>>(src, dst, len);
}
#else
std::int32_t tanh32Fast(const float* src, float* dst, std::int32_t len)
{
    return runElementwise<Tanh<Cubic>>(src, dst, len);
}
#endif
std::int32_t tanh32(const float* src, float* dst, std::int32_t len)
{
    return runElementwise<Tanh<Cubic>>(src, dst, len);
}
std::int32_t tanh32Precise(const float* src, float* dst, std::int32_t len)
{
    return runElementwise<Tanh<Degree6>>(src, dst, len);
}

} // namespace simd::SIMD_LEVEL_NS

SIMD_DEFINE_DISPATCH(simd::FloatOp, tanh32Fast)
SIMD_DEFINE_DISPATCH(simd::FloatOp, tanh32)
SIMD_DEFINE_DISPATCH(simd::FloatOp, tanh32Precise)

SIMD_FLOAT_ENTRY(simdTanh32Fast, tanh32Fast)
SIMD_FLOAT_ENTRY(simdTanh32, tanh32)
SIMD_FLOAT_ENTRY(simdTanh32Precise, tanh32Precise)
