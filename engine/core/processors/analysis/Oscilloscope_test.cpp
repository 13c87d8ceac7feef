#include "engine/core/processors/analysis/Oscilloscope.h"

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/analysis/MeterRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;
using meter_record::load;
using Point = Oscilloscope::Point;

// An oscilloscope fed slice by slice with signal A = a(frame since the start), B = 0, and its record.
struct Scope
{
    Scope(double rate, float timeBase, std::int32_t mode, std::function<float(std::int64_t)> a)
        : rate(rate), signal(std::move(a))
    {
        slice.a = a_.port.buffer();
        slice.b = b_.port.buffer();
        b_.constant({0});
        slice.rate = rate;
        slice.hasTimeBase = true;
        slice.timeBase = timeBase;
        slice.hasMode = true;
        slice.mode = mode;
        slice.hasLevel = slice.hasSlope = true;
    }
    void run(std::int32_t frames)
    {
        a_.fill([&](std::int32_t i, std::int32_t) { return signal(position + i); });
        slice.frames = frames;
        scope.process(slice, record.data());
        position += frames;
    }
    std::uint8_t frameState() const { return std::uint8_t(record[0]); }
    void take() { record[0] = std::byte{0}; }
    std::int32_t count() const { return load<std::int32_t>(record.data(), 16); }
    Point pointA(std::int32_t i) const
    {
        return load<Point>(record.data(), Oscilloscope::pointsAOffset + 8 * i);
    }
    Point pointB(std::int32_t i) const
    {
        return load<Point>(record.data(), Oscilloscope::pointsBOffset + 8 * i);
    }

    double rate;
    std::function<float(std::int64_t)> signal;
    AudioSource a_{512, 1};
    AudioSource b_{512, 1};
    Oscilloscope::Slice slice;
    Oscilloscope scope;
    std::vector<std::byte> record = std::vector<std::byte>(Oscilloscope::recordBytes);
    std::int64_t position = 0;
};

float sine(std::int64_t frame)
{
    return float(std::sin(2 * M_PI * (double(frame) + 0.3) / 100.0));
}

TEST(Oscilloscope, PointStepFollowsTheTimeBase)
{
    struct Case
    {
        double rate;
        float timeBase;
        std::int32_t step;
    };
    // 44100 × 512 / (440 × 675) = 76 is below one frame and raised to 256.
    const Case cases[] = {
        {44100, 440, 256}, {44100, 10, 3345}, {48000, 1, 36408}, {48000, 0, 256}, {48000, -3, 256}};
    for (const Case& c : cases) {
        Scope scope(c.rate, c.timeBase, 2, [](std::int64_t) { return 0.0f; });
        scope.run(16);
        EXPECT_EQ(scope.scope.pointStep(), c.step) << c.timeBase;
    }
}

// Level 0, rising slope: a complete frame starts just after an upward zero crossing of A; while
// the application has not taken it, nothing further is written.
TEST(Oscilloscope, RisingTriggerFramesStartAfterAnUpwardZeroCrossing)
{
    Scope scope(44100, 2000, 0, sine);
    for (std::int32_t taken = 0; taken < 3; ++taken) {
        std::int32_t slices = 0;
        while (scope.frameState() != 2 && slices++ < 40)
            scope.run(128);
        ASSERT_EQ(scope.frameState(), 2);
        ASSERT_EQ(scope.count(), Oscilloscope::points);
        const Point first = scope.pointA(0), second = scope.pointA(1);
        EXPECT_EQ(first.min, first.max); // one frame a point
        EXPECT_GT(first.min, 0.0f);
        EXPECT_LT(first.min, float(std::sin(2 * M_PI * 2.3 / 100)));
        EXPECT_GT(second.min, first.min);

        const std::vector<std::byte> frame = scope.record;
        for (std::int32_t s = 0; s < 20; ++s)
            scope.run(128);
        EXPECT_EQ(std::memcmp(frame.data() + 16, scope.record.data() + 16, frame.size() - 16), 0);
        scope.take();
    }
}

