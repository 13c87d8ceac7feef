/*
 * Builds the layout records at compile time and answers lookups on them. fftLayout picks the
 * record for a level, and the other functions take that record as an argument, so the order range,
 * radix and lane count of a transform agree only if its callers pass the same one. The records are
 * constant, so references to them stay valid.
 */
#include "signal/fft/FftLayout.h"

namespace simd {

namespace {

struct SplitRun
{
    std::int32_t firstM, lastM, splitBits, tileBits;
};

// Fills the split tables from runs of complex orders that share s and t.
template <std::size_t runCount>
constexpr FftLayout withSplits(FftLayout layout, const SplitRun (&runs)[runCount])
{
    // Runs include both ends; orders outside them keep the zeros of the empty initializers.
    for (const SplitRun& run : runs) {
        for (std::int32_t m = run.firstM; m <= run.lastM; ++m) {
            layout.splitBits[m] = run.splitBits;
            layout.columnTileBits[m] = run.tileBits;
        }
    }
    return layout;
}

// Runs start at the record's lastMediumOrder because real order r has complex order r - 1: at
// level 0, the first large real order 18 gives m = 17.
constexpr SplitRun kSplits01[] = {{17, 17, 4, 9}, {18, 20, 4, 10}, {21, 21, 6, 13}, {22, 28, 8, 15}};
constexpr SplitRun kSplits24[] = {{18, 19, 4, 10}, {20, 28, 8, 14}};
constexpr SplitRun kSplits3[] = {{16, 18, 4, 10}, {19, 20, 6, 14}, {21, 28, 8, 14}};
constexpr SplitRun kSplits5[] = {{19, 22, 4, 10}, {23, 28, 8, 14}};

// Entry order matters to fftLayout's indexing. The work floor is two square tiles of 8-byte
// points: 2 * 64 * 64 * 8 = 65536.
constexpr FftLayout kLayouts[] = {
    withSplits({0, 6, 17, 19, 20, 6, 4128, 65536, fftRealArrangement(0), PassPlan::levels01, 4, {}, {}},
               kSplits01),
    withSplits({2, 6, 18, 19, 19, 6, 4128, 65536, fftRealArrangement(2), PassPlan::levels234, 4, {}, {}},
               kSplits24),
    withSplits({3, 6, 16, 18, 17, 5, 1056, 16384, fftRealArrangement(3), PassPlan::levels234, 4, {}, {}},
               kSplits3),
    withSplits({4, 6, 18, 21, 19, 6, 4128, 65536, fftRealArrangement(4), PassPlan::levels234, 4, {}, {}},
               kSplits24),
    withSplits({5, 7, 19, 19, 19, 6, 4128, 65536, fftRealArrangement(5), PassPlan::level5, 8, {}, {}},
               kSplits5),
};

} // namespace

const FftLayout& fftLayout(std::int32_t level)
{
    return level <= 1 ? kLayouts[0] : kLayouts[level - 1];
}

FftOrderRange fftOrderRange(const FftLayout& layout, std::int32_t order)
{
    // Limits are tested in ascending order, so the first match wins: at level 0, 6 is
    // realTablesOnly, 17 medium, 18 large.
    if (order <= kLastHeaderOnlyOrder)
        return FftOrderRange::headerOnly;
    if (order <= layout.lastRealOnlyOrder)
        return FftOrderRange::realTablesOnly;
    if (order <= layout.lastMediumOrder)
        return FftOrderRange::medium;
    return FftOrderRange::large;
}

std::int32_t fftPassRadix(const FftLayout& layout, std::int32_t m, std::int32_t off)
{
    // Bits still to do. Under levels234, m = 7 with off = 2 leaves 5, so radix 4; then 3, so radix
    // 8 finishes.
    const std::int32_t rem = m - off;
    bool radix8 = false;
    switch (layout.plan) {
    case PassPlan::levels01:
        radix8 = rem == 3 || (off == 2 && (m == 7 || m == 10 || m == 11 || m == 13 || m == 14)) ||
                 (off > 2 && rem > 4);
        break;
    case PassPlan::levels234:
        radix8 = rem % 3 == 0;
        break;
    case PassPlan::level5:
        radix8 = rem == 3 || (off == 4 && m % 2 == 1) || (off > 2 && rem > 4 && m <= 11);
        break;
    }
    return radix8 ? 8 : 4;
}

std::int32_t fftPassLanes(const FftLayout& layout, std::int32_t off)
{
    return layout.plan == PassPlan::level5 && off > 2 ? 8 : 4;
}

} // namespace simd
