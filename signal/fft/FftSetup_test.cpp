/*
 * Pins down the sizes, table contents, status codes and ownership rules of a real FFT spec from
 * the size query to destroy. The size and layout tests pass a chosen FftLayout or call the level-0
 * bodies, while the life-cycle tests go through the public entries and the per-level dispatch
 * tables and skip levels the machine cannot run. kSizes is the shared reference: rows are indexed
 * by order and columns follow kLayoutLevels. Tests that swap the allocator or simdLevel put the
 * old value back at their end, because the tests share those globals within one process.
 */
#include "signal/fft/FftSetup.h"

#include "signal/fft/FftDispatch.h"
#include "signal/fft/FftSetupLayoutCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Scratch bytes and the work-buffer bytes that simdFftRealBufferSize reports, by order, for the
// layouts of levels 0/1, 2, 3, 4 and 5.
struct SizeRow
{
    std::int32_t order;
    std::int32_t scratch;
    std::int32_t work[5];
};

// The row index equals the order, and later tests rely on that when they read kSizes[order]. Work
// figures are the spec's workBytes plus 32: order 12 gives 4 * 4096 + 32 = 16416, and 131104 is (8
// << 14) + 32. From order 11 on the scratch is 2^order + 64, so order 11 needs 2048 + 64 = 2112.
constexpr SizeRow kSizes[] = {
    {0, 0, {0, 0, 0, 0, 0}},
    {1, 0, {0, 0, 0, 0, 0}},
    {2, 0, {0, 0, 0, 0, 0}},
    {3, 0, {0, 0, 0, 0, 0}},
    {4, 0, {0, 0, 0, 0, 0}},
    {5, 0, {0, 0, 0, 0, 0}},
    {6, 0, {0, 0, 0, 0, 0}},
    {7, 0, {544, 544, 544, 544, 0}},
    {8, 0, {1056, 1056, 1056, 1056, 1056}},
    {9, 0, {2080, 2080, 2080, 2080, 2080}},
    {10, 0, {4128, 4128, 4128, 4128, 4128}},
    {11, 2112, {8224, 8224, 8224, 8224, 8224}},
    {12, 4160, {16416, 16416, 16416, 16416, 16416}},
    {13, 8256, {32800, 32800, 32800, 32800, 32800}},
    {14, 16448, {65568, 65568, 65568, 65568, 65568}},
    {15, 32832, {131104, 131104, 131104, 131104, 131104}},
    {16, 65600, {262176, 262176, 262176, 262176, 262176}},
    {17, 131136, {524320, 524320, 32800, 524320, 524320}},
    {18, 262208, {65568, 1048608, 65568, 1048608, 1048608}},
    {19, 524352, {131104, 131104, 131104, 131104, 2097184}},
    {20, 1048640, {262176, 262176, 131104, 262176, 262176}},
    {21, 2097216, {524320, 131104, 131104, 131104, 524320}},
    {22, 4194368, {262176, 131104, 131104, 131104, 1048608}},
    {23, 8388672, {262176, 131104, 131104, 131104, 2097184}},
    {24, 16777280, {262176, 262176, 262176, 262176, 262176}},
    {25, 33554496, {524320, 524320, 131104, 524320, 524320}},
    {26, 67108928, {262176, 1048608, 131104, 1048608, 1048608}},
    {27, 134217792, {262176, 131104, 131104, 131104, 2097184}},
    {28, 268435520, {262176, 262176, 131104, 262176, 262176}},
    {29, 536870976, {524320, 131104, 131104, 131104, 524320}},
};
// Column i of SizeRow::work belongs to level kLayoutLevels[i]. Level 1 has no entry because it
// shares the level-0 layout.
constexpr int kLayoutLevels[5] = {0, 2, 3, 4, 5};

TEST(FftSpecSize, ScratchAndWorkBytesOfEveryOrderAndLevel)
{
    for (const SizeRow& row : kSizes) {
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(::testing::Message() << "order " << row.order << ", level " << kLayoutLevels[i]);
            // Starting at -1 shows that the call really stores the zeros expected for small
            // orders.
            std::int32_t spec = -1, scratch = -1, work = -1;
            ASSERT_EQ(simd::fftRealSpecSize(simd::fftLayout(kLayoutLevels[i]), row.order, 1, 0, &spec,
                                            &scratch, &work),
                      0);
            EXPECT_EQ(scratch, row.scratch);
            EXPECT_EQ(work, row.work[i]);
            EXPECT_GT(spec, 0);
            EXPECT_EQ(spec % 32, 0);
        }
    }
}

