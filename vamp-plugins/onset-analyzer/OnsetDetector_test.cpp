#include "vamp-plugins/onset-analyzer/OnsetDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace onset_analyzer {
namespace {

using engine::SampleBlockBuffer;
using Vamp::RealTime;
using Block = base::core::SmartPtr<SampleBlockBuffer>;

constexpr std::int64_t blockSize = 8192;

// Runs blocks of samples through the detector as a host would, block i at time start + i blocks,
// each with its neighbours; returns every onset.
std::vector<Vamp::Plugin::Feature> detect(OnsetDetector& detector, const std::vector<float>& samples,
                                          RealTime start, std::uint32_t rate)
{
    std::vector<Block> blocks;
    for (std::size_t first = 0; first < samples.size(); first += blockSize) {
        blocks.push_back(SampleBlockBuffer::create(blockSize, 1, 1));
        const std::size_t count = std::min<std::size_t>(blockSize, samples.size() - first);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), count, blocks.back()->signal(0));
    }
    std::vector<Vamp::Plugin::Feature> onsets;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const RealTime time = start + RealTime::frame2RealTime(static_cast<long>(i * blockSize), rate);
        auto features = detector.detectOnsets(time, i > 0 ? blocks[i - 1].get() : nullptr, blocks[i].get(),
                                              i + 1 < blocks.size() ? blocks[i + 1].get() : nullptr);
        onsets.insert(onsets.end(), features[0].begin(), features[0].end());
    }
    return onsets;
}

TEST(OnsetDetectorTest, SilenceGivesOnlyTheStartUpCandidate)
{
    // Steady levels give the same single baseline peak after start-up, placed 72 frames before the
    // first step: dropped from time 0, reported from a later start.
    const std::vector<float> silence(8 * blockSize, 0.0f);
    for (const long startFrame : {0L, 48000L}) {
        SCOPED_TRACE(startFrame);
        OnsetDetector detector(48000.0f);
        ASSERT_TRUE(detector.initialise(blockSize, blockSize));
        const RealTime start = RealTime::frame2RealTime(startFrame, 48000);
        const auto onsets = detect(detector, silence, start, 48000);
        if (startFrame == 0) {
            EXPECT_TRUE(onsets.empty());
        } else {
            ASSERT_EQ(onsets.size(), 1u);
            const RealTime expected = start - RealTime::frame2RealTime(72, 48000);
            EXPECT_LE(std::abs((onsets[0].timestamp - expected).nsec), 1) << onsets[0].timestamp.toString();
            EXPECT_EQ((onsets[0].timestamp - expected).sec, 0);
        }
    }
}

TEST(OnsetDetectorTest, FindsABurstAfterSilence)
{
    // A short silence: a rise must also be steep over the steps since the last baseline trough.
    const long burst = blockSize + 1000;
    std::vector<float> samples(10 * blockSize, 0.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (std::size_t i = burst; i < samples.size(); ++i)
        samples[i] = noise(random);
    OnsetDetector detector(48000.0f);
    ASSERT_TRUE(detector.initialise(blockSize, blockSize));
    const auto onsets = detect(detector, samples, RealTime::zeroTime, 48000);
    // The first onset is the burst's; the noise's own swells may follow.
    ASSERT_FALSE(onsets.empty());
    const long frame = RealTime::realTime2Frame(onsets[0].timestamp, 48000);
    EXPECT_NEAR(static_cast<double>(frame), static_cast<double>(burst), 480.0);
    EXPECT_GT(onsets[0].values[0], 1.0f);
}

TEST(OnsetDetectorTest, FindsABurstAfterLongDigitalSilence)
{
    // A -6 dBFS burst of noise (120 ms, decaying with 30 ms) after seconds of digital silence, at
    // the start of the input or after an earlier burst has died away: over the flat baseline of
    // the silence the rise must still count as steep.
    constexpr std::uint32_t rate = 48000;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const auto addBurst = [&](std::vector<float>& samples, std::size_t first) {
        for (std::size_t n = 0; n < rate * 12 / 100; ++n)
            samples[first + n] = 0.5f * noise(random) * std::exp(-static_cast<float>(n) / (0.03f * rate));
    };
    for (const bool afterABurst : {false, true}) {
        for (const double silence : {0.5, 1.5, 3.0}) {
            SCOPED_TRACE(testing::Message()
                         << silence << " s of silence" << (afterABurst ? " after a burst" : ""));
            const double start = afterABurst ? 0.25 + 0.12 + silence : silence;
            const auto first = static_cast<std::size_t>(start * rate);
            std::vector<float> samples(first + rate, 0.0f);
            if (afterABurst)
                addBurst(samples, rate / 4);
            addBurst(samples, first);
            OnsetDetector detector(static_cast<float>(rate));
            ASSERT_TRUE(detector.initialise(blockSize, blockSize));
            const auto onsets = detect(detector, samples, RealTime::zeroTime, rate);
            ASSERT_EQ(onsets.size(), afterABurst ? 2u : 1u);
            const long frame = RealTime::realTime2Frame(onsets.back().timestamp, rate);
            EXPECT_NEAR(static_cast<double>(frame), static_cast<double>(first), 480.0);
        }
    }
}

TEST(OnsetDetectorTest, StepSizeNotAMultipleOfFourRestartsTheGridEachBlock)
{
    OnsetDetector detector(48000.0f);
    ASSERT_TRUE(detector.initialise(blockSize, 8190));
    const Block block = SampleBlockBuffer::create(blockSize, 1, 1);
    const RealTime second = RealTime::frame2RealTime(8190, 48000);
    detector.detectOnsets(RealTime::zeroTime, nullptr, block.get(), nullptr);
    EXPECT_EQ(detector.tracker().steps(), 2048);
    detector.detectOnsets(second, block.get(), block.get(), nullptr);
    EXPECT_EQ(detector.tracker().steps(), 4096);
    EXPECT_EQ(detector.tracker().lastStepTime(), second + RealTime::frame2RealTime(8188, 48000));
}

TEST(OnsetDetectorTest, RefusesWhatItCannotAnalyse)
{
    OnsetDetector detector(48000.0f);
    const Block block = SampleBlockBuffer::create(blockSize, 1, 1);
    EXPECT_TRUE(detector.detectOnsets(RealTime::zeroTime, nullptr, block.get(), nullptr).empty());
    EXPECT_FALSE(detector.initialise(SubbandFilterBank::minimumFrames - 1, 512));
    EXPECT_FALSE(detector.initialise(blockSize, 0));
    EXPECT_FALSE(OnsetDetector(0.5f).initialise(blockSize, blockSize));
    ASSERT_TRUE(detector.initialise(blockSize, blockSize));
    EXPECT_TRUE(detector.detectOnsets(RealTime::zeroTime, nullptr, nullptr, nullptr).empty());
    const Block shorter = SampleBlockBuffer::create(blockSize - 1, 1, 1);
    EXPECT_TRUE(detector.detectOnsets(RealTime::zeroTime, nullptr, shorter.get(), nullptr).empty());
    EXPECT_EQ(detector.tracker().steps(), 0);
}

} // namespace
} // namespace onset_analyzer
