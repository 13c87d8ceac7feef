// The subbands of a streamed file against a direct FIR in double precision of the four
// windowed-sinc responses, with zeros beyond the file.
#include "engine/core/media/MediaManager.h"
#include "engine/core/media/SamplePrimeLocation.h"
#include "engine/core/media/StreamFixture.h"
#include "engine/core/media/SubbandFilterBank.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace engine {
namespace {

using namespace engine::testing;

constexpr std::int64_t bankFrames = SampleStream::blockFrames;
// The reference spells out its own length and centre, so a change to the bank's constants cannot
// move both sides of the comparison together.
constexpr std::int32_t bankTaps = 1025;

// The four responses from their definition, in double.
std::array<std::vector<double>, 4> referenceResponses(double rate)
{
    const auto lowpass = [&](double f, int n) {
        const double a = f / rate;
        const double x = (n - 512) * a;
        return x == 0.0 ? a : a * std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    };
    std::array<std::vector<double>, 4> h;
    for (auto& band : h)
        band.resize(bankTaps);
    for (int n = 0; n < bankTaps; ++n) {
        // 1024 is the tap count less one, which makes the window symmetric with its peak of 1 at
        // tap 512.
        const double w = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * n / 1024.0);
        h[0][n] = w * lowpass(250, n);
        h[1][n] = w * (lowpass(920, n) - lowpass(250, n));
        h[2][n] = w * (lowpass(3150, n) - lowpass(920, n));
        h[3][n] = w * ((n == 512 ? 1.0 : 0.0) - lowpass(3150, n));
    }
    return h;
}

// Writes a noisy chirp to a float file, has the manager stream it with subbands, and checks the
// result in two ways: the bands must add up to the input, and each band must equal a direct
// convolution with the reference responses.
TEST(SubbandFilterBank, BandsMatchADirectFirAndSumToTheInput)
{
    TempFolder folder("subband-fir");
    constexpr double rate = 48000;
    // 161072 frames make three blocks, the third with 30000 frames of signal and silence after
    // them.
    constexpr std::int64_t frames = 2 * bankFrames + 30000; // the last block ends early
    std::vector<std::vector<float>> signal(2, std::vector<float>(frames));
    // The fixed seed gives the same signal on each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (std::int64_t k = 0; k < frames; ++k) {
        const double t = double(k) / rate;
        // A chirp from 20 Hz to about 8 kHz over the file, over noise; the channels differ.
        const auto chirp = float(0.4 * std::sin(2.0 * std::numbers::pi * (20.0 * t + 1450.0 * t * t)));
        signal[0][std::size_t(k)] = chirp + noise(random);
        signal[1][std::size_t(k)] = 0.5f * noise(random) - chirp;
    }
    const auto path = nativePath(folder / "chirp.wav");
    {
        WaveSampleFile file;
        file.setFormat({0, Float32, 2, std::int32_t(rate)});
        file.open(path, WaveSampleFile::write);
        const float* channels[] = {signal[0].data(), signal[1].data()};
        ASSERT_TRUE(file.writeFrames(channels, frames));
        // Closed before the manager opens the same path, so that the whole file is there to read.
        file.close();
    }
    MediaManager manager;
    MediaItemReference* handle = manager.acquireSampleMediaItem(path, 0);
    SampleStream* stream = handle->item->getStream();
    auto* location = new SimpleSamplePrimeLocation;
    location->firstBlock = 0;
    location->lastBlock = 2;
    location->flags = SimpleSamplePrimeLocation::wantsSamples | SimpleSamplePrimeLocation::wantsSubbands;
    // The range and flags are set before the stream is attached. The loop below loads the subbands
    // without waiting, so the test relies on them being ready when this call returns.
    location->setStream(stream);

    const auto h = referenceResponses(rate);
    // The direct sum reaches 512 frames to either side: frame 0 with m = 1024 asks for frame -512,
    // which has to count as silence, as do frames past the end.
    const auto input = [&](std::int32_t channel, std::int64_t k) {
        return k >= 0 && k < frames ? double(signal[std::size_t(channel)][std::size_t(k)]) : 0.0;
    };
    for (std::int64_t block = 0; block < 3; ++block) {
        const SampleBlockBuffer* bands = stream->block(block)->subbands.load();
        ASSERT_NE(bands, nullptr);
        for (std::int32_t channel = 0; channel < 2; ++channel) {
            SCOPED_TRACE("block " + std::to_string(block) + " channel " + std::to_string(channel));
            // The sum is cheap enough to check at every frame; the direct FIR costs 1025 products
            // per frame and band, so it runs on chosen frames only.
            double worstSum = 0.0;
            for (std::int64_t k = 0; k < bankFrames; ++k) {
                double sum = 0.0;
                for (std::int32_t b = 0; b < 4; ++b)
                    sum += bands->signal(b, channel)[k];
                worstSum = std::max(worstSum, std::abs(sum - input(channel, block * bankFrames + k)));
            }
            EXPECT_LT(worstSum, 1e-5);
            // The block's edges, the segment joins and a spread of frames between them.
            std::vector<std::int64_t> checked;
            // 61 shares no factor with the hop of 7168, so the checked frames fall at shifting
            // places within the segments.
            for (std::int64_t k = 0; k < bankFrames; k += 61)
                checked.push_back(k);
            // Joins lie at 0, 7168, 14336 and so on; around 7168 this adds frames 7165 to 7170.
            // The range test drops the negative frames at join 0.
            for (std::int64_t join = 0; join <= bankFrames; join += SubbandFilterBank::hop)
                for (std::int64_t k = join - 3; k < join + 3; ++k)
                    if (k >= 0 && k < bankFrames)
                        checked.push_back(k);
            // The last 512 frames draw on the following block, so they show whether the
            // neighbour's samples were joined correctly.
            for (std::int64_t k = bankFrames - 600; k < bankFrames; k += 7)
                checked.push_back(k);
            double worst = 0.0;
            for (std::int32_t b = 0; b < 4; ++b)
                for (const std::int64_t k : checked) {
                    const std::int64_t frame = block * bankFrames + k;
                    double expected = 0.0;
                    for (std::int32_t m = 0; m < bankTaps; ++m)
                        expected += h[std::size_t(b)][std::size_t(m)] * input(channel, frame + 512 - m);
                    worst = std::max(worst, std::abs(double(bands->signal(b, channel)[k]) - expected));
                }
            EXPECT_LT(worst, 1e-5);
        }
    }
    // The location was given the stream of the handle's item, so it goes before the reference to
    // that item.
    location->release();
    manager.releaseReference(handle);
}

} // namespace
} // namespace engine