// A one-level real table at order 18 takes 2 << 18 = 524288 bytes, while a two-level one at order
// 19 takes 1024 + 8192 = 9216. That saving, made in the forward and the inverse table, outweighs
// the growth of the other tables, so the spec shrinks although the order rises.
TEST(FftSpecSize, TwoLevelRealTablesMakeTheFirstTwoLevelSpecSmaller)
{
    std::int32_t spec18 = 0, spec19 = 0, s = 0, w = 0;
    ASSERT_EQ(simd::level0::fftRealSpecSize(18, 2, 0, &spec18, &s, &w), 0);
    ASSERT_EQ(simd::level0::fftRealSpecSize(19, 2, 0, &spec19, &s, &w), 0);
    EXPECT_LT(spec19, spec18);
}

TEST(FftSpecSize, ChecksOrderThenPointersThenFlagThenOrder)
{
    const simd::FftLayout& layout = simd::fftLayout(0);
    std::int32_t a = 7, b = 7, c = 7;
    EXPECT_EQ(simd::fftRealSpecSize(layout, -1, 3, 0, &a, &b, &c), -15);
    EXPECT_EQ(simd::fftRealSpecSize(layout, 31, 1, 0, &a, &b, &c), -15);
    EXPECT_EQ(simd::fftRealSpecSize(layout, -1, 1, 0, nullptr, &b, &c), -15);
    EXPECT_EQ(simd::fftRealSpecSize(layout, 30, 1, 0, &a, nullptr, &c), -8);
    EXPECT_EQ(simd::fftRealSpecSize(layout, 5, 1, 0, &a, &b, nullptr), -8);
    EXPECT_EQ(simd::fftRealSpecSize(layout, 30, 3, 0, &a, &b, &c), -16);
    EXPECT_EQ(simd::fftRealSpecSize(layout, 12, 0, 0, &a, &b, &c), -16);
    EXPECT_EQ(simd::fftRealSpecSize(layout, 30, 1, 0, &a, &b, &c), -15);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(c, 7);
}

// Every order that fits a quick run, at every level's layout, at an aligned and an unaligned block
// start; orders from 23 are in the slow suite.
TEST(FftSpecLayout, TablesStayInsideTheCountedBytes)
{
    for (int level : kLayoutLevels) {
        for (std::int32_t order = 0; order <= 22; ++order) {
            simd::testing::checkSpecLayout(level, order, 0);
            if (order <= 19)
                simd::testing::checkSpecLayout(level, order, 5);
            // A fatal assertion inside checkSpecLayout returns only from that helper, so the loops
            // have to stop themselves.
            if (HasFatalFailure())
                return;
        }
    }
}

// Guards the 0.0f - x negation in the table builders: a plain sign flip of a zero sine would store
// the bit pattern 0x80000000, which compares equal to 0.0f and so would escape a float comparison.
// That is why the tables are scanned as 32-bit words.
TEST(FftSpecLayout, TablesHoldNoNegativeZero)
{
    for (int level : kLayoutLevels) {
        for (std::int32_t order : {5, 7, 9, 12, 18, 20}) {
            FftRealSpec* spec = nullptr;
            std::int32_t bytes = 0, scratchBytes = 0, work = 0;
            const simd::FftLayout& layout = simd::fftLayout(level);
            ASSERT_EQ(simd::fftRealSpecSize(layout, order, 1, 0, &bytes, &scratchBytes, &work), 0);
            void* block = simdAlignedAlloc(bytes);
            void* scratch = simdAlignedAlloc(scratchBytes);
            ASSERT_EQ(simd::fftRealSpecInit(layout, &simd::level0::simdZeroBytes, &spec, order, 1, 0, block,
                                            scratch),
                      0);
            // The scan runs from just behind the header to the end of the inverse real twiddles,
            // and so counts on that table being the last one. Dividing by 4 turns its byte size
            // into words.
            const auto* begin = reinterpret_cast<const std::uint32_t*>(spec + 1);
            const auto* end = reinterpret_cast<const std::uint32_t*>(spec->inverseRealTwiddles) +
                              simd::fftRealTwiddleBytes(layout, order) / 4;
            for (const auto* p = begin; p < end; ++p)
                ASSERT_NE(*p, 0x80000000u) << "level " << level << ", order " << order;
            simdAlignedFree(scratch);
            simdAlignedFree(block);
        }
    }
}

