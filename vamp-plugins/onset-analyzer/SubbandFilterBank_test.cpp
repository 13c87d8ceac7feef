/*
 * Compares the filter bank's output with a direct convolution in double precision, then checks
 * block continuity, the impulse response, the tap sums, non-finite input and refusals. Helpers
 * make repeatable signals and wrap them in one-channel blocks, while the outputs go to buffers
 * with one layer per band. The reference takes its kernels from the bank itself, so it tests the
 * convolution alone; the impulse and sum tests look at the kernels' shape.
 */
#include "vamp-plugins/onset-analyzer/SubbandFilterBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace onset_analyzer {
namespace {

using engine::SampleBlockBuffer;
using Block = base::core::SmartPtr<SampleBlockBuffer>;

constexpr std::array<float, 4> edges{200.0f, 800.0f, 2000.0f, 5000.0f};

Block makeBlock(const std::vector<float>& samples)
{
    Block block = SampleBlockBuffer::create(static_cast<std::int64_t>(samples.size()), 1, 1);
    std::copy(samples.begin(), samples.end(), block->signal(0));
    return block;
}

Block makeBands(std::int64_t frames)
{
    return SampleBlockBuffer::create(frames, 1, SubbandFilterBank::bandCount);
}

// Uniform noise plus a chirp from 50 Hz to 10 kHz at 44.1 kHz.
std::vector<float> noiseAndChirp(std::size_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> samples(frames);
    const double rate = 44100.0;
    // Sweep rate in Hz per second. The phase 50 t + sweep t^2 / 2 has the derivative 50 + sweep t,
    // which reaches 10 kHz at the end; without the factor 0.5 the chirp would climb to 19950 Hz.
    const double sweep = (10000.0 - 50.0) / (static_cast<double>(frames) / rate);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        samples[i] =
            noise(random) +
            0.6f * static_cast<float>(std::sin(2.0 * std::numbers::pi * (50.0 * t + 0.5 * sweep * t * t)));
    }
    return samples;
}

// Band outputs of a direct 257-tap convolution in double; the frames before the block come from
// the end of previous.
std::vector<double> directBand(const SubbandFilterBank& bank, std::int32_t band,
                               const std::vector<float>& previous, const std::vector<float>& samples)
{
    const auto kernel = bank.kernel(band);
    const auto sampleAt = [&](std::int64_t index) -> double {
        if (index >= 0)
            return samples[static_cast<std::size_t>(index)];
        // Index -1 is the last sample of previous: with 8192 samples, -256 gives 7936. An empty or
        // short previous makes back negative, and the 0 returned matches the bank's zero padding.
        const std::int64_t back = static_cast<std::int64_t>(previous.size()) + index;
        return back >= 0 ? previous[static_cast<std::size_t>(back)] : 0.0;
    };
    std::vector<double> out(samples.size());
    for (std::int64_t t = 0; t < static_cast<std::int64_t>(samples.size()); ++t) {
        double sum = 0.0;
        for (std::int32_t m = 0; m < SubbandFilterBank::taps; ++m)
            sum += static_cast<double>(kernel[m]) * sampleAt(t - m);
        out[static_cast<std::size_t>(t)] = sum;
    }
    return out;
}

float peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float value : samples)
        peak = std::max(peak, std::abs(value));
    return peak;
}

// GoogleTest builds a new fixture for each test, so no test sees kernels or scratch contents left
// by another.
class SubbandFilterBankTest : public testing::Test
{
protected:
    SubbandFilterBankTest() { bank.setup(edges, 44100.0f); }
    SubbandFilterBank bank;
};

