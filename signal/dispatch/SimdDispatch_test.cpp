/*
 * Checks level selection, the feature mask, raw CPUID requests, cache detection and aligned
 * allocation. Most tests fill a FakeCpu with leaf values, install it and compare the results with
 * hand-worked ones; the last one asks the probe in force outside the fixture. Because the library
 * keeps its mask and cache answers, a test that changes the fake processor midway installs it
 * again before asking. Tests that alter simdLevel or simdAllocator put the old value back, as both
 * are global.
 */
#include "signal/dispatch/SimdDispatch.h"

#include "signal/dispatch/FakeCpu.h"
#include "signal/dispatch/LevelDispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>

namespace {

using namespace simd::testing;

// Gives each test its own fake processor. TearDown withdraws it while the member still exists,
// then restores the level that was in force before the test.
class SimdDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLevel = simdLevel;
        useFakeCpu(&cpu);
    }
    void TearDown() override
    {
        useFakeCpu(nullptr);
        simdLevel = savedLevel;
    }
    // The default eax1 encodes family 6, which keeps the family-11 query out of tests that don't
    // ask for it.
    void processor(const std::uint32_t (&vendor)[3], std::uint32_t maxLeaf, std::uint32_t ecx,
                   std::uint32_t edx = edxBaseline, std::uint32_t eax1 = 0x000906EA)
    {
        setProcessor(cpu, vendor, maxLeaf, ecx, edx, eax1);
    }
    FakeCpu cpu;
    std::int32_t savedLevel = 0;
};