TEST(FftSpecLayout, HintAndScalingChangeOnlyTheHeader)
{
    // ASSERT_EQ returns without a value, so the lambda must return void and hands its bytes back
    // through out.
    auto build = [](std::int32_t flag, std::int32_t hint, std::vector<std::uint8_t>& out) {
        std::int32_t bytes = 0, scratchBytes = 0, work = 0;
        ASSERT_EQ(simd::level0::fftRealSpecSize(12, flag, hint, &bytes, &scratchBytes, &work), 0);
        // The fixed fill gives bytes that init leaves unwritten the same value in both builds, so
        // gaps between tables cannot make the comparison fail. The extra 32 bytes leave room to
        // align the spec in a vector of arbitrary alignment.
        out.assign(bytes + 32, 0x33);
        std::vector<std::uint8_t> scratch(scratchBytes + 32);
        FftRealSpec* spec = nullptr;
        ASSERT_EQ(simd::level0::fftRealSpecInit(&spec, 12, flag, hint, out.data(), scratch.data()), 0);
        // Make the pointers relative, so the two blocks compare.
        auto* data = reinterpret_cast<std::uint8_t*>(spec);
        // Copying starts behind the header, which holds the pointers, the hint and the scaling
        // fields that may differ. The new vector is filled before the assignment drops the old
        // storage that data points into.
        out = std::vector<std::uint8_t>(data + sizeof(FftRealSpec), data + bytes - 64);
    };
    std::vector<std::uint8_t> a, b;
    build(2, 1, a);
    build(4, -5, b);
    EXPECT_EQ(a, b);
}

// Walks the init checks from first to last: null specOut, order, null block, scaling flag, missing
// scratch. The block is 32-byte aligned, so the header sits at its start and can be inspected
// after a refusal, and the made-up pointer 0x1234 shows that *specOut is written on success only.
TEST(FftSpecInit, RefusesInOrderAndLeavesTheSpecPointerAlone)
{
    alignas(32) std::uint8_t block[4096];
    FftRealSpec* spec = reinterpret_cast<FftRealSpec*>(0x1234);
    const auto zero = &simd::level0::simdZeroBytes;
    const simd::FftLayout& layout = simd::fftLayout(0);
    EXPECT_EQ(simd::fftRealSpecInit(layout, zero, nullptr, 40, 3, 0, nullptr, nullptr), -8);
    EXPECT_EQ(simd::fftRealSpecInit(layout, zero, &spec, 30, 1, 0, block, nullptr), -15);
    EXPECT_EQ(simd::fftRealSpecInit(layout, zero, &spec, 3, 1, 0, nullptr, nullptr), -8);
    // A non-zero fill makes the zero fields checked below proof that init wrote them. The bad flag
    // 5 is found only after the order, hint and ownership fields have been stored, but while the
    // identifier is still 0.
    std::memset(block, 0x77, sizeof block);
    EXPECT_EQ(simd::fftRealSpecInit(layout, zero, &spec, 3, 5, 9, block, nullptr), -16);
    const auto* header = reinterpret_cast<const FftRealSpec*>(block);
    EXPECT_EQ(header->identifier, 0);
    EXPECT_EQ(header->order, 3);
    EXPECT_EQ(header->hint, 9);
    EXPECT_EQ(header->ownsMemory, 0);
    EXPECT_EQ(header->forwardRealTwiddles, nullptr);
    // The 4096-byte block is enough here because the missing scratch is noticed before the first
    // table is built. The identifier is already set by then, so it alone does not show that a spec
    // has its tables.
    EXPECT_EQ(simd::fftRealSpecInit(layout, zero, &spec, 11, 1, 0, block, nullptr), -8)
        << "order 11 needs scratch";
    EXPECT_EQ(header->identifier, simd::fftSpecIdentifier);
    EXPECT_EQ(header->forwardRealTwiddles, nullptr);
    EXPECT_EQ(spec, reinterpret_cast<FftRealSpec*>(0x1234));
}

// --- create, buffer size, destroy through the public entries -----------------------------------

