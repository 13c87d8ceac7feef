/*
 * Plays short generated wave files through a sampler voice and compares what comes out with values
 * worked out in the test itself. The usual path is: write a file, describe a region in seconds,
 * build a SamplerVoice from both, feed notes slice by slice, then read the collected left and
 * right samples, the activity events and the player's own state. Constant files show gain and
 * timing, ramps show which file frame was read, and sines show pitch and continuity. Inputs such
 * as pitch or an offset are set before the slice that carries the note-on. Expected levels are
 * scaled by the interpolator's own gain.
 */
#include "engine/mirror/sampling/SamplePlayerProcessor.h"

#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/media/SamplePrimeLocation.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/messages/kavel_core/MultisampleResourceLine.h"
#include "engine/mirror/sampling/SamplerFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

namespace kvl::mirror::testsupport {
namespace {

constexpr double twoPi = 2 * std::numbers::pi;
// One whole frame in the player's fixed-point positions and increments: 2^32, so the upper half of
// the 64-bit value is the frame and the lower half the fraction.
constexpr double one = 4294967296.0;

// What the interpolator gives a constant signal: the sum of the taps at phase 0.
double dcGain()
{
    double sum = 0;
    // The first row of the table is phase 0. Its taps are summed rather than taken to add up to
    // exactly 1, so the tight tolerances below hold whatever the table's gain is.
    for (std::int32_t t = 0; t < engine::sincTaps; ++t)
        sum += engine::sincTable()[t];
    return sum;
}

// Start and end are in seconds of the file: region(0, 0.01) of a 48 kHz file covers frames 0 to
// 480. What is not set here keeps the defaults of the settings.
kvl::mirror::SingleSampleSettings region(double start, double end)
{
    kvl::mirror::SingleSampleSettings s;
    s.sampleStart = start;
    s.sampleEnd = end;
    return s;
}

TEST(SamplePlayerProcessor, KeytrackPitchInputAndGainSetIncrementAndGain)
{
    engine::buildInterpolationTables();
    TempFolder folder("sampler-pitch");
    const auto path = writeWave(folder / "dc.wav", 4800, 1, 48000, [](auto, auto) { return 0.5; });
    struct Case
    {
        const char* name;
        bool keytrack;
        std::int32_t key;
        float pitchInput;
        float fineTune;
        float gainDb;
        double ratio;
        double gain;
    };
    // Ratios are 2^(semitones / 12). Key 48 lies 12 below root 60, and the pitch input adds 5,
    // which leaves -7 and a ratio of about 0.667. The pitch input counts with or without keytrack,
    // whereas key and fine tune count only with it, so a fine tune of 12 without keytrack still
    // gives 1. The last case is 10^(-6 / 20) = 0.501187.
    const Case cases[] = {
        {"pitch +12, keytrack off", false, 72, 12, 0, 0, 2, 1},
        {"key 72 over root 60", true, 72, 0, 0, 0, 2, 1},
        {"key ignored without keytrack", false, 72, 0, 0, 0, 1, 1},
        {"fine tune with keytrack", true, 60, 0, 0.5f, 0, std::exp2(0.5 / 12), 1},
        {"fine tune without keytrack", false, 60, 0, 12, 0, 1, 1},
        {"key and pitch add", true, 48, 5, 0, 0, std::exp2(-7.0 / 12), 1},
        {"-6 dB", false, 60, 0, 0, -6, 1, 0.501187},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = region(0, 0.1);
        settings.keytrack = c.keytrack;
        settings.fineTune = c.fineTune;
        settings.gainDb = c.gainDb;
        // A new voice for each case, so no pitch, gain or position carries over from the one
        // before. File and engine both run at 48 kHz, which leaves the pitch as the only source of
        // the ratio.
        SamplerVoice voice(path, settings, 48000, 256);
        voice.pitch.constant({c.pitchInput});
        voice.slice({noteOn(0, c.key)});
        EXPECT_NEAR(double(voice.player->increment()) / one, c.ratio, 1e-9);
        EXPECT_NEAR(voice.player->gain(), c.gain, 1e-5);
        // Output frame 200 is clear of both ends: even at ratio 2 it reads around file frame 400,
        // well before the fade in the last 48 of the 4800 frames.
        EXPECT_NEAR(voice.left[200], 0.5 * dcGain() * c.gain, 1e-4);
    }
}

TEST(SamplePlayerProcessor, ANoteOnInsideASliceStartsAtItsFrame)
{
    TempFolder folder("sampler-onset");
    const auto path =
        writeWave(folder / "dc.wav", 4800, 2, 48000, [](auto, auto c) { return c ? -0.25 : 0.5; });
    SamplerVoice voice(path, region(0, 0.1), 48000, 256);
    voice.slice({noteOn(100, 60)});
    for (std::int32_t i = 0; i < 100; ++i)
        ASSERT_EQ(voice.left[std::size_t(i)], 0.0f) << i;
    // The interpolator reads from 7 frames before its position, so the first 7 frames after the
    // onset, 100 to 106, use taps that lie before the file's start. The constant level is expected
    // only once these have passed, with a frame to spare.
    for (std::int32_t i = 108; i < 256; ++i) {
        ASSERT_NEAR(voice.left[std::size_t(i)], 0.5 * dcGain(), 1e-6) << i;
        ASSERT_NEAR(voice.right[std::size_t(i)], -0.25 * dcGain(), 1e-6) << i;
    }
    ASSERT_FALSE(voice.activity.empty());
    // Activity times are finer than frames, with 256 units to a frame: the onset at frame 100 is
    // reported as 25600.
    EXPECT_EQ(voice.activity.back().time, 100 * 256);
    EXPECT_TRUE(voice.activity.back().value);
}

// The fade lasts the whole frames of a millisecond of the file; below 1 kHz a millisecond holds
// none and the fade takes one frame, never a division by zero.
TEST(SamplePlayerProcessor, TheFadeStepCoversTheWholeFramesOfAMillisecond)
{
    TempFolder folder("sampler-fade-step");
    // Pairs of file rate and expected fade length. At 44100 Hz a millisecond is 44.1 frames, of
    // which 44 count; at 500 Hz it is half a frame, which is raised to 1.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{48000, 48}, {44100, 44}, {8000, 8}, {500, 1}};
    for (const auto& [rate, frames] : cases) {
        SCOPED_TRACE(rate);
        const auto path = writeWave(folder / ("f" + std::to_string(rate) + ".wav"), rate, 1, rate,
                                    [](auto, auto) { return 0.5; });
        // The engine stays at 48 kHz while the file's rate changes. A length taken from the
        // engine's rate would give 48 in each case and fail for the other three.
        SamplerVoice voice(path, region(0, 0.5), 48000, 64);
        voice.slice({noteOn(0, 60)});
        EXPECT_FLOAT_EQ(voice.player->fadeStep(), -1.0f / float(frames));
        EXPECT_TRUE(std::isfinite(voice.player->fadeStep()));
    }
}

TEST(SamplePlayerProcessor, AnUnloopedRegionFadesOverItsLastFramesAndThenReportsItsEnd)
{
    TempFolder folder("sampler-fade");
    const auto path = writeWave(folder / "dc.wav", 4800, 1, 48000, [](auto, auto) { return 0.5; });
    SamplerVoice voice(path, region(0, 0.01), 48000, 256); // the region ends at frame 480
    // Two slices of 256 frames reach frame 512, so the region's end at 480 falls inside the second
    // one.
    voice.slice({noteOn(0, 60)});
    voice.slice();
    EXPECT_TRUE(voice.activity.back().value) << "still sounding in the slice where the fade ends";
    const double level = 0.5 * dcGain();
    // The fade takes frames 432 to 479. Its first frame is already one step down, at 47/48 of the
    // level, and its last one, k = 47, reaches 0.
    for (std::int32_t k = 0; k < 48; ++k)
        EXPECT_NEAR(voice.left[std::size_t(432 + k)], level * (1 - (k + 1) / 48.0), 1e-4) << k;
    // The frame just before the fade is still at full level, which pins the fade's first frame
    // from the other side.
    EXPECT_NEAR(voice.left[431], level, 1e-5);
    for (std::size_t i = 480; i < 512; ++i)
        EXPECT_EQ(voice.left[i], 0.0f) << i;
    voice.slice();
    // The end is reported one slice late: the slice in which the fade finishes still counts as
    // sounding, and the change to false comes at time 0 of the next.
    ASSERT_EQ(voice.activity.size(), 2u);
    EXPECT_EQ(voice.activity[1].time, 0);
    EXPECT_FALSE(voice.activity[1].value);
}

TEST(SamplePlayerProcessor, AReversedRegionStopsWithoutFadeAtItsStart)
{
    TempFolder folder("sampler-reverse");
    // On a ramp the output level tells which file frame was read: frame f holds f / 4800.
    const auto path = writeWave(folder / "ramp.wav", 4800, 1, 48000, [](auto f, auto) { return f / 4800.0; });
    auto settings = region(0.001, 0.01); // frames 48 to 480
    settings.reverse = true;
    // One slice of 512 frames is longer than the 432 frames of the region, so the stop happens in
    // the middle of it.
    SamplerVoice voice(path, settings, 48000, 512);
    voice.slice({noteOn(0, 60)});
    // Backwards through the ramp at full gain until the start, then nothing.
    EXPECT_NEAR(voice.left[100], (480 - 100) / 4800.0 * dcGain(), 5e-4);
    // Output frame i reads file frame 480 - i, so frame 431 reads 49, one before the region's
    // start at 48. It is still at full gain, which shows that no fade was applied. The tolerance
    // of 5e-4 is about 2.4 steps of the ramp.
    EXPECT_NEAR(voice.left[431], (480 - 431) / 4800.0 * dcGain(), 5e-4);
    // A stopped player has an increment of 0, and this holds already at the end of the slice in
    // which it stopped.
    EXPECT_EQ(voice.player->increment(), 0);
    for (std::size_t i = 433; i < 512; ++i)
        EXPECT_EQ(voice.left[i], 0.0f) << i;
    voice.slice();
    EXPECT_FALSE(voice.activity.back().value);
}

TEST(SamplePlayerProcessor, ALoopWrapsFromItsLastFrameBackByItsLength)
{
    TempFolder folder("sampler-loop");
    const auto path =
        writeWave(folder / "noise.wav", 4 * 44100, 1, 44100, [](auto f, auto) { return (f % 7) / 7.0; });
    auto settings = region(0, 4);
    settings.loopStart = 1.0;
    settings.loopEnd = 2.0;
    settings.loopEnable = true;
    // Slices of a single frame, so that the position can be looked at after each step.
    SamplerVoice voice(path, settings, 44100, 1);
    // The start offset is a fraction of the region. 87990 of 176400 frames starts the note 210
    // frames before the loop's end at 88200, which brings the wrap within the 600 steps below.
    voice.startOffset.constant({float(87990.0 / (4 * 44100))});
    voice.slice({noteOn(0, 60)});
    EXPECT_EQ(voice.player->loopStart(), std::int64_t(44100) << 32);
    EXPECT_EQ(voice.player->loopEnd(), std::int64_t(88200) << 32);
    std::int32_t wraps = 0;
    for (std::int32_t i = 0; i < 600; ++i) {
        // The shift drops the fraction, so the float rounding of the start offset does not disturb
        // the comparison of whole frames.
        const std::int64_t before = voice.player->position() >> 32;
        voice.slice();
        const std::int64_t after = voice.player->position() >> 32;
        if (after < before) {
            ++wraps;
            // The step from 88198 would land on 88199, the last frame of the loop, and there the
            // length of 44100 is taken off at once. The player goes on at 44099, one frame before
            // the loop start, and not at the loop start itself.
            EXPECT_EQ(before, 88198);
            EXPECT_EQ(after, 88199 - 44100);
        }
    }
    // One pass of the loop is 44100 frames, so 600 steps can cross its end only once.
    EXPECT_EQ(wraps, 1);

    // L = 0.5 of a 4 s region moves the loop start by 2 s.
    SamplerVoice moved(path, settings, 44100, 64);
    moved.loopStartOffset.constant({0.5f});
    moved.slice({noteOn(0, 60)});
    EXPECT_EQ(moved.player->loopStart(), std::int64_t(3 * 44100) << 32);
    // The loop's end moves along with its start: 1 s to 2 s becomes 3 s to 4 s, and the length
    // stays the same.
    EXPECT_EQ(moved.player->loopEnd() - moved.player->loopStart(), std::int64_t(44100) << 32);
}

TEST(SamplePlayerProcessor, AMonoFilePlaysOnBothOutputs)
{
    TempFolder folder("sampler-mono");
    const auto path = writeWave(folder / "sine.wav", 9600, 1, 48000,
                                [](auto f, auto) { return std::sin(twoPi * 440 * f / 48000); });
    SamplerVoice voice(path, region(0, 0.2), 48000, 128);
    // A pitch that is no whole number of semitones puts the reads between file frames, so the
    // comparison covers interpolated values too.
    voice.pitch.constant({3.3f});
    voice.run(2048, {noteOn(0, 60)});
    float peak = 0;
    for (std::size_t i = 0; i < voice.left.size(); ++i) {
        // The samples must be identical and not merely close: both outputs carry the one channel.
        ASSERT_EQ(voice.left[i], voice.right[i]) << i;
        peak = std::max(peak, std::abs(voice.left[i]));
    }
    // Two silent outputs would also be equal, so the sine itself has to be there.
    EXPECT_GT(peak, 0.8f);
}

// The frequency of the strongest component of x: a Hann-windowed DFT around the expected bin,
// refined by a parabola through the log magnitudes of the peak and its neighbours.
double peakFrequency(const std::vector<float>& x, std::size_t from, std::size_t n, double rate,
                     double expected)
{
    const auto magnitude = [&](std::int64_t bin) {
        std::complex<double> sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(twoPi * double(i) / double(n));
            sum += w * double(x[from + i]) * std::polar(1.0, -twoPi * double(bin) * double(i) / double(n));
        }
        return std::abs(sum);
    };
    // The bin nearest to the expected frequency. For 659.26 Hz, 8192 samples and 48 kHz this is
    // 112.5, rounded to 113; a bin is about 5.9 Hz wide.
    const auto centre = std::int64_t(std::llround(expected * double(n) / rate));
    std::int64_t best = centre;
    double bestMagnitude = 0;
    // Only four bins to either side are searched, about 23 Hz in the example above. A pitch
    // further off is not found, and the result then still differs from the expected one.
    for (std::int64_t bin = centre - 4; bin <= centre + 4; ++bin) {
        const double m = magnitude(bin);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = bin;
        }
    }
    const double a = std::log(magnitude(best - 1)), b = std::log(bestMagnitude),
                 c = std::log(magnitude(best + 1));
    // The vertex of the parabola, as an offset in bins from the best one: equal neighbours give 0,
    // and a louder upper neighbour moves it up. The scale of the magnitudes cancels out, so the
    // sum needs no normalising.
    return (double(best) + 0.5 * (a - c) / (a - 2 * b + c)) * rate / double(n);
}

