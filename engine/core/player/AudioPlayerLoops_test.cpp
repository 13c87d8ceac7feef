// The twelve frame loops against a double-precision scalar reference written from their
// definition: the windowed-sinc coefficients and the half-band allpass chains computed here in
// double, the source frames read one at a time.
#include "engine/core/media/SamplePrimeLocation.h"
#include "engine/core/player/AudioPlayerProcessor.h"
#include "engine/core/player/PlayerFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace engine {
namespace {

using namespace engine::testing;

constexpr double pi = std::numbers::pi;

// Tap 7 is the centre, and c is the distance from the tap to the position: phase 128 and tap 8
// give -0.5. The window is 1 at c = 0 and 0 at c = 8 and -8. Phase 256 is valid too, since the
// slope of phase 255 needs it.
double coefficient(std::int32_t phase, std::int32_t tap)
{
    const double c = 7 - tap + phase / 256.0;
    const double x = 0.85 * pi * c;
    // At c = 0 the quotient would be 0/0, so its limit is given directly.
    const double sinc = c == 0 ? 0.85 : 0.85 * std::sin(x) / x;
    const double d = c - 8;
    return sinc * (0.42 - 0.5 * std::cos(2 * pi * d / 16) + 0.08 * std::cos(4 * pi * d / 16));
}

// Keeps its own copy of the voice and its own filter history, so frame() has to be called once per
// output frame, in order.
struct Reference
{
    // Source sample of channel c and signal s (band or plain) at frame k.
    double source(std::int32_t c, std::int32_t s, std::int64_t k) const
    {
        float scratch[1];
        const float* p = signals == 4 ? stream->readSubbandFrames(s, c, k, 1, scratch, nullptr)
                                      : stream->readFrames(c, k, 1, scratch, nullptr);
        return *p;
    }
    double sample(std::int32_t c, std::int64_t position, bool interpolated) const
    {
        double sum = 0;
        for (std::int32_t s = 0; s < signals; ++s) {
            const std::int64_t at = (position >> 32) + voice.bandOffset[s];
            if (!interpolated) {
                sum += source(c, s, at);
                continue;
            }
            const auto fraction = std::uint32_t(position);
            const auto phase = std::int32_t(fraction >> 24);
            const double sub = double((fraction >> 8) & 0xFFFF);
            for (std::int32_t t = 0; t < 16; ++t) {
                const double a = coefficient(phase, t);
                // The step between neighbouring phases is split into 65536 parts. A fraction of
                // 0x80400000 gives phase 128 and sub 16384, a quarter of the way to phase 129.
                const double slope = (coefficient(phase + 1, t) - a) / 65536;
                sum += source(c, s, at - 7 + t) * (a + slope * sub);
            }
        }
        return sum;
    }
    // One frame of the loop's definition; false once the voice is done.
    std::array<double, 2> frame(bool interpolated, bool twice)
    {
        AudioPlayerVoice& v = voice;
        // The fade steps down before the gain is taken and up after it, in the same order as the
        // loop; moving either step would shift the curve by one frame.
        if (v.remaining <= 0)
            v.fadePos = std::max(0, v.fadePos - 1);
        const std::int64_t ip = v.pos >> 32;
        std::int64_t index = v.fadePos;
        if (fadeLen + ip >= v.regionEnd)
            index = std::min<std::int64_t>(v.fadePos, std::max<std::int64_t>(0, v.regionEnd - ip));
        // The fade curve in closed form, not quite 0 or 1 inside the fade: a length of 3 gives
        // about 0.146, 0.5 and 0.854 before full gain.
        const double gain =
            index < fadeLen ? 0.5 - 0.5 * std::cos(pi * double(index + 1) / (fadeLen + 1)) : 1.0;
        if (v.remaining > 0 && v.fadePos < fadeLen)
            ++v.fadePos;
        const std::int32_t last = channels == 2 ? 1 : 0;
        std::array<double, 2> out{};
        if (twice) {
            const std::int64_t half = v.pos + v.incr / 2;
            std::array<double, 4> x{sample(0, v.pos, true), sample(last, v.pos, true), previous[0],
                                    previous[1]};
            // Replaced only after x has taken the old values, which gives the second pair its
            // delay.
            previous = {sample(0, half, true), sample(last, half, true)};
            // Three first-order allpass sections in series, each feeding the next. Lanes 0 and 1
            // take the current position through halfA, lanes 2 and 3 the earlier half step through
            // halfB. Each section has a gain of 1 at zero frequency, so half the sum of both paths
            // keeps the level there.
            for (std::int32_t st = 0; st < 3; ++st) {
                for (std::int32_t l = 0; l < 4; ++l) {
                    const double a = l < 2 ? halfA[st] : halfB[st];
                    const double y =
                        a * (x[std::size_t(l)] - y1[st][std::size_t(l)]) + x1[st][std::size_t(l)];
                    x1[st][std::size_t(l)] = x[std::size_t(l)];
                    y1[st][std::size_t(l)] = y;
                    x[std::size_t(l)] = y;
                }
            }
            out = {0.5 * (x[0] + x[2]), 0.5 * (x[1] + x[3])};
        } else {
            out = {sample(0, v.pos, interpolated), sample(last, v.pos, interpolated)};
        }
        v.pos += v.incr;
        --v.remaining;
        return {out[0] * gain, out[1] * gain};
    }

