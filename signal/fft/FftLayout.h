#pragma once
// What a processor level's transforms expect of a spec: order ranges, table arrangements and the
// split tables of the large decomposition. The spec size query, the initialisation and the table
// builders read one of these; a level's create body passes its own, so a spec matches exactly
// the kernels of the level that built it.

#include <cstdint>

namespace simd {

// How the real twiddle tables group the four entries of bins 4g+2, 4g+1, 4g+4, 4g+3.
enum class RealTwiddleArrangement {
    split, // four first values, then four second values (levels 0, 1, 3)
    pairs, // four (first, second) pairs (levels 2, 4, 5)
};

// The arrangement of a level's real twiddles, known when the level's kernels are compiled.
constexpr RealTwiddleArrangement fftRealArrangement(std::int32_t level)
{
    return level == 2 || level == 4 || level == 5 ? RealTwiddleArrangement::pairs
                                                  : RealTwiddleArrangement::split;
}

// Rule that picks the radix of each pass after the first of the medium transform.
enum class PassPlan {
    levels01,
    levels234,
    level5,
};

inline constexpr int kLargestComplexOrder = 28;

struct FftLayout
{
    std::int32_t level;             // recorded in specs: 0 (shared by 0 and 1), 2, 3, 4, 5
    std::int32_t lastRealOnlyOrder; // orders 5..this hold real twiddles only (6; 7 at level 5)
    std::int32_t lastMediumOrder;   // real order of the largest medium transform
    std::int32_t twoLevelRealOrder; // real twiddles in two-level form from this order
    std::int32_t tiledPermutationM; // tiled permutation from this complex order
    std::int32_t tileBits;          // tile side 2^tileBits points
    std::int32_t tiledExtraBytes;   // pair list bytes of one tile, rounded to 32
    std::int32_t tiledWorkFloor;    // work bytes of the two tiles of a tiled permutation
    RealTwiddleArrangement realArrangement;
    PassPlan plan;
    std::int32_t columnLanes;                              // L of the column twiddle blocks (4; 8 at level 5)
    std::int32_t splitBits[kLargestComplexOrder + 1];      // s by complex order; 0 where never read
    std::int32_t columnTileBits[kLargestComplexOrder + 1]; // t by complex order; 0 where never read

    // Largest complex order transformed as one medium row; a large split recurses above it.
    std::int32_t rowBound() const { return lastMediumOrder - 1; }
};

inline constexpr std::int32_t kLastHeaderOnlyOrder = 4;

// Layout of level 0..5 (levels 0 and 1 give the same record). level outside 0..5 is the caller's error.
const FftLayout& fftLayout(std::int32_t level);

enum class FftOrderRange { headerOnly, realTablesOnly, medium, large };
FftOrderRange fftOrderRange(const FftLayout& layout, std::int32_t order);

// Radix (4 or 8) of the medium pass that starts with off bits done, for complex order m.
std::int32_t fftPassRadix(const FftLayout& layout, std::int32_t m, std::int32_t off);

// Lanes per twiddle block of the medium pass of span 2^off (level 5 widens after span 4).
std::int32_t fftPassLanes(const FftLayout& layout, std::int32_t off);

} // namespace simd