TEST(SamplePlayerProcessor, ASineSevenSemitonesUpMeasuresItsNewPitch)
{
    TempFolder folder("sampler-fifth");
    const auto path = writeWave(folder / "a440.wav", 4 * 48000, 1, 48000,
                                [](auto f, auto) { return 0.5 * std::sin(twoPi * 440 * double(f) / 48000); });
    SamplerVoice voice(path, region(0, 4), 48000, 256);
    voice.pitch.constant({7});
    // The measurement uses samples 2048 to 10239 of these 12288, which leaves out the onset.
    voice.run(12288, {noteOn(0, 60)});
    const double expected = 440 * std::exp2(7.0 / 12);
    // 0.1 percent is about 0.66 Hz here, far less than one bin, so the check depends on the
    // refinement between bins.
    EXPECT_NEAR(peakFrequency(voice.left, 2048, 8192, 48000, expected), expected, expected * 0.001);
}

// Whole periods of a sine looped, with silence around the loop in the file: only the loop buffer
// can continue the signal over the seam. Every frame is compared with the same interpolation in
// double precision over the endless sine, at the positions the player's rule gives, in slices of
// several sizes.
TEST(SamplePlayerProcessor, ALoopOverWholePeriodsHasNoStepAtTheSeam)
{
    TempFolder folder("sampler-seam");
    // The loop start is a multiple of 48 too (500 periods), so sine(f) has the same value at a
    // frame and at that frame moved by the loop's length.
    constexpr std::int64_t loopStart = 24000, loopEnd = 28800; // 100 periods of 48 frames
    const auto sine = [](std::int64_t f) { return 0.5 * std::sin(twoPi * double(f) / 48); };
    // The right channel is the negated left one, so one reference serves both: left minus
    // reference and right plus reference must both vanish.
    const auto path = writeWave(folder / "seam.wav", 48000, 2, 48000, [&](std::int64_t f, std::int32_t c) {
        return f >= loopStart && f < loopEnd ? (c ? -sine(f) : sine(f)) : 0.0;
    });
    auto settings = region(0.5, 1.0);
    settings.loopStart = 0.5;
    settings.loopEnd = 0.6;
    settings.loopEnable = true;
    const float* table = engine::sincTable();
    // With 1 and 97 the seams fall at other places within a slice than with 256, and 97 does not
    // divide the loop's length.
    for (const std::int32_t block : {1, 97, 256}) {
        SCOPED_TRACE(block);
        SamplerVoice voice(path, settings, 48000, block);
        // About 1.0216 file frames per output frame, so the fraction keeps changing and many rows
        // of the table are used.
        voice.pitch.constant({0.37f});
        const std::int64_t frames = 3 * 4800;
        voice.run(frames, {noteOn(0, 60)});
        // The reference steps with the player's own rounded increment. Both then add the same
        // integers and cannot drift apart; whether the pitch is right is checked in other tests.
        const std::int64_t increment = voice.player->increment();
        std::int64_t position = loopStart << 32;
        double worst = 0;
        std::int32_t seams = 0;
        for (std::int64_t i = 0; i < frames; ++i) {
            // The cast keeps the lower 32 bits, the fraction of a frame.
            const auto fraction = std::uint32_t(position);
            const std::int64_t h = position >> 32;
            // The fraction's top 8 bits choose one of 256 rows and the next 16 are the way towards
            // the following row. The lowest 8 are dropped. A fraction of one half gives row 128
            // and x = 0.
            const double x = double((fraction >> 8) & 65535u);
            const float* row = table + std::size_t(fraction >> 24) * engine::sincRowFloats;
            double reference = 0;
            // A row holds its taps first and then, for each tap, the change per unit of x. Tap 7
            // lies on frame h. The sine is computed for any frame, so the reference has no seam of
            // its own.
            for (std::int32_t t = 0; t < engine::sincTaps; ++t)
                reference += (double(row[t]) + double(row[engine::sincTaps + t]) * x) * sine(h - 7 + t);
            // The first taps before the loop start read the silence there, as nothing has looped yet.
            if (i >= 16)
                worst = std::max({worst, std::abs(double(voice.left[std::size_t(i)]) - reference),
                                  std::abs(double(voice.right[std::size_t(i)]) + reference)});
            position += increment;
            // The player's wrap rule: one frame before the loop's end, the length is taken off.
            // Position 28799.3 becomes 23999.3, with the fraction kept.
            if (position >= (loopEnd << 32) - (std::int64_t(1) << 32)) {
                position -= (loopEnd - loopStart) << 32;
                ++seams;
            }
        }
        // 14400 output frames cover about 14700 file frames, some three passes. Without this check
        // a voice that never wrapped could go unnoticed.
        EXPECT_GE(seams, 2);
        EXPECT_LT(worst, 2e-6);
    }
}

