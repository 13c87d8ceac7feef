#pragma once
// Builders of the tables a spec holds. Each writes only from its out argument up to the pointer
// it returns (the large builders also set header fields), and all values are entries of one sine
// table, copied or negated (0 - x, so a stored zero is +0.0), apart from the sine table itself and
// the forward real twiddles. They check nothing: the spec initialisation has validated the order
// and reserved room for every table.
//
// The sine table is always passed as (table, p): S[k] = sin(2 pi k / 2^p), k = 0..2^p/4.

#include "signal/fft/FftLayout.h"
#include "signal/fft/FftReal.h"

#include <cstdint>

namespace simd {

// First 32-byte boundary at or after p.
template <typename T> T* fftAlign32(T* p)
{
    return reinterpret_cast<T*>((reinterpret_cast<std::uintptr_t>(p) + 31) & ~std::uintptr_t{31});
}

// The constant sine table of period 1024 (257 floats), used by every order up to 10.
const float* fftSineTable1024();
inline constexpr std::int32_t kSineTable1024Log2 = 10;

// Sine table of period N = 2^order (order above 10) at out: N/4 + 1 floats. Returns the next
// boundary after its last entry.
float* fftBuildSineTable(std::int32_t order, float* out);

// Real twiddle tables of the post-processing (forward) and pre-processing (inverse), orders from 5,
// in the layout's arrangement. Return the next boundary after the last entry.
float* fftBuildForwardRealTwiddles(const FftLayout& layout, std::int32_t order, const float* sine,
                                   std::int32_t p, float* out);
float* fftBuildInverseRealTwiddles(const FftLayout& layout, std::int32_t order, const float* sine,
                                   std::int32_t p, float* out);
// Bytes one real twiddle table of order takes, rounded up to 32.
std::int32_t fftRealTwiddleBytes(const FftLayout& layout, std::int32_t order);

// Plain permutation table of complex order m: 2^(m-2) entries 2 * rev_(m-2)(i) and a closing 0.
// Returns the next boundary after the closing 0; out itself for m below 2.
std::int32_t* fftBuildBitReverseTable(std::int32_t m, std::int32_t* out);

// Tiled permutation table: the tile map of 2^(e - 2 tileBits) point offsets followed directly by
// the pair list of one tile. Returns the next boundary after the pair list.
std::int32_t* fftBuildTileMap(std::int32_t e, std::int32_t tileBits, std::int32_t* out);
// Pair list of a tile of 2^m points (m >= 2): 2^(m-2) + 1 entries. Out itself for m below 2.
std::int32_t* fftBuildPairList(std::int32_t m, std::int32_t* out);

// Complex twiddles of the medium pass plan of complex order m (m above 3) at out (32-byte aligned):
// one section per pass after the first, 2^(m+1) - 8 floats in all. Returns out + 2^(m+1) floats
// (the table is given 8 * 2^m bytes); out itself for m of 3 or less.
float* fftBuildComplexTwiddles(const FftLayout& layout, std::int32_t m, const float* sine, std::int32_t p,
                               float* out);

// Permutation, innermost complex twiddles and column twiddles of the large complex order m; sets
// spec->complexTwiddles, columnTwiddles and workBytes. out is the permutation table's place (the
// end of the header). Returns where the next table of the spec starts.
void* fftBuildLargeTables(const FftLayout& layout, FftRealSpec* spec, std::int32_t m, const float* sine,
                          std::int32_t p, std::int32_t* out);
// Column twiddles of the split of order k and of every deeper split (deeper ones first) at out.
// Returns the end of this split's 2^(k+2) reserved bytes.
float* fftBuildColumnTwiddles(const FftLayout& layout, FftRealSpec* spec, std::int32_t k, const float* sine,
                              std::int32_t p, std::int32_t depth, float* out);

// Radices of the column passes of a split resolving s bits: 4,4 / 4,4,4 / 8,8,4.
std::int32_t fftColumnPassRadix(std::int32_t bitsLeft);

} // namespace simd
