#pragma once
// Piecewise polynomial tables of the hyperbolic tangent (TanhTables.cpp, written by
// signal/tools/generate_tables.py). Each row is a polynomial in |x|, lowest coefficient first.

namespace simd {

extern const double tanhCubic[134][4];  // 0 to 1/32, sixteen pieces per binade to 8, 8 to 10
extern const double tanhLinear[134][2]; // the same intervals
extern const double tanhDegree6[27][8]; // 0 to 1/8, four pieces per binade to 8, 8 to 10

} // namespace simd