TEST(SamplePlayerProcessor, NoteOffsChangeNoSoundAndOnlyLowerThePlayCount)
{
    TempFolder folder("sampler-off");
    const auto path = writeWave(folder / "dc.wav", 48000, 1, 48000, [](auto, auto) { return 0.5; });
    SamplerVoice voice(path, region(0, 1), 48000, 256);
    voice.slice({noteOn(0, 60)});
    EXPECT_EQ(voice.node->playCount(), 1);
    // Two note-offs for a single note-on: the first brings the count from 1 to 0, and the second
    // must leave it there.
    voice.slice({noteOff(10, 60), noteOff(20, 60)});
    EXPECT_EQ(voice.node->playCount(), 0) << "never below 0";
    // The slice that held the note-offs stays at full level to its end: a note-off starts no
    // release or fade.
    for (std::size_t i = 256; i < 512; ++i)
        ASSERT_NEAR(voice.left[i], 0.5 * dcGain(), 1e-6) << i;
    // A note-on right after an off at the same frame is taken in order.
    voice.slice({noteOff(30, 60), noteOn(30, 62), noteOn(30, 64)});
    // In order, the off leaves the count at 0 and the two note-ons raise it to 2. An off applied
    // last would leave 1.
    EXPECT_EQ(voice.node->playCount(), 2);
}