TEST_F(SubbandFilterBankTest, MatchesDirectConvolution)
{
    struct Case
    {
        std::size_t frames;
        bool withPrevious;
        bool withNext;
    };
    // 7936 frames fill exactly one segment. 8192 need a second one for the last 256 outputs, most
    // of whose input lies past the block. 65536 take nine, of which the middle seven lie wholly
    // inside the block and are read in place.
    for (const Case& c : {Case{7936, true, true}, Case{8192, true, false}, Case{8192, false, true},
                          Case{65536, true, true}, Case{65536, false, false}}) {
        SCOPED_TRACE(testing::Message()
                     << c.frames << " frames, previous " << c.withPrevious << ", next " << c.withNext);
        const std::vector<float> samples = noiseAndChirp(c.frames, 1);
        const std::vector<float> previous =
            c.withPrevious ? noiseAndChirp(c.frames, 2) : std::vector<float>{};
        // The reference never receives these samples, so a match with withNext set shows that next
        // changes no output.
        const std::vector<float> following = noiseAndChirp(c.frames, 3);
        const Block block = makeBlock(samples);
        const Block before = c.withPrevious ? makeBlock(previous) : Block();
        const Block after = makeBlock(following);
        const Block bands = makeBands(static_cast<std::int64_t>(c.frames));
        ASSERT_TRUE(bank.process(*block, *bands, before.get(), c.withNext ? after.get() : nullptr));

        // Scaled by the peak because the rounding error of a single-precision FFT grows with the
        // signal level.
        const double tolerance = 1e-5 * peakOf(samples);
        for (std::int32_t band = 0; band < SubbandFilterBank::bandCount; ++band) {
            const std::vector<double> expected = directBand(bank, band, previous, samples);
            // Keeping just the largest deviation gives a failing band one message instead of one
            // per frame.
            double worst = 0.0;
            for (std::size_t t = 0; t < c.frames; ++t)
                worst = std::max(worst, std::abs(expected[t] - bands->signal(band, 0)[t]));
            EXPECT_LE(worst, tolerance) << "band " << band;
        }
    }
}

TEST_F(SubbandFilterBankTest, ConsecutiveBlocksContinueTheirConcatenation)
{
    // Not a multiple of the 7936 outputs per segment, so the cuts differ: the second block's
    // segments begin at frames 10000 and 17936 of the whole, the joined run's at 0, 7936 and
    // 15872. The results therefore agree within rounding, not bit for bit.
    const std::size_t frames = 10000;
    const std::vector<float> whole = noiseAndChirp(2 * frames, 4);
    const Block first = makeBlock({whole.begin(), whole.begin() + frames});
    const Block second = makeBlock({whole.begin() + frames, whole.end()});
    const Block joined = makeBlock(whole);
    const Block firstBands = makeBands(frames);
    const Block secondBands = makeBands(frames);
    const Block joinedBands = makeBands(2 * frames);
    ASSERT_TRUE(bank.process(*first, *firstBands, nullptr, second.get()));
    // The first 256 outputs here reach back into the first block; without it zeros would take the
    // place of those samples.
    ASSERT_TRUE(bank.process(*second, *secondBands, first.get(), nullptr));
    ASSERT_TRUE(bank.process(*joined, *joinedBands, nullptr, nullptr));

    const float tolerance = 1e-5f * peakOf(whole);
    for (std::int32_t band = 0; band < SubbandFilterBank::bandCount; ++band) {
        const float* all = joinedBands->signal(band, 0);
        for (std::size_t t = 0; t < frames; ++t) {
            ASSERT_NEAR(firstBands->signal(band, 0)[t], all[t], tolerance)
                << "band " << band << " frame " << t;
            ASSERT_NEAR(secondBands->signal(band, 0)[t], all[frames + t], tolerance)
                << "band " << band << " frame " << frames + t;
        }
    }
}

TEST_F(SubbandFilterBankTest, ImpulseGivesEachWindowedKernel)
{
    std::vector<float> samples(8192, 0.0f);
    samples[0] = 1.0f;
    const Block block = makeBlock(samples);
    const Block bands = makeBands(8192);
    ASSERT_TRUE(bank.process(*block, *bands, nullptr, nullptr));
    for (std::int32_t band = 0; band < SubbandFilterBank::bandCount; ++band) {
        SCOPED_TRACE(testing::Message() << "band " << band);
        const float* out = bands->signal(band, 0);
        const auto kernel = bank.kernel(band);
        for (std::int32_t t = 0; t < SubbandFilterBank::taps; ++t)
            ASSERT_NEAR(out[t], kernel[t], 1e-6f) << "frame " << t;
        // Output t sums samples t - 256 to t, so from frame 257 on the impulse has left the
        // filter.
        for (std::int32_t t = SubbandFilterBank::taps; t < 8192; ++t)
            ASSERT_NEAR(out[t], 0.0f, 1e-6f) << "frame " << t;
        const auto peak =
            std::max_element(out, out + 8192, [](float a, float b) { return std::abs(a) < std::abs(b); });
        // Frame 128 is the centre tap and thus the filter's delay; equal end taps are part of the
        // symmetry that makes the phase linear.
        EXPECT_EQ(peak - out, 128);
        EXPECT_EQ(kernel[0], kernel[256]);
    }
}