TEST_F(SimdDispatchTest, LevelAndStatusFollowFeaturesAndVendor)
{
    struct Case
    {
        const char* name;
        bool isIntel;
        std::uint32_t ecx;
        std::uint64_t xcr0;
        std::int32_t level;
        std::int32_t status;
    };
    // An xcr0 of 6 has both the XMM and YMM bits, 2 only the XMM bit. The last row shows that
    // status 20 takes precedence over 36.
    const Case cases[] = {
        {"avx with saved state", true, ecxSse3 | ecxSsse3 | ecxSse41 | ecxOsxsave | ecxAvx, 6, 5, 0},
        {"other vendor avx", false, ecxSse3 | ecxSsse3 | ecxSse41 | ecxOsxsave | ecxAvx, 6, 5, 20},
        {"avx, os keeps no ymm", true, ecxSse3 | ecxSsse3 | ecxSse41 | ecxOsxsave | ecxAvx, 2, 4, 0},
        {"avx without osxsave", true, ecxSse3 | ecxSsse3 | ecxSse41 | ecxAvx, 6, 4, 0},
        {"sse4.1", true, ecxSse3 | ecxSsse3 | ecxSse41, 0, 4, 0},
        {"ssse3 and movbe", true, ecxSse3 | ecxSsse3 | ecxMovbe, 0, 3, 0},
        {"ssse3", true, ecxSse3 | ecxSsse3, 0, 2, 0},
        {"movbe without ssse3", true, ecxSse3 | ecxMovbe, 0, 1, 0},
        {"sse3", true, ecxSse3, 0, 1, 0},
        {"sse2 only", true, 0, 0, 0, 36},
        {"other vendor sse2 only", false, 0, 0, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu = {};
        processor(c.isIntel ? intel : amd, 0xD, c.ecx);
        cpu.xcr0 = c.xcr0;
        // Without a fresh install the mask kept from the previous case would be used again.
        useFakeCpu(&cpu);
        // simdInit never chooses -1, so a level that was not stored would show up.
        simdLevel = -1;
        EXPECT_EQ(simdInit(), c.status);
        EXPECT_EQ(simdLevel, c.level);
        EXPECT_EQ(simdInit(), c.status); // a second call derives the same level
        EXPECT_EQ(simdLevel, c.level);
    }
}

TEST_F(SimdDispatchTest, FeatureMaskBits)
{
    processor(intel, 0xD,
              ecxSse3 | (1u << 1) | ecxSsse3 | ecxSse41 | (1u << 20) | ecxMovbe | (1u << 25) | ecxOsxsave |
                  ecxAvx | (1u << 29) | (1u << 30));
    cpu.xcr0 = 7;
    std::uint64_t mask = 0;
    ASSERT_EQ(simdCpuFeatures(&mask, nullptr), 0);
    // Bits 0 to 14 without bit 12: 0x7FFF - 0x1000 = 0x6FFF.
    EXPECT_EQ(mask, 0x6FFFu); // everything but the family-11 extension
    EXPECT_TRUE(simd::levelSupported(mask, simd::levelAvx));

    // Family 11 asks leaf 0x20000001 for its vector extension.
    cpu = {};
    processor(intel, 0xD, 0, edxBaseline, 0x00000B00);
    // The 2 in the EDX place sets bit 1, the one computeFeatureMask looks at.
    cpu.leaves[{0x20000001, 0}] = {0, 0, 0, 2};
    useFakeCpu(&cpu);
    ASSERT_EQ(simdCpuFeatures(&mask, nullptr), 0);
    EXPECT_EQ(mask,
              simd::feature::mmx | simd::feature::sse | simd::feature::sse2 | simd::feature::family11Vector);
}

TEST_F(SimdDispatchTest, FeatureMaskIsComputedOnce)
{
    processor(intel, 0xD, ecxSse3);
    std::uint64_t first = 0, second = 0;
    simdCpuFeatures(&first, nullptr);
    // Counted after the first request, so any further CPUID query by the second one changes the
    // number.
    const int calls = cpu.cpuidCalls;
    cpu.leaves[{1, 0}].ecx = ecxSse3 | ecxSsse3; // a changed answer is not seen any more
    simdCpuFeatures(&second, nullptr);
    EXPECT_EQ(cpu.cpuidCalls, calls);
    EXPECT_EQ(first, second);
}

TEST_F(SimdDispatchTest, RawRequests)
{
    processor(intel, 0xD, ecxSse3);
    cpu.leaves[{4, 1}] = {0x41, 0x42, 0x43, 0x44};
    const CpuidRegisters leaf1 = cpu.leaves[{1, 0}];

    // EAX 4 and ECX 1 select the leaf and subleaf; the 0x99 words are filler that the answer must
    // overwrite.
    CpuidRegisters record = {4, 0x99, 1, 0x99};
    std::uint64_t word = simd::requestGetInfo;
    EXPECT_EQ(simdCpuFeatures(&word, &record), 0);
    EXPECT_EQ(record.eax, 0x41u);
    EXPECT_EQ(record.edx, 0x44u);
    // The request word has been replaced by the mask, so a caller must set it again before each
    // raw request.
    EXPECT_EQ(word, simd::feature::mmx | simd::feature::sse | simd::feature::sse2 | simd::feature::sse3);

    record = {4, 0, 1, 0};
    word = simd::requestGetInfo + 1; // any other word: leaf 1
    EXPECT_EQ(simdCpuFeatures(&word, &record), 0);
    EXPECT_EQ(record.ecx, leaf1.ecx);
    EXPECT_EQ(record.eax, leaf1.eax);

    record = {7, 7, 7, 7};
    EXPECT_EQ(simdCpuFeatures(nullptr, &record), simd::status::nullPointer);
    EXPECT_EQ(record.eax, 7u); // untouched
}

TEST_F(SimdDispatchTest, LargestCache)
{
    struct Case
    {
        const char* name;
        bool isIntel;
        std::uint32_t maxLeaf;
        CpuidRegisters leaf2;
        std::int32_t status;
        std::int32_t size;
    };
    // A highest leaf of 3 forces the descriptor path, since 4 or more would use leaf 4. In the
    // third row EAX supplies 0x43 above its count byte and EBX supplies 0x2C and 0x49.
    const Case cases[] = {
        {"other vendor", false, 0xD, {}, 36, 0},
        {"leaf 2 missing", true, 1, {}, 36, 0},
        // Descriptors 0x2C (L1, not listed), 0x43 (512 KiB), 0x49 (4 MiB): the largest wins.
        {"descriptors", true, 3, {0x00430001, 0x0000492C, 0, 0}, 0, 4 * 1024 * 1024},
        {"count byte is not a descriptor", true, 3, {0x00000049, 0x0000003A, 0, 0}, 37, 0},
        {"count byte ignored", true, 3, {0x00000001, 0x0000003A, 0, 0}, 0, 192 * 1024},
        {"bit 31 hides a register", true, 3, {0x00000001, 0x8000003A, 0, 0}, 37, 0},
        {"no known descriptor", true, 3, {0x00000001, 0x00FFFF01, 0, 0}, 37, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu = {};
        processor(c.isIntel ? intel : amd, c.maxLeaf, ecxSse3);
        cpu.leaves[{2, 0}] = c.leaf2;
        useFakeCpu(&cpu);
        std::int32_t size = -1;
        EXPECT_EQ(simdMaxCacheSize(&size), c.status);
        EXPECT_EQ(size, c.size);
        // The answer is kept, whatever it was.
        cpu.leaves[{0, 0}].eax = 0xD;
        // Leaf 0 now reports 0xD, so a new computation for the Intel rows would walk leaf 4
        // instead; an unchanged answer shows that it was kept.
        size = -1;
        EXPECT_EQ(simdMaxCacheSize(&size), c.status);
        EXPECT_EQ(size, c.size);
    }
    EXPECT_EQ(simdMaxCacheSize(nullptr), simd::status::nullPointer);
}

TEST_F(SimdDispatchTest, LargestCacheFromDeterministicParameters)
{
    processor(intel, 0xD, ecxSse3);
    // Packs a cache description the way leaf 4 does, each count minus one. For (1, 64, 1, 8, 64)
    // the walk multiplies back 64 * 1 * 8 * 64 = 32768 bytes.
    auto level = [](std::uint32_t type, std::uint32_t line, std::uint32_t parts, std::uint32_t ways,
                    std::uint32_t sets) {
        return CpuidRegisters{type, (line - 1) | ((parts - 1) << 12) | ((ways - 1) << 22), sets - 1, 0};
    };
    cpu.leaves[{4, 0}] = level(1, 64, 1, 8, 64);     // 32 KiB data
    cpu.leaves[{4, 1}] = level(2, 64, 1, 8, 8192);   // 4 MiB instruction: skipped
    cpu.leaves[{4, 2}] = level(3, 64, 1, 16, 1024);  // 1 MiB unified
    cpu.leaves[{4, 3}] = {};                         // end of the walk
    // At 64 MiB this would win if the walk went on past the type 0 entry.
    cpu.leaves[{4, 4}] = level(3, 64, 1, 16, 65536); // never reached
    std::int32_t size = 0;
    EXPECT_EQ(simdMaxCacheSize(&size), 0);
    EXPECT_EQ(size, 1024 * 1024);

    cpu = {};
    processor(intel, 0xD, ecxSse3);
    // Skipping it leaves the largest size at 0, which is reported as status 37.
    cpu.leaves[{4, 0}] = level(2, 64, 1, 8, 64); // only an instruction cache
    useFakeCpu(&cpu);
    EXPECT_EQ(simdMaxCacheSize(&size), 37);
    EXPECT_EQ(size, 0);
}

TEST(SimdAlignedAlloc, AlignmentAndRefusals)
{
    EXPECT_EQ(simdAlignedAlloc(0), nullptr);
    EXPECT_EQ(simdAlignedAlloc(-5), nullptr);
    simdAlignedFree(nullptr);
    // The sizes lie on both sides of the 32-byte alignment step, plus two larger ones.
    for (std::int32_t size : {1, 3, 31, 32, 33, 4096, 100000}) {
        auto* block = static_cast<unsigned char*>(simdAlignedAlloc(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
        for (std::int32_t i = 0; i < size; ++i)
            block[i] = static_cast<unsigned char>(i); // usable
        simdAlignedFree(block);
    }
}

TEST(SimdAlignedAlloc, ExhaustionGivesNull)
{
    const SimdAllocator saved = simdAllocator;
    // A lambda without captures converts to the plain function pointer the allocator holds. The
    // check after it is an EXPECT, so a failure still reaches the line that restores the
    // allocator.
    simdAllocator.allocate = [](std::size_t) -> void* { return nullptr; };
    EXPECT_EQ(simdAlignedAlloc(64), nullptr);
    simdAllocator = saved;
}

// The outcome depends on the machine, so only relations are checked: a permitted status, a level
// that the mask supports, and a cache size above 0 exactly when the cache status is 0.
TEST(SimdInit, RealProcessor)
{
    const std::int32_t saved = simdLevel;
    const std::int32_t status = simdInit();
    EXPECT_TRUE(status == 0 || status == 20 || status == 36) << status;
    std::uint64_t mask = 0;
    simdCpuFeatures(&mask, nullptr);
    EXPECT_TRUE(simd::levelSupported(mask, simdLevel));
    EXPECT_NE(mask & simd::feature::sse2, 0u);
    std::int32_t size = -1;
    const std::int32_t cacheStatus = simdMaxCacheSize(&size);
    EXPECT_TRUE((cacheStatus == 0 && size > 0) || (cacheStatus != 0 && size == 0));
    simdLevel = saved;
}

} // namespace
