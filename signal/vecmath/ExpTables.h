#pragma once
// Constant tables of the exponential kernels (ExpTables.cpp, written by
// signal/tools/generate_tables.py). Shared read-only data of every level.

#include <cstdint>

namespace simd {

extern const std::uint32_t expFraction[128];  // fraction bits of 2^(j/128)
extern const float expTruncatedPairs[128][2]; // (hi, lo), hi truncated, lo relative
extern const float expRoundedPairs[128][2];   // (hi, lo), hi rounded, lo absolute
extern const float exp512[512];               // 2^(j/512)
extern const double expDoublePairs[64][2];    // (hi, lo), doubles, lo relative

} // namespace simd
