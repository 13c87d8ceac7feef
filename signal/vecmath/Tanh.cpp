// tanh x over float arrays in three grades: a piecewise polynomial in |x| evaluated in double
// precision, rounded to float and given the sign of x. No argument raises a code. Levels 0 to 4
// and level 5 use the same tables and order of operations; level 5's A11 grade uses the cubic
// table and so equals its LA grade.

#include "signal/vecmath/Tanh.h"

#include "signal/vecmath/Frame.h"
#include "signal/vecmath/TanhTables.h"

namespace simd::SIMD_LEVEL_NS {
namespace {

// A table of pieces, one polynomial in |x| a row (lowest coefficient first, `stride` doubles).
template <const double* table, int degree, int stride, std::uint32_t mask, std::uint32_t base,
          int shift>
struct Pieces {
    template <class V> SIMD_INLINE static V compute(V x) {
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
        const U row = ((bitsOf(clamped) & mask) - base) >> shift;
        // The last row is the constant 1 for any |x| >= 10; 10 in its place keeps infinities
        // out of the polynomial.
        const D a = widen(minimum(floatsOf<V>(U(magnitude)), 10.0f));
        D c[stride];
        gatherRowsOf<V, stride>(table, row * unsigned(stride), c);
        D p = c[degree];
        for (int k = degree - 1; k >= 0; --k) p = p * a + c[k];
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

template <class Table> struct Tanh {
    using F = Native;
    template <class V> SIMD_INLINE static V compute(V x) { return Table::compute(x); }
};

} // namespace

#if SIMD_LEVEL != 5
std::int32_t tanh32Fast(const float* src, float* dst, std::int32_t len) {
    return runElementwise<Tanh<Linear>>(src, dst, len);
}
#else
std::int32_t tanh32Fast(const float* src, float* dst, std::int32_t len) {
    return runElementwise<Tanh<Cubic>>(src, dst, len);
}
#endif
std::int32_t tanh32(const float* src, float* dst, std::int32_t len) {
    return runElementwise<Tanh<Cubic>>(src, dst, len);
}
std::int32_t tanh32Precise(const float* src, float* dst, std::int32_t len) {
    return runElementwise<Tanh<Degree6>>(src, dst, len);
}

} // namespace simd::SIMD_LEVEL_NS

SIMD_DEFINE_DISPATCH(simd::FloatOp, tanh32Fast)
SIMD_DEFINE_DISPATCH(simd::FloatOp, tanh32)
SIMD_DEFINE_DISPATCH(simd::FloatOp, tanh32Precise)

SIMD_FLOAT_ENTRY(simdTanh32Fast, tanh32Fast)
SIMD_FLOAT_ENTRY(simdTanh32, tanh32)
SIMD_FLOAT_ENTRY(simdTanh32Precise, tanh32Precise)
