/*
 * Checks the glide at 48 kHz with a range of 1: the derived speeds, a full glide from 0 to 1 over
 * many slices, and the jump when gliding is off.
 */
#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/processors/expression/ValueGlide.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

ValueGlide glideAt48k()
{
    ValueGlide glide;
    glide.sampleRate = 48000;
    glide.speed = 7;
    glide.minimumFraction = 0.1f;
    glide.setRange(1);
    return glide;
}

TEST(ValueGlide, SpeedsFollowTheRange)
{
    const ValueGlide glide = glideAt48k();
    EXPECT_NEAR(glide.k, 0.022846f, 1e-6);
    EXPECT_NEAR(glide.k, std::exp(7.0) / 48000, 1e-7);
    EXPECT_FLOAT_EQ(glide.minimumStep, 0.1f / 48000);
    // A range of 0 cannot be divided by, so k takes its fixed value.
    ValueGlide flat = glide;
    flat.setRange(0);
    EXPECT_EQ(flat.k, 1.0f);
}

TEST(ValueGlide, AStepGlidesAndLandsExactlyOnTheTarget)
{
    ValueGlide glide = glideAt48k();
    auto buffer = AudioBuffer::allocate(512, 1);
    glide.target = 1;
    ASSERT_TRUE(glide.render(*buffer, 512));
    EXPECT_EQ(buffer->stride, 1);
    EXPECT_NEAR(buffer->data()[0], 0.022846f, 1e-6);
    for (std::int32_t i = 1; i < 512; ++i)
        ASSERT_GE(buffer->data()[i], buffer->data()[i - 1]) << i;
    std::int32_t slices = 0;
    // The glide needs roughly 9000 frames, about half of them at the minimum step, so some 18
    // slices. The cap of 1000 ends the loop should the target not be reached.
    while (glide.render(*buffer, 512) && ++slices < 1000) {
    }
    EXPECT_LT(slices, 1000);
    EXPECT_EQ(glide.current, 1.0f);
    EXPECT_FALSE(glide.render(*buffer, 512));
    EXPECT_TRUE(buffer->isConstant());
    EXPECT_EQ(buffer->data()[7], 1.0f);
}

TEST(ValueGlide, GlidingOffJumpsTheBufferButKeepsCurrent)
{
    ValueGlide glide = glideAt48k();
    glide.minimumFraction = ValueGlide::glidingOff;
    glide.setRange(1);
    auto buffer = AudioBuffer::allocate(64, 1);
    glide.target = 0.75f;
    EXPECT_FALSE(glide.render(*buffer, 64));
    EXPECT_TRUE(buffer->isConstant());
    EXPECT_EQ(buffer->data()[0], 0.75f);
    // Switching gliding on again would therefore start from 0, not from 0.75.
    EXPECT_EQ(glide.current, 0.0f);
}

} // namespace
} // namespace engine