TEST(FftSpecLifeCycle, CreateRecordsTheScalingChoice)
{
    // Flag 1 scales the forward transform by 1/N, 2 the inverse by 1/N, 4 both by 1/sqrt(N), and 8
    // neither, with a stored scale of 0.
    struct Case
    {
        std::int32_t flag;
        int forward, inverse;
    };
    for (const Case c : {Case{1, 1, 0}, Case{2, 0, 1}, Case{4, 1, 1}, Case{8, 0, 0}}) {
        for (std::int32_t order : {0, 1, 4, 5, 6, 7, 13, 17, 18}) {
            SCOPED_TRACE(::testing::Message() << "flag " << c.flag << ", order " << order);
            FftRealSpec* spec = nullptr;
            ASSERT_EQ(simdFftRealCreate(&spec, order, c.flag, -5), 0);
            EXPECT_EQ(spec->identifier, 6);
            EXPECT_EQ(spec->forwardScaled, c.forward);
            EXPECT_EQ(spec->inverseScaled, c.inverse);
            EXPECT_EQ(spec->hint, -5);
            EXPECT_EQ(spec->ownsMemory, 1);
            EXPECT_EQ(spec->level, 0);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(spec) % 32, 0u);
            const float n = std::ldexp(1.0f, order);
            // 1/N is a power of two and exact in float, so flags 1 and 2 are compared exactly. For
            // flag 4 this line compares the scale with itself and leaves the judgement to
            // EXPECT_NEAR, whose bound is a relative error of 2e-7 on 1/sqrt(N).
            const float expectedScale = c.flag == 1 || c.flag == 2 ? 1.0f / n
                                        : c.flag == 8              ? 0.0f
                                                                   : spec->scale;
            EXPECT_EQ(spec->scale, expectedScale);
            EXPECT_NEAR(spec->scale,
                        c.flag == 8   ? 0.0
                        : c.flag == 4 ? 1.0 / std::sqrt(double(n))
                                      : 1.0 / n,
                        2e-7 / std::sqrt(double(n)));
            std::int32_t bytes = -1;
            ASSERT_EQ(simdFftRealBufferSize(spec, &bytes), 0);
            EXPECT_EQ(bytes, kSizes[order].work[0]);
            // In this range the level-0 work buffer holds N floats plus 32 bytes: order 7 gives 4
            // * 128 + 32 = 544. Below it no buffer is needed, and from order 18 the column tiles
            // set the size.
            if (order >= 7 && order <= 17) {
                EXPECT_EQ(bytes, 4 * (1 << order) + 32);
            }
            EXPECT_EQ(simdFftRealDestroy(spec), 0);
        }
    }
}

TEST(FftSpecLifeCycle, CreateRefusesInCheckOrder)
{
    // A recognisable pointer that is never dereferenced; finding it unchanged shows that a refused
    // create does not touch the caller's variable.
    FftRealSpec* spec = reinterpret_cast<FftRealSpec*>(0x40);
    EXPECT_EQ(simdFftRealCreate(&spec, 30, 1, 0), -15);
    EXPECT_EQ(simdFftRealCreate(&spec, 30, 3, 0), -16);
    EXPECT_EQ(simdFftRealCreate(&spec, -1, 3, 0), -15);
    EXPECT_EQ(simdFftRealCreate(&spec, 31, 1, 0), -15);
    EXPECT_EQ(simdFftRealCreate(nullptr, 5, 1, 0), -8);
    EXPECT_EQ(spec, reinterpret_cast<FftRealSpec*>(0x40));
}

// Counts allocations and fails the one with the given number (1 = the first).
int allocations = 0, releases = 0, failAt = 0;
void* countingAllocate(std::size_t bytes)
{
    // The counter goes up before the comparison, so a failed attempt is counted as well, and
    // failAt = 0 never matches.
    return ++allocations == failAt ? nullptr : std::malloc(bytes);
}
void countingFree(void* p)
{
    ++releases;
    std::free(p);
}

