/*
 * Checks convertValueUnits against a table of single values, each run once from one signal buffer
 * to another and once in place on a constant buffer. A separate test pins entries of the pitch
 * ratio tables and two small constants that other code can rely on exactly.
 */
#include "engine/core/dsp/ValueUnits.h"

#include "engine/core/dsp/EngineConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine {
namespace {

using D = NumericDomain;

// One table row. The tolerance is absolute, so 0.0f demands the exact float.
struct Conversion
{
    D from;
    D to;
    float in;
    float out;
    float tolerance;
};

class ValueUnits : public ::testing::TestWithParam<Conversion>
{
};

// Runs one value through a signal buffer of `frames` frames and through a constant buffer.
TEST_P(ValueUnits, ConvertsSignalsAndConstants)
{
    const Conversion c = GetParam();
    // 13 is not a multiple of 4 or 8, so an operation that works in groups of that size also has
    // leftover frames to handle.
    constexpr std::int32_t frames = 13;
    auto source = AudioBuffer::allocate(frames, 1);
    auto destination = AudioBuffer::allocate(frames, 1);
    source->stride = 1;
    for (std::int32_t i = 0; i < frames; ++i)
        source->data()[i] = c.in;
    convertValueUnits(c.from, c.to, destination.get(), source.get(), frames);
    EXPECT_FALSE(destination->isConstant());
    for (std::int32_t i = 0; i < frames; ++i)
        EXPECT_NEAR(destination->data()[i], c.out, c.tolerance) << i;

    // Only the first value is set and checked here, since a constant buffer stands for all its
    // frames by that one. The conversion must also leave the buffer marked constant.
    auto constant = AudioBuffer::allocate(frames, 1);
    constant->data()[0] = c.in;
    constant->makeConstant();
    convertValueUnits(c.from, c.to, constant.get(), constant.get(), frames); // in place
    EXPECT_TRUE(constant->isConstant());
    EXPECT_NEAR(constant->data()[0], c.out, c.tolerance);
}

// Rows between two non-linear domains exercise both steps: 20 dB becomes 10, and 12 x log2(10) is
// 39.863 semitones. Pitch -1e6 underflows to 0 in exp, and the 10^-15 floor then gives -300 dB.
// Pitch to pitch can ask for tolerance 0 because equal domains skip the arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueUnits,
    ::testing::Values(Conversion{D::pitch, D::linear, 69.0f, 440.0f, 0.01f},
                      Conversion{D::linear, D::pitch, 440.0f, 69.0f, 1e-3f},
                      Conversion{D::pitch, D::pitch, 69.5f, 69.5f, 0.0f},
                      Conversion{D::pitchRelative, D::linear, 12.0f, 2.0f, 1e-5f},
                      Conversion{D::linear, D::pitchRelative, 0.5f, -12.0f, 1e-4f},
                      Conversion{D::decibel, D::linear, -6.0f, 0.501187f, 1e-5f},
                      Conversion{D::linear, D::decibel, 0.0f, -300.0f, 1e-3f},
                      Conversion{D::pitch, D::decibel, -1e6f, -300.0f, 1e-3f},
                      Conversion{D::linear, D::log10, 1000.0f, 3.0f, 1e-5f},
                      Conversion{D::log10, D::reciprocal, 1.0f, 0.1f, 1e-4f},
                      Conversion{D::cubic, D::linear, 2.0f, 8.0f, 0.0f},
                      Conversion{D::linear, D::cubic, 8.0f, 8.0f, 0.0f}, // no cube root: linear kept
                      Conversion{D::decibel, D::pitchRelative, 20.0f, 39.863137f, 1e-3f}));

TEST(EngineConstants, PitchRatiosAndFloors)
{
    // Entry i of the ratio table is tested as 2^((i - 256) / 12), so index 256 is no shift and 268
    // is an octave up. The inverse table runs the other way: index 244, twelve semitones below the
    // centre, holds 2.
    const float* ratio = constants::pitchRatios();
    const float* inverse = constants::inversePitchRatios();
    EXPECT_EQ(ratio[256], 1.0f);
    EXPECT_EQ(ratio[268], 2.0f);
    EXPECT_EQ(inverse[244], 2.0f);
    EXPECT_EQ(ratio[511], std::pow(2.0f, 255.0f / 12.0f));
    EXPECT_EQ(inverse[0], 1.0f / ratio[0]);
    EXPECT_EQ(constants::decibelFloor, 1e-15f);
    EXPECT_EQ(constants::smallThreshold, std::pow(10.0, -8.0));
}

} // namespace
} // namespace engine