// Each trigger mode and slope: where the first complete frame begins, or that none comes.
TEST(Oscilloscope, TriggerModesAndSlopes)
{
    struct Case
    {
        const char* name;
        std::int32_t mode;
        std::int32_t slope;
        bool onB;                                     // the sine on B, A silent (else the reverse)
        std::int32_t noteFrame;                       // a note-on at this frame of the first slice; -1 none
        std::function<bool(const Scope&)> frameStart; // null: no frame is published
    };
    const float step = float(std::sin(2 * M_PI * 2.3 / 100));
    const Case cases[] = {
        {"level on A, rising", 0, 0, false, -1,
         [&](const Scope& s) {
             return s.pointA(0).min > 0 && s.pointA(0).min < step && s.pointA(1).min > s.pointA(0).min;
         }},
        {"level on A, falling", 0, 1, false, -1,
         [&](const Scope& s) {
             return s.pointA(0).min < 0 && s.pointA(0).min > -step && s.pointA(1).min < s.pointA(0).min;
         }},
        {"level on B, rising", 1, 0, true, -1,
         [&](const Scope& s) {
             return s.pointB(0).min > 0 && s.pointB(0).min < step && s.pointB(1).min > s.pointB(0).min;
         }},
        {"note-on: the point after the note", 3, 0, false, 300,
         [](const Scope& s) { return s.pointB(0).min == 301.0f; }},
        {"level on A, unknown slope", 0, 7, false, -1, nullptr},
        {"unknown mode", 9, 0, false, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scope scope(44100, 2000, c.mode, [](std::int64_t) { return 0.0f; });
        scope.slice.slope = c.slope;
        std::vector<NoteEvent> notes;
        if (c.noteFrame >= 0)
            notes.push_back({atFrame(c.noteFrame), 0, 60, 1, 0, 0, 0, 0});
        // Signal B is a ramp for the note-on case, so that the frame tells where it begins.
        for (std::int32_t s = 0; s < 8 && scope.frameState() != 2; ++s) {
            scope.b_.fill([&](std::int32_t i, std::int32_t) {
                const std::int64_t frame = scope.position + i;
                return c.onB ? sine(frame) : float(frame);
            });
            scope.signal =
                c.onB ? [](std::int64_t) { return 0.0f; } : std::function<float(std::int64_t)>(sine);
            scope.slice.notes = s == 0 ? notes.data() : nullptr;
            scope.slice.noteCount = s == 0 ? std::int32_t(notes.size()) : 0;
            scope.run(500);
        }
        if (!c.frameStart) {
            EXPECT_EQ(scope.frameState(), 0);
            continue;
        }
        ASSERT_EQ(scope.frameState(), 2);
        EXPECT_EQ(scope.count(), Oscilloscope::points);
        EXPECT_TRUE(c.frameStart(scope)) << scope.pointA(0).min << ' ' << scope.pointB(0).min;
    }
}

// After a trigger, once more points than half the time base value are captured, the partial frame
// (the points since the trigger) is offered.
TEST(Oscilloscope, PartialFrameAfterHalfTheTimeBase)
{
    Scope scope(44100, 440, 0, sine);
    std::int32_t slices = 0;
    while (scope.frameState() != 2 && slices++ < 40)
        scope.run(64);
    ASSERT_EQ(scope.frameState(), 2);
    EXPECT_EQ(scope.count(), 221);
    EXPECT_GT(scope.pointA(0).min, 0.0f);
}

// Free running: every point publishes the ring's 675 newest points, oldest first.
TEST(Oscilloscope, FreeRunningPublishesTheNewestPoints)
{
    Scope scope(48000, 2000, 2, [](std::int64_t frame) { return float(frame); });
    for (const std::int32_t frames : {700, 33, 1, 480}) {
        std::int32_t done = 0;
        while (done < frames) {
            const std::int32_t n = std::min(512, frames - done);
            scope.run(n);
            done += n;
        }
        ASSERT_EQ(scope.frameState(), 2);
        // Taken once per batch: the frame is the one published at the first point after taking.
        scope.take();
        scope.run(1);
        ASSERT_EQ(scope.count(), Oscilloscope::points);
        const float newest = float(scope.position - 1);
        EXPECT_EQ(scope.pointA(Oscilloscope::points - 1).max, newest);
        for (std::int32_t i = 1; i < Oscilloscope::points; ++i)
            ASSERT_EQ(scope.pointA(i).min, scope.pointA(i - 1).min + 1) << i;
        scope.take();
    }
}

// Hold-off: after a frame is published the scope waits the hold-off before it arms again.
TEST(Oscilloscope, HoldOffDelaysTheNextTrigger)
{
    Scope scope(1000, 5000, 0, sine);
    scope.slice.hasHoldOff = true;
    scope.slice.holdOffSeconds = 2.0f; // 2000 frames
    std::int32_t slices = 0;
    while (scope.frameState() != 2 && slices++ < 40)
        scope.run(100);
    ASSERT_EQ(scope.frameState(), 2);
    EXPECT_EQ(scope.scope.state(), 3);
    scope.take();
    for (std::int32_t s = 0; s < 10; ++s)
        scope.run(100);
    EXPECT_EQ(scope.scope.state(), 3);
    for (std::int32_t s = 0; s < 11; ++s)
        scope.run(100);
    EXPECT_NE(scope.scope.state(), 3);
}

} // namespace
} // namespace engine
