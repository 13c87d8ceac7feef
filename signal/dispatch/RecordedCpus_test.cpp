// The dispatch level and status, the instruction-set classification and the largest cache of
// recorded processors of both makers, whichever maker built the machine the tests run on.
#include "signal/dispatch/RecordedCpus.h"

#include "signal/dispatch/FloatMode.h"
#include "signal/dispatch/InstructionSet.h"
#include "signal/dispatch/LevelDispatch.h"
#include "signal/dispatch/SimdDispatch.h"

#include <gtest/gtest.h>

namespace {

using namespace simd::testing;

TEST(RecordedCpus, LevelStatusAndCacheOfEachProcessor)
{
    const std::int32_t savedLevel = simdLevel;
    const std::uint32_t savedMode = simd::floatMode();
    bool intelSeen = false, amdSeen = false;
    for (const RecordedCpu& recorded : recordedCpus()) {
        SCOPED_TRACE(recorded.name);
        FakeCpu cpu = fakeCpuOf(recorded);
        useFakeCpu(&cpu);
        intelSeen = intelSeen || recorded.initStatus == simd::status::done;
        amdSeen = amdSeen || recorded.initStatus == simd::status::otherVendor;

        simdLevel = -1;
        EXPECT_EQ(simdInit(), recorded.initStatus);
        EXPECT_EQ(simdLevel, recorded.level);
        std::uint64_t mask = 0;
        simdCpuFeatures(&mask, nullptr);
        EXPECT_TRUE(simd::levelSupported(mask, recorded.level));

        EXPECT_TRUE(simd::detectInstructionSet());
        EXPECT_EQ(simd::instructionSetLevel, recorded.instructionSet);
        EXPECT_STREQ(simd::instructionSetName(simd::instructionSetLevel), recorded.instructionSetName);

        std::int32_t size = -1;
        EXPECT_EQ(simdMaxCacheSize(&size), recorded.cacheStatus);
        EXPECT_EQ(size, recorded.cacheBytes);
    }
    useFakeCpu(nullptr);
    simd::detectInstructionSet(); // the real processor's flags again
    simdLevel = savedLevel;
    simd::setFloatMode(savedMode);
    EXPECT_TRUE(intelSeen && amdSeen) << "the records cover both makers";
}

} // namespace
