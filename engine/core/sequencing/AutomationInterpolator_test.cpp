// Automation interpolators: the delay at slice resolution, the segment's value and the full ring.

#include "engine/core/sequencing/AutomationInterpolator.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace engine {
namespace {

// With a delay of 64 frames and 128-frame slices, an event at frame 10 applies in its own slice,
// one at frame 100 in the next; a delay of 0 applies everything of the slice.
TEST(AutomationInterpolator, DelayAppliesAtSliceResolution)
{
    const struct
    {
        std::int32_t delay, frame, slice;
    } cases[] = {{64, 10, 0}, {64, 100, 1}, {64, 63, 0}, {64, 64, 1}, {0, 127, 0}, {200, 0, 1}, {300, 0, 2}};
    for (const auto& c : cases) {
        SimpleAutomationInterpolator<std::int32_t> interpolator;
        interpolator.delay = c.delay;
        EventBuffer<AutomationEvent<std::int32_t>> events(8);
        events.push({c.frame * 256, 7, true});
        std::int32_t applied = -1;
        for (std::int32_t slice = 0; slice < 4 && applied < 0; ++slice) {
            interpolator.update(events, 128, 0);
            events.clear();
            if (interpolator.value == 7)
                applied = slice;
        }
        EXPECT_EQ(applied, c.slice) << "delay " << c.delay << ", frame " << c.frame;
        EXPECT_TRUE(interpolator.active);
        EXPECT_EQ(interpolator.pending(), 0);
    }
}

// A segment advances by the slice's beats times its phase rate; inside it the curve shapes the
// phase, and past its end it holds the end value until the next point arrives.
TEST(AutomationInterpolator, SegmentFollowsItsPhase)
{
    buildInterpolationTables();
    FloatAutomationInterpolator interpolator;
    EventBuffer<InterpolatedAutomationEvent<double>> events(8);
    events.push({0, 2, true, 6, 0.25, 0.5, 0});
    interpolator.update(events, 64, 0.5); // phase 0.25 + 0.5 × 0.5
    EXPECT_DOUBLE_EQ(interpolator.phase, 0.5);
    EXPECT_DOUBLE_EQ(interpolator.current(), 4);
    events.clear();
    interpolator.update(events, 64, 2);
    EXPECT_DOUBLE_EQ(interpolator.current(), 6) << "held at the end";
    interpolator.phase = 0.5;
    interpolator.curve = 0.8;
    EXPECT_NE(interpolator.current(), 4) << "a bent segment";
    EXPECT_GT(interpolator.current(), 2);
    EXPECT_LT(interpolator.current(), 6);
}

// More events than the ring holds: the oldest pending ones apply early, none is lost, and the
// newest is the value once all are due.
TEST(AutomationInterpolator, FullRingAppliesItsOldestEventEarly)
{
    SimpleAutomationInterpolator<std::int32_t> interpolator;
    interpolator.delay = 1000;
    EventBuffer<AutomationEvent<std::int32_t>> events(600);
    for (std::int32_t i = 0; i < 600; ++i)
        events.push({0, i, true});
    interpolator.update(events, 128, 0);
    EXPECT_EQ(interpolator.pending(), 511);
    EXPECT_EQ(interpolator.appliedEarly(), 89u);
    EXPECT_EQ(interpolator.value, 88) << "the last one applied early";
    events.clear();
    for (std::int32_t slice = 0; slice < 10; ++slice)
        interpolator.update(events, 128, 0);
    EXPECT_EQ(interpolator.pending(), 0);
    EXPECT_EQ(interpolator.value, 599);
}

} // namespace
} // namespace engine
