#include "vamp-plugins/onset-analyzer/OnsetTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace onset_analyzer {
namespace {

using Vamp::RealTime;

// At 1000 Hz a frame is a millisecond, so time stamps are exact.
constexpr float rate = 1000.0f;

RealTime frames(long count)
{
    return RealTime::frame2RealTime(count, 1000);
}

struct Pulse
{
    std::int32_t start;
    std::int32_t length;
    float height;
};

struct Onset
{
    std::optional<long> frame;      // where it is placed
    std::optional<long> beforeStep; // or how far before the step that reports it
    float value;
};

struct StepCase
{
    const char* name;
    std::int32_t steps;
    std::vector<Pulse> pulses; // detection values: the sum of the pulses, else 0
    bool ramp = false;         // or 0.01 per step for 1500 steps, then 0
    float threshold = 12.0f;
    std::int32_t rewindFrom = 0; // steps from here on are stamped rewindFrames earlier
    long rewindFrames = 0;
    std::vector<Onset> onsets{};
};

struct Reported
{
    std::int32_t step;
    RealTime time;
    float value;
};

float valueAt(const StepCase& c, std::int32_t step)
{
    if (c.ramp)
        return step < 1500 ? 0.01f * static_cast<float>(step) : 0.0f;
    float x = 0.0f;
    for (const Pulse& pulse : c.pulses)
        if (step >= pulse.start && step < pulse.start + pulse.length)
            x += pulse.height;
    return x;
}

std::vector<Reported> run(OnsetTracker& tracker, const StepCase& c)
{
    std::vector<Reported> reported;
    for (std::int32_t step = 0; step < c.steps; ++step) {
        long frame = 4L * step;
        if (c.rewindFrames != 0 && step >= c.rewindFrom)
            frame -= c.rewindFrames;
        Vamp::Plugin::FeatureSet features;
        tracker.analyseStep(valueAt(c, step), frames(frame), features);
        for (const auto& feature : features[0]) {
            EXPECT_TRUE(feature.hasTimestamp);
            EXPECT_FALSE(feature.hasDuration);
            EXPECT_TRUE(feature.label.empty());
            EXPECT_EQ(feature.values.size(), 1u);
            reported.push_back({step, feature.timestamp, feature.values.empty() ? 0.0f : feature.values[0]});
        }
    }
    return reported;
}

// A pulse starting at step s rises from the short mean's zeros at step s - 1; the delay, the
// fixed 16 steps and the back search put it at 4 (s - 1 + 99 - 116) frames.
long riseFrame(std::int32_t start)
{
    return 4L * (start - 18);
}

TEST(OnsetTrackerTest, AnalyseStepOnScriptedValues)
{
    // A pulse of 1.0 has short means of exactly 1.0, so its rise over the silence is exactly 1.0,
    // and 100 % of threshold is exactly 1.0 in single precision.
    ASSERT_EQ(100.0f * 0.01f, 1.0f);
    const StepCase cases[] = {
        {"PulseAfterSilenceStartsWhereItRises",
         2000,
         {{1000, 200, 1.0f}},
         false,
         12.0f,
         0,
         0,
         {{riseFrame(1000), {}, 1.0f}}},
        {"RiseJustAboveTheThreshold",
         2000,
         {{1000, 200, 1.0f}},
         false,
         99.99f,
         0,
         0,
         {{riseFrame(1000), {}, 1.0f}}},
        {"RiseEqualToTheThresholdIsNoOnset", 2000, {{1000, 200, 1.0f}}, false, 100.0f, 0, 0, {}},
        {"RiseAboveTwoReportsTwo",
         2000,
         {{1000, 200, 5.0f}},
         false,
         12.0f,
         0,
         0,
         {{riseFrame(1000), {}, 2.0f}}},
        // A steady baseline starts the rise afresh: after 6000 steps of flat silence (a slope
        // counted from the start would be 1/6000, too gentle) the same pulse is found.
        {"SteadyBaselineStartsTheRiseAfresh",
         7000,
         {{6000, 200, 1.0f}},
         false,
         12.0f,
         0,
         0,
         {{riseFrame(6000), {}, 1.0f}}},
        // A steady ramp keeps falling going back, so no start is found.
        {"ExhaustedBackSearch", 2500, {}, true, 12.0f, 0, 0, {{{}, 4464, 2.0f}}},
        // The second pulse, stamped earlier, lands exactly on the first onset: dropped; one frame
        // of step later, it is reported.
        {"TimeNotAfterTheLastOnsetIsDropped",
         3000,
         {{1000, 200, 1.0f}, {2000, 200, 1.0f}},
         false,
         12.0f,
         1500,
         4000,
         {{riseFrame(1000), {}, 1.0f}}},
        {"TimeAfterTheLastOnsetIsReported",
         3000,
         {{1000, 200, 1.0f}, {2000, 200, 1.0f}},
         false,
         12.0f,
         1500,
         3996,
         {{riseFrame(1000), {}, 1.0f}, {riseFrame(1000) + 4, {}, 1.0f}}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        OnsetTracker tracker(rate);
        tracker.setRaiseThreshold(c.threshold);
        const std::vector<Reported> reported = run(tracker, c);
        ASSERT_EQ(reported.size(), c.onsets.size());
        for (std::size_t i = 0; i < reported.size(); ++i) {
            const Onset& expected = c.onsets[i];
            if (expected.frame) {
                EXPECT_EQ(reported[i].time, frames(*expected.frame)) << "onset " << i;
            }
            if (expected.beforeStep) {
                EXPECT_EQ(reported[i].time, frames(4L * reported[i].step - *expected.beforeStep))
                    << "onset " << i;
            }
            EXPECT_EQ(reported[i].value, expected.value) << "onset " << i;
        }
    }
}

TEST(OnsetTrackerTest, FirstStepIsLnSixteenWhateverTheInput)
{
    for (const std::array<float, 4> bands :
         {std::array<float, 4>{}, std::array<float, 4>{0.5f, -0.25f, 1e-6f, 3.0f}}) {
        OnsetTracker tracker(rate);
        EXPECT_NEAR(tracker.followEnvelopes(bands), std::log(16.0f), 1e-6f);
        // Steady levels then settle towards 0.
        float x = 0.0f;
        for (int i = 0; i < 20000; ++i)
            x = tracker.followEnvelopes(bands);
        EXPECT_NEAR(x, 0.0f, 1e-3f);
    }
}

TEST(OnsetTrackerTest, ResetRestoresTheStateOfConstruction)
{
    // Without the means, rings and last onset time starting over, the second run would report
    // nothing: its onset is not after the first run's.
    const StepCase pulse{"Pulse", 2000, {{1000, 200, 1.0f}}};
    OnsetTracker fresh(rate);
    const std::vector<Reported> expected = run(fresh, pulse);
    ASSERT_EQ(expected.size(), 1u);

    OnsetTracker used(rate);
    run(used, pulse);
    for (int i = 0; i < 10; ++i)
        used.followEnvelopes({0.5f, 0.5f, 0.5f, 0.5f});
    used.reset();
    EXPECT_NEAR(used.followEnvelopes({}), std::log(16.0f), 1e-6f);
    used.reset();
    const std::vector<Reported> again = run(used, pulse);
    ASSERT_EQ(again.size(), expected.size());
    EXPECT_EQ(again[0].step, expected[0].step);
    EXPECT_EQ(again[0].time, expected[0].time);
    EXPECT_EQ(again[0].value, expected[0].value);
}

} // namespace
} // namespace onset_analyzer