TEST(FftSpecLifeCycle, CreateReleasesEverythingWhenAnAllocationFails)
{
    // The allocator is a global, so it is saved whole and restored only after the last spec made
    // with it has been destroyed; each block then goes back through the free that matches its
    // allocate.
    const SimdAllocator saved = simdAllocator;
    simdAllocator.allocate = &countingAllocate;
    simdAllocator.free = &countingFree;
    for (int fail : {1, 2}) { // the spec block, then the scratch block of order 11
        allocations = releases = 0;
        failAt = fail;
        FftRealSpec* spec = nullptr;
        EXPECT_EQ(simdFftRealCreate(&spec, 11, 2, 0), -9);
        EXPECT_EQ(spec, nullptr);
        // The failed attempt has nothing to release. With fail = 1 there is 1 allocation and 0
        // releases; with fail = 2 there are 2 and 1, because create gives the spec block back when
        // the scratch cannot be had.
        EXPECT_EQ(releases, allocations - 1) << "every successful allocation was released";
    }
    allocations = releases = 0;
    failAt = 0;
    FftRealSpec* spec = nullptr;
    ASSERT_EQ(simdFftRealCreate(&spec, 11, 2, 0), 0);
    EXPECT_EQ(allocations, 2);
    EXPECT_EQ(releases, 1) << "the scratch block goes as soon as the tables are built";
    EXPECT_EQ(simdFftRealDestroy(spec), 0);
    EXPECT_EQ(releases, 2);
    simdAllocator = saved;
}

TEST(FftSpecLifeCycle, ForeignObjectsAreRefused)
{
    // Identifier 0 marks no spec. The object lives on the stack, so destroy has to refuse it
    // before it gets near the free.
    alignas(32) FftRealSpec zero{};
    std::int32_t bytes = 99;
    EXPECT_EQ(simdFftRealDestroy(&zero), -17);
    EXPECT_EQ(simdFftRealDestroy(nullptr), -8);
    EXPECT_EQ(simdFftRealBufferSize(&zero, &bytes), -17);
    EXPECT_EQ(simdFftRealBufferSize(&zero, nullptr), -8) << "the output pointer is tested first";
    EXPECT_EQ(simdFftRealBufferSize(nullptr, &bytes), -8);
    EXPECT_EQ(bytes, 99);

    // A spec the caller laid out in its own block is invalidated but not released.
    alignas(32) std::uint8_t block[512];
    FftRealSpec* spec = nullptr;
    ASSERT_EQ(simd::level0::fftRealSpecInit(&spec, 3, 8, 0, block, nullptr), 0);
    EXPECT_EQ(simdFftRealDestroy(spec), 0);
    EXPECT_EQ(spec->identifier, 0);
    // The block outlives the first destroy, so its cleared identifier can be read again and is
    // refused.
    EXPECT_EQ(simdFftRealDestroy(spec), -17);
}

TEST(FftSpecLifeCycle, TransformsRefuseSpecsOfAnotherLevelsBody)
{
    FftRealSpec* spec = nullptr;
    ASSERT_EQ(simdFftRealCreate(&spec, 13, 2, 1), 0);
    EXPECT_EQ(simd::fftCheckSpec(spec, 0), 0);
    EXPECT_EQ(simd::fftCheckSpec(spec, 5), -17);
    EXPECT_EQ(simd::fftCheckSpec(nullptr, 0), -8);
    std::int32_t bytes = 0;
    // The size query tests the identifier but not the level, so it also answers for a spec that
    // another level's transform would refuse.
    EXPECT_EQ(simdFftRealBufferSize(spec, &bytes), 0);
    EXPECT_EQ(bytes, 32800);
    ASSERT_EQ(simdFftRealDestroy(spec), 0);
}

TEST(FftSpecLifeCycle, EveryLevelEntryCreatesASpecItsTransformsAccept)
{
    for (int level = 0; level < simd::levelCount; ++level) {
        // A body compiled for a level may use instructions this machine lacks, so levels it cannot
        // run are passed over.
        if (!simd::testing::machineRuns(level))
            continue;
        FftRealSpec* spec = nullptr;
        ASSERT_EQ(simd::dispatch::fftRealCreate[level](&spec, 13, 2, 1), 0);
        std::int32_t bytes = 0;
        EXPECT_EQ(simd::dispatch::fftRealBufferSize[level](spec, &bytes), 0);
        EXPECT_EQ(bytes, 32800);
        // Levels 2 to 5 build specs of their own layout; level 1 reads the level-0 one.
        const auto layoutOf = [](int l) { return l >= 2 ? l : 0; };
        const std::int32_t layout = layoutOf(level);
        EXPECT_EQ(spec->level, layout);
        EXPECT_EQ(simd::fftCheckSpec(spec, layout), 0);
        // Order 13 means 8192 points, and the transform runs in place.
        std::vector<float> block(8192, 1.0f);
        EXPECT_EQ(simd::dispatch::fftRealForward[level](block.data(), block.data(), spec, nullptr), 0);
        // A spec laid out for other kernels is refused before anything is written.
        for (int other = 0; other < simd::levelCount; ++other) {
            if (!simd::testing::machineRuns(other) || layoutOf(other) == layout)
                continue;
            std::vector<float> untouched(8192, 1.0f);
            EXPECT_EQ(simd::dispatch::fftRealForward[other](block.data(), untouched.data(), spec, nullptr),
                      -17);
            EXPECT_EQ(untouched[0], 1.0f);
        }
        EXPECT_EQ(simd::dispatch::fftRealDestroy[level](spec), 0);
    }
}

