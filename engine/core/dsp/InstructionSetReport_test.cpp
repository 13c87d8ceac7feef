/*
 * Checks the printed line for three named levels and one number without a name. Each case sets the
 * global level, captures standard output around the call and compares the text.
 */
#include "engine/core/dsp/InstructionSetReport.h"

#include "signal/dispatch/InstructionSet.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

TEST(InstructionSetReport, OneFlushedLineNamingTheClass)
{
    const std::int32_t saved = simd::instructionSetLevel;
    struct Case
    {
        std::int32_t level;
        const char* line;
    };
    const Case cases[] = {
        {simd::instructionSetAvx, "Detected instruction set: AVX\n"},
        {simd::instructionSetSse41, "Detected instruction set: SSE4.1\n"},
        {simd::instructionSetInsufficient, "Detected instruction set: Insufficient\n"},
        {9, "Detected instruction set: Unknown (Insufficient)\n"},
    };
    for (const Case& c : cases) {
        simd::instructionSetLevel = c.level;
        ::testing::internal::CaptureStdout();
        printInstructionSet();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    }
    // The level is process-wide: without this, later tests in the same program would run with 9.
    simd::instructionSetLevel = saved;
}

} // namespace
} // namespace engine
