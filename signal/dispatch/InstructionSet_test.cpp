/*
 * Runs the classification against invented processors and checks the level, the flags and the
 * control register it leaves behind. The fixture installs a fake processor and puts the dispatch
 * level and float mode back afterwards. Each scenario fills the fake's leaves, installs it again
 * to drop the kept answers, and only then detects. The name table and the float mode itself are
 * tested without a fake.
 */
#include "signal/dispatch/InstructionSet.h"

#include "signal/dispatch/FakeCpu.h"
#include "signal/dispatch/FloatMode.h"
#include "signal/dispatch/SimdDispatch.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace simd::testing;

constexpr std::uint32_t modeMask = ~0x3Fu; // the exception flags are not part of the mode
// All six exceptions masked, rounding to nearest, flush-to-zero and denormals-are-zero off, so it
// differs from engineFloatMode and a load shows.
constexpr std::uint32_t defaultMode = 0x1F80;

class InstructionSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Detection also initialises the vector library, which sets this global for the fake
        // processor.
        savedLevel = simdLevel;
        savedMode = simd::floatMode();
        simd::setFloatMode(defaultMode);
        useFakeCpu(&cpu);
    }
    void TearDown() override
    {
        // The probe holds a pointer to this fixture's cpu, so it must be removed before the
        // fixture is destroyed.
        useFakeCpu(nullptr);
        simdLevel = savedLevel;
        simd::setFloatMode(savedMode);
    }
    FakeCpu cpu;
    std::int32_t savedLevel = 0;
    std::uint32_t savedMode = 0;
};

TEST_F(InstructionSetTest, ClassifiesByTheFirstRuleThatHolds)
{
    struct Case
    {
        const char* name;
        std::uint32_t ecx;
        std::uint64_t xcr0;
        std::int32_t level;
        bool ssse3, sse41, sse42, avx;
    };
    const std::uint32_t upToSse42 = ecxSse3 | ecxSsse3 | ecxSse41 | ecxSse42;
    // XCR0 bit 1 covers the XMM state and bit 2 the upper YMM halves: 6 has both, while 2 lacks
    // the YMM part and drops the level from 5 to 4.
    const Case cases[] = {
        {"avx with saved state", upToSse42 | ecxOsxsave | ecxAvx, 6, 5, true, true, true, true},
        {"avx, the os saves no ymm", upToSse42 | ecxOsxsave | ecxAvx, 2, 4, true, true, true, false},
        {"sse4.2 without sse4.1", ecxSse3 | ecxSsse3 | ecxSse42, 0, 4, true, false, true, false},
        {"sse4.1", ecxSse3 | ecxSsse3 | ecxSse41, 0, 3, true, true, false, false},
        {"ssse3", ecxSse3 | ecxSsse3, 0, 2, true, false, false, false},
        {"sse3", ecxSse3, 0, 1, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's leaves and XCR0.
        cpu = {};
        setProcessor(cpu, intel, 0xD, c.ecx);
        cpu.xcr0 = c.xcr0;
        useFakeCpu(&cpu);
        // Without this reset, the engine mode left by the previous case would satisfy the last
        // check even if nothing were loaded.
        simd::setFloatMode(defaultMode);
        EXPECT_TRUE(simd::detectInstructionSet());
        EXPECT_EQ(simd::instructionSetLevel, c.level);
        EXPECT_TRUE(simd::cpuHasSse3);
        EXPECT_EQ(simd::cpuHasSsse3, c.ssse3);
        EXPECT_EQ(simd::cpuHasSse41, c.sse41);
        EXPECT_EQ(simd::cpuHasSse42, c.sse42);
        EXPECT_EQ(simd::cpuHasAvx, c.avx);
        EXPECT_EQ(simd::floatMode() & modeMask, simd::engineFloatMode);
    }
}

TEST_F(InstructionSetTest, BelowSse3IsInsufficientAndTouchesNothingElse)
{
    // A first successful detection sets cpuHasSse41, so the failing one below has a value to
    // preserve.
    setProcessor(cpu, intel, 0xD, ecxSse3 | ecxSsse3 | ecxSse41);
    useFakeCpu(&cpu);
    ASSERT_TRUE(simd::detectInstructionSet());
    simd::setFloatMode(defaultMode);

    cpu = {};
    setProcessor(cpu, intel, 0xD, 0); // SSE2, no SSE3
    useFakeCpu(&cpu);
    EXPECT_FALSE(simd::detectInstructionSet());
    EXPECT_EQ(simd::instructionSetLevel, simd::instructionSetInsufficient);
    EXPECT_STREQ(simd::instructionSetName(simd::instructionSetLevel), "Insufficient");
    EXPECT_TRUE(simd::cpuHasSse41) << "the flags keep their earlier values";
    EXPECT_EQ(simd::floatMode() & modeMask, defaultMode);
    EXPECT_EQ(simdLevel, simd::levelSse2) << "the vector library is initialised all the same";
}

TEST(InstructionSetName, EveryLevelValue)
{
    struct Case
    {
        std::int32_t level;
        const char* name;
    };
    const Case cases[] = {{-1, "Insufficient"},
                          {0, "SSE2 (Insufficient)"},
                          {1, "SSE3"},
                          {2, "SSSE3"},
                          {3, "SSE4.1"},
                          {4, "SSE4.2"},
                          {5, "AVX"},
                          {6, "Unknown (Insufficient)"},
                          {-2, "Unknown (Insufficient)"}};
    for (const Case& c : cases)
        EXPECT_STREQ(simd::instructionSetName(c.level), c.name) << c.level;
}

TEST(FloatMode, EngineModeFlushesDenormalsAndRestores)
{
    const std::uint32_t saved = simd::floatMode();
    // Volatile makes the multiplication happen at run time, under the mode then loaded, instead of
    // being folded by the compiler.
    volatile float tiny = 1e-40f; // a denormal
    simd::setFloatMode(simd::engineFloatMode);
    EXPECT_EQ(simd::floatMode() & modeMask, simd::engineFloatMode);
    EXPECT_EQ(tiny * 1.0f, 0.0f) << "denormals are zero";
    // Both factors are normal floats and only the product, about 1e-40, is denormal, so this
    // exercises flush-to-zero and not denormals-are-zero.
    volatile float small = 1e-30f;
    EXPECT_EQ(small * 1e-10f, 0.0f) << "a denormal result flushes to zero";
    simd::setFloatMode(saved);
    EXPECT_NE(tiny * 1.0f, 0.0f);
}

} // namespace