TEST(SamplePlayerProcessor, WithoutResourceDataTheOutputIsConstantSilenceAndTheVoiceEnded)
{
    TempFolder folder("sampler-none");
    const auto path = writeWave(folder / "dc.wav", 48000, 1, 48000, [](auto, auto) { return 0.5; });
    SamplerVoice voice(path, region(0, 1), 48000, 256);
    voice.slice({noteOn(0, 60)});
    // The resource becomes null at the start of the next slice, while the note is still sounding.
    voice.resource.events({{0, nullptr}});
    voice.slice();
    EXPECT_TRUE(engine::testsupport::outputOf(*voice.player).isConstant());
    EXPECT_EQ(voice.left.back(), 0.0f);
    EXPECT_FALSE(voice.activity.back().value);
    EXPECT_EQ(voice.player->primeLocation().stream(), nullptr);

    // A resource without a media item stops the next note.
    SamplerVoice empty(base::core::String(), region(0, 1), 48000, 256);
    empty.slice({noteOn(0, 60)});
    EXPECT_FALSE(empty.player->isPlaying());
    EXPECT_EQ(empty.left[100], 0.0f);
    EXPECT_FALSE(empty.activity.back().value);
}

TEST(SamplePlayerProcessor, DeactivationStopsTheVoiceAndReportsItsEnd)
{
    TempFolder folder("sampler-deactivate");
    const auto path = writeWave(folder / "dc.wav", 48000, 1, 48000, [](auto, auto) { return 0.5; });
    SamplerVoice voice(path, region(0, 1), 48000, 256);
    voice.slice({noteOn(0, 60)});
    // Called between two slices, with no event to announce it. The player must let go of stream
    // and sample at once, not in the next slice.
    voice.player->deactivate();
    EXPECT_FALSE(voice.player->isPlaying());
    EXPECT_EQ(voice.player->primeLocation().stream(), nullptr);
    EXPECT_EQ(voice.player->sampleData(), nullptr);
    voice.slice();
    EXPECT_EQ(voice.left.back(), 0.0f);
}

