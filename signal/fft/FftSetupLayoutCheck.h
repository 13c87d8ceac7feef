/*
 * Asks the size query for byte counts, initialises a spec in buffers of exactly those sizes, and
 * then follows its pointers from the header to the last table. Guard bytes reveal writes outside
 * the blocks, while the pointer checks reveal gaps or a changed order inside them. The checks
 * restate the layout's arithmetic, so they have to change along with it.
 */
#pragma once
// Lays out a spec of one order with one level's layout inside guarded blocks and checks that the
// tables stay inside the counted bytes, in the documented order, without overlap.

#include "signal/fft/FftSetup.h"
#include "signal/fft/FftTables.h"
#include "signal/fft/FftTestSupport.h"
#include "signal/fft/MemoryHelpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>

namespace simd::testing {

inline bool aligned32(const void* p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 31) == 0;
}

// offset: where the spec block starts relative to a 64-byte boundary.
inline void checkSpecLayout(int level, std::int32_t order, std::size_t offset)
{
    SCOPED_TRACE(::testing::Message()
                 << "level " << level << ", order " << order << ", block offset " << offset);
    const FftLayout& layout = fftLayout(level);
    std::int32_t specBytes = 0, scratchBytes = 0, workBufferBytes = 0;
    // A fatal assertion leaves only this function, so a caller looping over orders has to test
    // HasFatalFailure itself to stop.
    ASSERT_EQ(fftRealSpecSize(layout, order, fftScaling::inverseByN, 1, &specBytes, &scratchBytes,
                              &workBufferBytes),
              0);
    GuardedBuffer block(static_cast<std::size_t>(specBytes), offset);
    std::optional<GuardedBuffer> scratch;
    // The offset of 7 makes the initialisation round the scratch start up, which uses the slack in
    // scratchBytes. When the query reports 0, null is passed instead, so the test also fails if
    // the initialisation wants scratch after all.
    if (scratchBytes > 0)
        scratch.emplace(static_cast<std::size_t>(scratchBytes), 7);
    FftRealSpec* spec = nullptr;
    ASSERT_EQ(fftRealSpecInit(layout, &level0::simdZeroBytes, &spec, order, fftScaling::inverseByN, 1,
                              block.data(), scratch ? scratch->data() : nullptr),
              0);
    EXPECT_TRUE(block.guardsIntact()) << "a table was written outside the spec's bytes";
    if (scratch) {
        EXPECT_TRUE(scratch->guardsIntact()) << "the sine table overran the scratch block";
    }
    ASSERT_EQ(reinterpret_cast<std::uint8_t*>(spec), fftAlign32(block.data()));
    EXPECT_EQ(spec->identifier, fftSpecIdentifier);
    EXPECT_EQ(spec->level, layout.level);
    EXPECT_EQ(spec->order, order);
    EXPECT_EQ(spec->ownsMemory, 0);
    // The header keeps the bare size and the query the size with slack: 4096 here goes with 4128
    // there, and 0 stays 0.
    EXPECT_EQ(spec->workBytes > 0 ? spec->workBytes + 32 : 0, workBufferBytes);

    const auto* blockEnd = block.data() + specBytes;
    const auto* headerEnd = reinterpret_cast<const std::uint8_t*>(spec + 1);
    const std::int32_t realBytes = order >= 5 ? fftRealTwiddleBytes(layout, order) : 0;
    switch (fftOrderRange(layout, order)) {
    case FftOrderRange::headerOnly:
        EXPECT_EQ(spec->forwardRealTwiddles, nullptr);
        EXPECT_EQ(spec->inverseRealTwiddles, nullptr);
        EXPECT_EQ(spec->permutation, nullptr);
        EXPECT_EQ(spec->workBytes, 0);
        // Without real tables the checks after the switch have nothing to measure, so this range
        // ends here.
        return;
    case FftOrderRange::realTablesOnly:
        EXPECT_EQ(spec->permutation, nullptr);
        EXPECT_EQ(spec->complexTwiddles, nullptr);
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(spec->forwardRealTwiddles), fftAlign32(headerEnd));
        break;
    case FftOrderRange::medium:
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(spec->permutation), headerEnd);
        // Only a lower bound, because the twiddles start at the next boundary after the
        // permutation. Order 10 has 512/4 + 1 = 129 entries, so they lie at least 516 bytes past
        // the header.
        EXPECT_GE(reinterpret_cast<const std::uint8_t*>(spec->complexTwiddles),
                  headerEnd + 4 * ((std::size_t{1} << (order - 1)) / 4 + 1));
        EXPECT_EQ(spec->forwardRealTwiddles, spec->complexTwiddles + (std::size_t{2} << (order - 1)));
        EXPECT_EQ(spec->columnTwiddles[0], nullptr);
        break;
    case FftOrderRange::large: {
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(spec->permutation), headerEnd);
        ASSERT_NE(spec->columnTwiddles[0], nullptr);
        // Innermost complex twiddles, then the column tables from the deepest split up.
        int depth = spec->columnTwiddles[1] ? 1 : 0;
        // At most two splits are expected, so the third slot has to stay null as the cleared
        // header left it.
        EXPECT_EQ(spec->columnTwiddles[2], nullptr);
        const float* expected = spec->columnTwiddles[depth];
        EXPECT_LT(spec->complexTwiddles, expected);
        std::int32_t k = order - 1;
        // Order of the split at each depth: the first works on all order - 1 bits, the next on
        // what remains after the first one's splitBits.
        std::int32_t splitOrders[3] = {k, 0, 0};
        for (int d = 1; d <= depth; ++d)
            splitOrders[d] = splitOrders[d - 1] - layout.splitBits[splitOrders[d - 1]];
        for (int d = depth; d >= 0; --d) {
            EXPECT_EQ(spec->columnTwiddles[d], expected) << "depth " << d;
            EXPECT_TRUE(aligned32(spec->columnTwiddles[d]));
            // A split of order k takes 2^k floats, the 2^(k+2) bytes that the size query counts.
            // Each table therefore has to begin exactly where the deeper one ends, and after depth
            // 0 this is where the real twiddles start.
            expected = spec->columnTwiddles[d] + (std::size_t{1} << splitOrders[d]);
        }
        EXPECT_EQ(spec->forwardRealTwiddles, expected);
        break;
    }
    }
    EXPECT_TRUE(aligned32(spec->forwardRealTwiddles));
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(spec->inverseRealTwiddles),
              reinterpret_cast<const std::uint8_t*>(spec->forwardRealTwiddles) + realBytes);
    // The inverse table is the last one, so its end bounds the whole spec; slack may remain behind
    // it.
    EXPECT_LE(reinterpret_cast<const std::uint8_t*>(spec->inverseRealTwiddles) + realBytes, blockEnd);
    // Null for orders that have real tables only.
    if (spec->complexTwiddles) {
        EXPECT_TRUE(aligned32(spec->complexTwiddles));
    }
}

} // namespace simd::testing