    AudioPlayerVoice voice;
    SampleStream* stream = nullptr;
    std::int32_t signals = 1;
    std::int32_t channels = 2;
    std::int32_t fadeLen = 0;
    std::array<double, 2> previous{};
    // Last input of each section per lane, with the last output in y1. Both start at zero, so the
    // voice's filter must as well.
    std::array<std::array<double, 4>, 3> x1{};
    std::array<std::array<double, 4>, 3> y1{};
    static constexpr double halfA[3] = {0.060297392308712006, 0.41259071230888367, 0.7727156281471252};
    static constexpr double halfB[3] = {0.215971440076828, 0.6043586134910583, 0.9238861203193665};
};

// A file whose blocks 0 and 1 are loaded with their subbands.
struct PrimedFile
{
    PrimedFile(const std::filesystem::path& path, std::int32_t channels)
        : file(writeFile(path, 3 * SampleStream::blockFrames, channels, 48000,
                         [](std::int64_t f, std::int32_t c) {
                             // The first sine gets 997 for channel 0 and 1497 for channel 1, so
                             // swapped channels would show in the comparison.
                             return sine(997 + 500 * c, 48000, f) + 0.3f * sine(6000, 48000, f) +
                                    0.1f * frameValue(f, c);
                         }))
    {
        location = new SimpleSamplePrimeLocation;
        location->flags = SimpleSamplePrimeLocation::wantsSamples | SimpleSamplePrimeLocation::wantsSubbands;
        location->firstBlock = 0;
        location->lastBlock = 1;
        location->setStream(file.stream);
    }
    // Runs before the members are destroyed, so the location is released while the file member
    // still exists.
    ~PrimedFile() { location->release(); }
    LoadedFile file;
    SimpleSamplePrimeLocation* location = nullptr;
};

TEST(AudioPlayerLoops, EachLoopMatchesTheDoublePrecisionReference)
{
    // Declared first and so destroyed last, after the two files that live in it.
    TempFolder folder("player-loops");
    PrimedFile stereo(folder / "stereo.wav", 2);
    PrimedFile mono(folder / "mono.wav", 1);
    struct Case
    {
        std::int32_t loop;
        double increment;
    };
    // Every loop, forwards and backwards, starting before the block boundary at 65536.
    const Case cases[] = {{1, 1.25},  {2, 1.0},  {3, 2.5},   {4, 1.0},  {5, 1.5},  {6, 1.0},
                          {7, 1.3},   {8, 1.0},  {9, 0.77},  {10, 1.1}, {11, 0.5}, {12, 0.9},
                          {11, -1.0}, {5, -1.7}, {12, 1.19}, {7, 3.75}};
    for (const Case& c : cases) {
        const bool subbands = c.loop <= 4 || c.loop == 9 || c.loop == 10;
        const bool stereoLoop =
            c.loop == 1 || c.loop == 2 || c.loop == 5 || c.loop == 6 || c.loop == 9 || c.loop == 11;
        SampleStream* stream = stereoLoop ? stereo.file.stream : mono.file.stream;
        PlayerRun run(48000, 64);
        AudioPlayerProcessor& player = run.player;
        player.setSourceForTest(stream,
                                subbands ? AudioNoteSource::stretchSubbands : AudioNoteSource::stretch);
        player.updateFadeLength(true);
        const std::int32_t fadeLen = player.fadeLength();

        AudioPlayerVoice& v = player.voice(0);
        v.reset();
        v.mode = subbands ? 4 : 1;
        v.channels = stream->channels();
        // Forward cases start at 64000.37 and reverse ones at 66500.37, so at -1.0 the voice
        // passes back over 65536 after about 965 frames.
        v.pos = std::int64_t((64000.3721 + (c.increment < 0 ? 2500 : 0)) * 4294967296.0);
        v.incr = std::int64_t(c.increment * 4294967296.0);
        // 1.25 selects an oversampled loop, while 1.19 stays with plain interpolation.
        v.oversample = std::fabs(c.increment) > 1.2;
        v.bandOffset[0] = -3;
        v.bandOffset[1] = 5;
        v.bandOffset[2] = -40;
        v.bandOffset[3] = 11;
        // In forward cases the region ends about 1200 output frames in, ahead of the 1500 frames
        // set here, so they pass through the region fade first and the stop afterwards.
        v.remaining = 1500;
        v.regionEnd =
            c.increment > 0 ? v.integerPosition() + std::int64_t(1200 * c.increment) : v.noRegionEnd;
        v.stream = stream;
        v.inUse = true;
        v.active = true;
        ASSERT_EQ(AudioPlayerProcessor::loopOf(v), c.loop);

        Reference ref;
        ref.voice = v;
        ref.stream = stream;
        ref.signals = v.mode;
        ref.channels = v.channels;
        ref.fadeLen = fadeLen;

        constexpr std::int32_t frames = 2000;
        // Filled with 7 so that a frame left unwritten fails the comparison.
        std::vector<float> out(2 * frames, 7.0f);
        // Two slices, so that position, fade and filter state have to carry over at frame 700.
        player.renderVoices(v, out.data(), 0, 700, false);
        player.renderVoices(v, out.data(), 700, frames - 700, false);
        double worst = 0;
        for (std::int32_t i = 0; i < frames; ++i) {
            // Past the fade-out tail the renderer clears to zero. The even loops up to 8 read
            // directly; the others interpolate.
            const auto expected = i < 1500 + fadeLen
                                      ? ref.frame(!(c.loop % 2 == 0 && c.loop <= 8), v.oversample)
                                      : std::array<double, 2>{};
            worst = std::max({worst, std::fabs(out[std::size_t(2 * i)] - expected[0]),
                              std::fabs(out[std::size_t(2 * i + 1)] - expected[1])});
        }
        EXPECT_LT(worst, 1e-5) << "loop " << c.loop << " increment " << c.increment;
        // Holds as long as the fade is no longer than 500 frames, the room left after frame 1500.
        EXPECT_FALSE(v.inUse) << "loop " << c.loop;
    }
}

} // namespace
} // namespace engine
