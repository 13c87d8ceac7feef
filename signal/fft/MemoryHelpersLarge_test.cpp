// Clears of 2 GiB and more: slow, and only where such a block can exist (64-bit).
#include "signal/fft/MemoryHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(MemoryHelpersLargeSlow, ZeroCountsItsBytesBeyondThirtyTwoBits)
{
    if (sizeof(void*) < 8)
        GTEST_SKIP() << "no 2 GiB block in a 32-bit process";
    const std::int32_t floats = (1 << 29) + 3; // 4 * floats wraps to 12 in 32 bits
    const std::size_t bytes = std::size_t{4} * static_cast<std::size_t>(floats);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes + 64));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, bytes + 64);
    ASSERT_EQ(simd::level0::simdZero(reinterpret_cast<float*>(block), floats), 0);
    for (std::size_t i = 0; i < bytes; i += 4096)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    for (std::size_t i = bytes - 64; i < bytes; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    for (std::size_t i = bytes; i < bytes + 64; ++i)
        ASSERT_EQ(block[i], 0x5A) << "byte " << i;
    std::free(block);
}

} // namespace