TEST_F(SubbandFilterBankTest, TapSumsShareTheLowestFrequencies)
{
    // The scale e/fs centres each low-pass transition on half its edge, so at 257 taps the 200 Hz
    // low-pass stays well below unity and band 1 carries the rest of the lowest frequencies.
    const float expected[] = {0.58f, 0.43f, 0.0f, 0.0f};
    float total = 0.0f;
    for (std::int32_t band = 0; band < SubbandFilterBank::bandCount; ++band) {
        // The sum of the taps is the gain at 0 Hz. For 200 Hz the sinc has its first zero about
        // 220 taps from the centre, beyond the 128 kept on each side, hence the low 0.58.
        const auto kernel = bank.kernel(band);
        float sum = 0.0f;
        for (float tap : kernel)
            sum += tap;
        EXPECT_NEAR(sum, expected[band], 0.01f) << "band " << band;
        total += sum;
    }
    // The inner edges cancel across the bands, which leaves the gain of the 5 kHz low-pass.
    EXPECT_NEAR(total, 1.0f, 0.02f);
}

TEST_F(SubbandFilterBankTest, NonFiniteSamplesEnterAsZero)
{
    std::vector<float> samples = noiseAndChirp(16384, 5);
    std::vector<float> previous = noiseAndChirp(16384, 6);
    std::vector<float> cleaned = samples;
    std::vector<float> cleanedPrevious = previous;
    // One sample in the copied first segment, one in a middle segment read in place, one in the
    // history taken from the previous block.
    for (std::size_t frame : {100u, 9000u}) {
        samples[frame] =
            frame == 100 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        cleaned[frame] = 0.0f;
    }
    // The history is frames 16128 to 16383 of previous, so this sample lands at index 172 of the
    // first segment.
    previous[16300] = -std::numeric_limits<float>::infinity();
    cleanedPrevious[16300] = 0.0f;

    const Block bands = makeBands(16384);
    const Block expected = makeBands(16384);
    // The temporary blocks live until the end of the full expression, so the pointer from get()
    // stays valid throughout process.
    ASSERT_TRUE(bank.process(*makeBlock(samples), *bands, makeBlock(previous).get(), nullptr));
    ASSERT_TRUE(bank.process(*makeBlock(cleaned), *expected, makeBlock(cleanedPrevious).get(), nullptr));
    // Exact equality is asked because both runs feed the same values to the FFT, even where one
    // copies a segment and the other reads it in place. A NaN that got through would fail as well,
    // since it equals nothing.
    for (std::int32_t band = 0; band < SubbandFilterBank::bandCount; ++band)
        for (std::int64_t t = 0; t < 16384; ++t)
            ASSERT_EQ(bands->signal(band, 0)[t], expected->signal(band, 0)[t])
                << "band " << band << " frame " << t;
}

TEST_F(SubbandFilterBankTest, RefusesWhatItCannotFilter)
{
    // A block shorter than one segment's outputs would have the first segment read past its end.
    const Block shortBlock = makeBlock(std::vector<float>(7935, 0.5f));
    const Block shortBands = makeBands(7935);
    EXPECT_FALSE(bank.process(*shortBlock, *shortBands, nullptr, nullptr));
    // The input of 0.5 would give a nonzero first output, so 0 shows that the refusal came before
    // any write.
    EXPECT_EQ(shortBands->signal(0, 0)[0], 0.0f);

    const Block block = makeBlock(std::vector<float>(8192, 0.5f));
    EXPECT_FALSE(bank.process(*block, *SampleBlockBuffer::create(8192, 1, 1), nullptr, nullptr));
    // 8192 band frames pass the minimum, so here the refusal comes from the block being shorter
    // than bands.
    EXPECT_FALSE(bank.process(*shortBlock, *makeBands(8192), nullptr, nullptr));

    SubbandFilterBank unset;
    EXPECT_FALSE(unset.process(*block, *makeBands(8192), nullptr, nullptr));
}

} // namespace
} // namespace onset_analyzer
