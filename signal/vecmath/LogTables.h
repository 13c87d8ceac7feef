#pragma once
// Constant tables of the logarithm kernels (LogTables.cpp, written by
// signal/tools/gen_log_tables.py). Shared read-only data of every level.

namespace simd {

// Levels 0 to 4, LA: row k = (hi, lo, 1/(1 + k/64), 0), hi + lo = log(1 + k/64) with hi a
// multiple of 2^-16, so that e * ln2_hi + hi is exact.
extern const float lnTable[65][4];
extern const float log10Table[65][4];
// Levels 0 to 4, HA ln: row k = (A, B, C, 0), C ~ 1/(1 + k/64) in steps of 2^-8,
// A + B = -ln C with A a multiple of 2^-14.
extern const float lnPreciseTable[65][4];
// Levels 0 to 4, HA log10: row k = (T0, T0, T2, T3), T0 ~ (111/256)/(1 + k/128) to 8 bits,
// T2 + T3 = -log10 c_k with c_k = T0/(111/256) (twice that from k = 64 on).
extern const float log10PreciseTable[129][4];
// Level 5 special routine (positive denormals), doubles (R, H, L): R a short multiplier near
// 1/(1 + k/64) (ln) or 0.43359375/(1 + k/64) (log10); H + L = -ln R, or log10(0.43359375/R).
extern const double lnSpecialTable[65][3];
extern const double log10SpecialTable[65][3];
// Level 5, HA log10: row c - 111 = (P_hi, P_lo), P_hi + P_lo = log10(0.43359375/c) - 118 log10 2.
extern const float log10PreciseAvxTable[112][2];

} // namespace simd