// A zone removed mid-note: its sample's node is deleted once the removing batch is applied, while
// the multisample stays announced. The voice ends at the next slice without reading the deleted
// sample (AddressSanitizer reports any read), and the next note finds no zone.
TEST(SamplePlayerProcessor, AVoiceWhoseZoneIsRemovedMidNoteEndsWithoutReadingItsSample)
{
    TempFolder folder("sampler-zone-removed");
    const auto path = writeWave(folder / "dc.wav", 48000, 1, 48000, [](auto, auto) { return 0.5; });
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "zones cleared" : "zone removed");
        SamplerVoice voice(path, region(0, 1), 48000, 256);
        // The multisample's one zone refers to the voice's own sample node, so deleting that node
        // later takes away exactly the data being played.
        kvl::mirror::MultiSampleResourceNode multisample(nullptr);
        auto zone = std::make_unique<kvl::mirror::MultisampleZoneNode>(
            nullptr, kvl::mirror::MultisampleZoneNode::Range{}, voice.node.get());
        multisample.childInserted(kvl::core::line::multisample_resource::relation::zones, zone.get(), 0);
        voice.resource.events({{0, multisample.getSamplerResourceData()}});
        voice.slice({noteOn(0, 60)});
        ASSERT_TRUE(voice.player->isPlaying());
        // The player holds a pointer into the node that is about to be deleted. Without this the
        // rest of the test would prove nothing.
        ASSERT_EQ(voice.player->sampleData(), &voice.node->data());

        // The batch that takes the zone out, then the model thread deletes the zone and its sample.
        if (clear)
            multisample.relationCleared(kvl::core::line::multisample_resource::relation::zones);
        else
            multisample.childRemoved(kvl::core::line::multisample_resource::relation::zones, zone.get(), 0);
        // The zone goes first, as it was built with a pointer to the sample's node.
        zone.reset();
        voice.node.reset();

        // The slice carries only a note-off, so it is not a new note that makes the player notice
        // the missing zone.
        voice.slice({noteOff(10, 60)});
        EXPECT_FALSE(voice.player->isPlaying());
        EXPECT_EQ(voice.player->sampleData(), nullptr);
        EXPECT_EQ(voice.player->primeLocation().stream(), nullptr);
        EXPECT_EQ(voice.left.back(), 0.0f);
        EXPECT_FALSE(voice.activity.back().value);
        voice.slice({noteOn(0, 60), noteOff(20, 60)});
        EXPECT_EQ(voice.player->sampleData(), nullptr);
        EXPECT_EQ(voice.left.back(), 0.0f);
    }
}