// The public size query answers from the column of the layout that the level's create body used:
// orders 7 and 13 agree everywhere, 17, 18 and 21 differ by level.
TEST(FftSpecLifeCycle, EveryLevelReportsTheWorkBytesOfItsOwnLayout)
{
    for (std::int32_t order : {7, 13, 17, 18, 21}) {
        const SizeRow& row = kSizes[order];
        for (int level = 0; level < simd::levelCount; ++level) {
            if (!simd::testing::machineRuns(level))
                continue;
            FftRealSpec* spec = nullptr;
            ASSERT_EQ(simd::dispatch::fftRealCreate[level](&spec, order, 2, 0), 0);
            // Looks up the column by the layout recorded in the spec, not by the loop's level:
            // level 1 stores 0 and lands in column 0. An unknown layout would give 5, which the
            // assertion below stops before row.work is read out of range.
            const int column = int(std::find(kLayoutLevels, kLayoutLevels + 5, spec->level) - kLayoutLevels);
            ASSERT_LT(column, 5);
            std::int32_t bytes = -1;
            EXPECT_EQ(simd::dispatch::fftRealBufferSize[level](spec, &bytes), 0);
            EXPECT_EQ(bytes, row.work[column]) << "order " << order << ", level " << level;
            EXPECT_EQ(simd::dispatch::fftRealDestroy[level](spec), 0);
        }
    }
}

std::size_t requestedBytes = 0;
// Returning null lets the test see the requested size without really taking 2 GiB.
void* recordingAllocate(std::size_t bytes)
{
    requestedBytes = bytes;
    return nullptr;
}

TEST(FftAllocation, TheLargestRequestWidensBeforeAddingItsSlack)
{
    const SimdAllocator saved = simdAllocator;
    simdAllocator.allocate = &recordingAllocate;
    EXPECT_EQ(simdMalloc(0x7FFFFFFF), nullptr);
    simdAllocator = saved;
    // In 32 bits, 0x7FFFFFFF + 40 would overflow; the sum has to be formed in std::size_t and come
    // out as 2147483687.
    EXPECT_EQ(requestedBytes, std::size_t{0x7FFFFFFF} + 40);
}

TEST(FftDispatch, PublicEntriesWorkAtEveryLevelSetting)
{
    const std::int32_t saved = simdLevel;
    for (std::int32_t level = 0; level < simd::levelCount; ++level) {
        if (!simd::testing::machineRuns(level))
            continue;
        simdLevel = level;
        FftRealSpec* spec = nullptr;
        // Order 9 reports 4 * 512 + 32 = 2080 bytes in each layout, so one expected value serves
        // the whole loop.
        ASSERT_EQ(simdFftRealCreate(&spec, 9, 1, 0), 0);
        std::int32_t bytes = 0;
        EXPECT_EQ(simdFftRealBufferSize(spec, &bytes), 0);
        EXPECT_EQ(bytes, 2080);
        EXPECT_EQ(simdFftRealDestroy(spec), 0);
        void* block = simdMalloc(64);
        EXPECT_NE(block, nullptr);
        simdFree(block);
    }
    simdLevel = saved;
}

TEST(FftAllocation, MallocAndFree)
{
    // Zero and negative sizes yield null instead of a minimal block, while a single byte still
    // gets 32-byte alignment.
    EXPECT_EQ(simdMalloc(0), nullptr);
    EXPECT_EQ(simdMalloc(-4), nullptr);
    simdFree(nullptr);
    void* block = simdMalloc(1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
    simdFree(block);
}

} // namespace
