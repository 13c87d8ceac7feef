#pragma once
// Constant tables of the hyperbolic cosine and sine kernels (HyperbolicTables.cpp, written by
// signal/tools/gen_hyperbolic_tables.py). Shared read-only data of every level.

namespace simd {

// Levels 0 to 4, A11 and LA: (2^(j/64), 2^(-j/64)), each the nearest single.
extern const float hyperbolicPairs[64][2];
// Levels 0 to 4, HA cosh: (lo-, lo+, hi-, hi+), hi = 2^(+-j/64) truncated to 18 bits and lo
// the rest, so that products of hi with a power of two stay exact.
extern const float coshSplit[64][4];
// Level-5 special routines: (hi, lo) doubles, hi + lo = 2^(j/64), j = 0..64.
extern const double hyperbolicSpecial[65][2];
// Level 5, HA: row j = (c0, c1, c2, c3), a fitted cubic for f(j ln2/16 + r):
// (c0 + 2 c2) + c1 r + c2 r^2 + c3 r^3. For sinh rows below 32 the cubic is
// c0 + c1 r + c2 r^2 + c3 r^3 ~ sinh(x) - x, and the argument itself is added.
extern const float coshCubic[256][4];
extern const float sinhCubic[256][4];

} // namespace simd
