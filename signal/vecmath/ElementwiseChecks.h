#pragma once
// Checks shared by the tests of the element-wise kinds whose result depends on each element
// alone (logarithms, arctangent, hyperbolic cosine and sine).

#include "signal/vecmath/Operation.h"
#include "signal/vecmath/VecMathTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace simd::test {

// Every length from 1 to 20 at every offset of a longer array (special elements among
// ordinary ones) gives the bits of the one long call, and the status of the last special
// element of its own range: the grouping into blocks and tails never changes a result.
inline void expectGroupingNeverChangesResults(FloatOp* op, const std::vector<float>& src)
{
    const auto n = std::int32_t(src.size());
    std::vector<float> whole(src.size());
    op(src.data(), whole.data(), n);
    std::vector<std::int32_t> code(src.size());
    for (std::int32_t i = 0; i < n; ++i) {
        float y;
        code[i] = op(&src[i], &y, 1);
    }
    for (std::int32_t len = 1; len <= 20; ++len) {
        for (std::int32_t offset = 0; offset + len <= n; ++offset) {
            std::vector<float> part(len, -7.0f);
            std::int32_t expected = 0;
            for (std::int32_t i = offset; i < offset + len; ++i)
                if (code[i] != 0)
                    expected = code[i];
            ASSERT_EQ(op(src.data() + offset, part.data(), len), expected)
                << "len " << len << " offset " << offset;
            for (std::int32_t i = 0; i < len; ++i)
                ASSERT_EQ(bitsOf(part[i]), bitsOf(whole[offset + i]))
                    << "len " << len << " offset " << offset << " element " << i << " argument "
                    << src[offset + i];
        }
    }
}

// Levels 1 to 4 give level 0's bits and status for about 65 000 patterns across the whole
// range, special ones included.
inline void expectLevelAgreesWithLevelZero(const Function& function, int level)
{
    SCOPED_TRACE(function.name);
    std::vector<float> src;
    for (std::uint64_t b = 11; b < (1ull << 32); b += 65521)
        src.push_back(floatOf(std::uint32_t(b)));
    const auto n = std::int32_t(src.size());
    std::vector<float> expected(n), result(n);
    const std::int32_t status = function.levels[0](src.data(), expected.data(), n);
    EXPECT_EQ(function.levels[level](src.data(), result.data(), n), status);
    for (std::int32_t i = 0; i < n; ++i)
        ASSERT_EQ(bitsOf(result[i]), bitsOf(expected[i])) << src[i];
}

// About a million patterns from first to end, judged against the grade's bound.
inline void expectSampledSweepWithinBound(const Function& function, int level, std::uint64_t first,
                                          std::uint64_t end)
{
    const std::uint64_t stride = (end - first) / 1000000 + 1;
    const auto result = sweepPatterns(function.sweep(level), first, end, stride);
    SCOPED_TRACE(std::string(function.name) + ": " + result.describe());
    EXPECT_GT(result.checked, 100000u);
    EXPECT_LE(result.worstScore, 1.0);
}

} // namespace simd::test
