#include "engine/core/graph/BlockContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine {
namespace {

// 120 BPM at 48 kHz.
constexpr double beatsPerFrame = 1.0 / 24000;

// A playing slice of 64 frames.
BlockContext playingSlice()
{
    BlockContext context;
    context.frames = 64;
    context.sampleRate = 48000;
    context.rateReciprocal = 1.0 / 48000;
    context.tempo = 120;
    context.beatPosition = 8;
    context.isPlaying = true;
    context.beatsInSlice = 64 * beatsPerFrame;
    return context;
}

TEST(BlockContextTest, StartsEmptyWithFourFourTimeAndNoRecordFrames)
{
    const BlockContext context;
    EXPECT_EQ(context.doubleRate, nullptr);
    EXPECT_EQ(context.recordStartFrame, -1);
    EXPECT_EQ(context.recordStopFrame, -1);
    EXPECT_EQ(context.jumpFrame, 0);
    EXPECT_EQ(context.numerator, 4);
    EXPECT_EQ(context.denominator, 4);
    EXPECT_EQ(context.tickRate, 16);
    EXPECT_EQ(context.frames, 0);
    EXPECT_EQ(context.beatTable, nullptr);
    EXPECT_FALSE(context.isPlaying);
}

TEST(BlockContextTest, BeatPositionsRoundToMultiplesOfTwoToTheMinusTwenty)
{
    for (double beat : {0.1, 1.0 / 3, 17.999999, -2.5e-7, 1e6 + 0.3}) {
        const double rounded = BlockContext::roundBeat(beat);
        EXPECT_EQ(rounded * 1048576.0, std::floor(rounded * 1048576.0)) << beat;
        EXPECT_LE(std::abs(rounded - beat), 0.5 / 1048576.0) << beat;
    }
    EXPECT_EQ(BlockContext::roundBeat(0.5 / 1048576.0), 1.0 / 1048576.0); // halves round up
}

TEST(BlockContextTest, CopiesEverythingButTheDoubleRatePointer)
{
    BlockContext copy;
    BlockContext source = playingSlice();
    source.doubleRate = &copy;
    source.numerator = 7;
    source.processingDelay = 12;
    source.sliceCounter = 99;
    BlockContext target;
    target.doubleRate = &source;
    EXPECT_EQ(&target.copyFrom(source), &target);
    EXPECT_EQ(target.doubleRate, nullptr);
    EXPECT_EQ(target.numerator, 7);
    EXPECT_EQ(target.processingDelay, 12);
    EXPECT_EQ(target.sliceCounter, 99);
    EXPECT_EQ(target.tempo, 120);
}

TEST(BlockContextTest, TheDoubleRateCopyIsRebuiltFromItsSourceEachTime)
{
    BlockContext context = playingSlice();
    context.samplePosition = 1000;
    context.processingDelay = 5;
    BlockContext copy;
    for (int round = 0; round < 2; ++round) {
        context.makeDoubleRate(&copy);
        EXPECT_EQ(context.doubleRate, &copy);
        EXPECT_EQ(copy.doubleRate, nullptr);
        EXPECT_EQ(copy.frames, 128);
        EXPECT_EQ(copy.samplePosition, 2000);
        EXPECT_EQ(copy.rateShift, 1);
        EXPECT_EQ(copy.processingDelay, 10);
        EXPECT_EQ(copy.sampleRate, 96000);
        EXPECT_EQ(copy.rateReciprocal, 1.0 / 96000);
        EXPECT_EQ(copy.tempo, 120);
    }
    context.makeDoubleRate(nullptr);
    EXPECT_EQ(context.doubleRate, nullptr);
}

TEST(BlockContextTest, BeatAtFrameAtTheTempoEdges)
{
    struct Case
    {
        double tempo;
        bool playing;
        std::int32_t frame;
        double beat;
    };
    const Case cases[] = {
        {120, true, 0, 8},    {120, true, 40, 8 + 40 * beatsPerFrame},
        {120, false, 40, 8}, // stopped: the position
        {0, true, 63, 8},     {999, true, 48, 8 + 48 * 999.0 / 60 / 48000},
        {60, true, 48000, 9},
    };
    for (const Case& c : cases) {
        BlockContext context = playingSlice();
        context.tempo = c.tempo;
        context.isPlaying = c.playing;
        EXPECT_DOUBLE_EQ(context.beatAtFrame(c.frame), c.beat) << c.tempo << " " << c.frame;
    }

    // A table wins, indexed by frame >> rateShift.
    std::vector<double> table(64);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = 100 + static_cast<double>(i);
    BlockContext context = playingSlice();
    context.beatTable = table.data();
    EXPECT_EQ(context.beatAtFrame(10), 110);
    context.rateShift = 1;
    EXPECT_EQ(context.beatAtFrame(10), 105);
}

TEST(BlockContextTest, JumpsInsideTheSliceGiveTheirOwnBeat)
{
    const TickRecord ticks[] = {{5 * 256, 32.0, 8, 0, 0, 0}, {20 * 256 + 128, 12.0, 3, 0, 0, 0}};
    BlockContext context = playingSlice();
    context.tickRecords = ticks;
    context.tickRecordCount = 2;
    EXPECT_EQ(context.beatAtFrameWithJumps(5), 32.0);
    EXPECT_EQ(context.beatAtFrameWithJumps(20), 12.0);
    EXPECT_DOUBLE_EQ(context.beatAtFrameWithJumps(40), 8 + 40 * beatsPerFrame);
}

TEST(BlockContextTest, BeatsBetweenEventTimes)
{
    BlockContext stopped = playingSlice();
    stopped.isPlaying = false;
    EXPECT_EQ(stopped.beatsBetween(0, 30 * 256), 0.0);

    BlockContext context = playingSlice();
    EXPECT_DOUBLE_EQ(context.beatsBetween(10 * 256, 50 * 256 + 255), 40 * beatsPerFrame);
    EXPECT_DOUBLE_EQ(context.beatsBetween(10 * 256, 9000 * 256), 54 * beatsPerFrame); // clamped to the end

    // A continuous table with a tempo change: the difference of its entries...
    std::vector<double> continuous(65);
    for (std::size_t i = 0; i < continuous.size(); ++i)
        continuous[i] = 3 + 0.01 * static_cast<double>(i * i);
    context.continuousBeatTable = continuous.data();
    EXPECT_DOUBLE_EQ(context.beatsBetween(2 * 256, 10 * 256), continuous[10] - continuous[2]);
    // ... except over the whole slice, which is the slice's beat length whatever the table says.
    EXPECT_EQ(context.beatsBetween(0, 64 * 256), context.beatsInSlice);
    // A value carried from before the slice counts from its start.
    EXPECT_DOUBLE_EQ(context.beatsBetween(INT32_MIN, 10 * 256), continuous[10] - continuous[0]);

    // At twice the rate the frames and the rate both double, and the beats stay the same.
    BlockContext base = playingSlice();
    BlockContext doubled;
    base.makeDoubleRate(&doubled);
    EXPECT_DOUBLE_EQ(doubled.beatsBetween(20 * 256, 100 * 256), base.beatsBetween(10 * 256, 50 * 256));
}

TEST(BlockContextTest, FrameAtBeatFindsTheLastFrameBelowTheTarget)
{
    std::vector<double> continuous(1025);
    for (std::size_t i = 0; i < continuous.size(); ++i)
        continuous[i] = 0.001 * static_cast<double>(i);
    BlockContext context = playingSlice();
    context.frames = 1024;
    EXPECT_EQ(context.frameAtBeat(0.5, 7 * 256 + 3, 1024 * 256), 7 * 256 + 3); // no table: unchanged
    context.continuousBeatTable = continuous.data();

    struct Case
    {
        double beats;
        std::int32_t from, to, frame;
    };
    const Case cases[] = {
        {0.1005, 0, 1024, 100},  // binary search over the wide range, then the scan
        {0.0105, 100, 120, 110}, // a short range: the scan only
        {0.0, 30, 1024, 30},     // nothing below the target after from: from itself
        {5.0, 0, 1024, 1023},    // beyond the range: its last frame
        {0.5, 600, 600, 600},    // an empty range
    };
    for (const Case& c : cases)
        EXPECT_EQ(context.frameAtBeat(c.beats, c.from * 256, c.to * 256), c.frame * 256) << c.beats;

    // A stopped transport's table does not move: no frame is below from's beat plus 0.
    std::vector<double> flat(1025, 4.0);
    context.continuousBeatTable = flat.data();
    EXPECT_EQ(context.frameAtBeat(0.0, 10 * 256, 1000 * 256), 10 * 256);
}

TEST(BlockContextTest, GrooveMovesOffBeatPositionsOnly)
{
    BlockContext context = playingSlice();
    context.shuffleRate = 1;
    context.shuffleAmount = 1;
    EXPECT_DOUBLE_EQ(context.applyGrooveOffset(3.0), 3.0);
    EXPECT_DOUBLE_EQ(context.applyGrooveOffset(1.25), 1.3125);   // 0.5 × 0.125 at a quarter
    EXPECT_DOUBLE_EQ(context.applyGrooveOffset(-0.25), -0.1875); // signed fraction
    EXPECT_DOUBLE_EQ(context.applyGrooveOffset(2.5), 2.625);     // full swing at a half
    context.shuffleAmount = 0;
    EXPECT_DOUBLE_EQ(context.applyGrooveOffset(2.5), 2.5);
}

} // namespace
} // namespace engine