TEST(SamplePlayerProcessor, SlicesAllocateNothing)
{
    TempFolder folder("sampler-trap");
    const auto path = writeWave(folder / "sine.wav", 48000, 2, 48000,
                                [](auto f, auto c) { return 0.5 * std::sin(twoPi * double(f + c) / 48); });
    // The loop of 0.05 s keeps the voice going: 1000 slices of 256 frames last about 5.3 s, longer
    // than the file of 1 s.
    auto settings = region(0.2, 1.0);
    settings.loopStart = 0.3;
    settings.loopEnd = 0.35;
    settings.loopEnable = true;
    SamplerVoice voice(path, settings, 48000, 256);
    voice.slice({noteOn(0, 60)});
    // The voice collects its output in these vectors. Room for 1100 slices covers the 1001 that
    // are played, so their growth is not counted as an allocation.
    voice.left.reserve(1100 * 256);
    voice.right.reserve(1100 * 256);
    // Set only after the first slice, so what the start of the note allocates is not counted.
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        // The pitch changes from slice to slice, between 0 and 1.2 semitones, so the work of
        // following it is measured as well.
        voice.pitch.constant({float(i % 5) * 0.3f});
        voice.slice(i % 100 == 0 ? std::initializer_list<engine::NoteTriggerEvent>{noteOff(7, 60)}
                                 : std::initializer_list<engine::NoteTriggerEvent>{});
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // A voice that had stopped would allocate nothing either.
    EXPECT_TRUE(voice.player->isPlaying());
}

} // namespace
} // namespace kvl::mirror::testsupport
