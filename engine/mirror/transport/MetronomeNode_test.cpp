/*
 * Checks the metronome at two levels: the stored click waveforms on a bare node, and the rendered
 * signal of a node driven by a real transport. MetronomeRig joins the two for the second kind,
 * running the transport first so that its context reaches the metronome in the same slice. Most
 * timing expectations rest on 120 bpm at 48 kHz, where a beat is 24000 frames and a sixteenth
 * 6000.
 */
#include "engine/mirror/transport/MetronomeNode.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/messages/kavel_core/TransportLine.h"
#include "engine/mirror/routing/AudioDestinationNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "engine/mirror/transport/MetronomeProcessor.h"
#include "engine/mirror/transport/TransportTestSupport.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace kvl::mirror {
namespace {

using engine::Arguments;
using testsupport::TransportRig;

struct ClickCase
{
    std::int32_t rate;
    std::uint32_t length;
};

TEST(MetronomeProcessor, ClickLastsFiveHundredTwelveSamplesAtFortyFourOne)
{
    // The length scales with the rate and drops the fraction: 512 * 48000 / 44100 is 557.28,
    // giving 557, and at 96000 it is 1114.56, giving 1114.
    for (const ClickCase c : {ClickCase{44100, 512}, {48000, 557}, {96000, 1114}}) {
        MetronomeNode node(nullptr, {}, {c.rate, 1024});
        EXPECT_EQ(node.processor().clickLength(), c.length) << c.rate;
    }
}

// The clicks against numpy's evaluation of the formula in double precision; the square wave's
// sign may differ only where the sine is within rounding of 0.
const char* const clickScript = R"(
import sys
import numpy as np
lines = open(sys.argv[1]).read().split('\n')
rate = float(lines[0])
worst = 0.0
for line, (f, db) in zip(lines[1:4], [(1200, 0), (600, 0), (600, -20)]):
    got = np.array([float(x) for x in line.split()])
    L = len(got)
    n = np.arange(L)
    g = 10 ** (db * 0.05)
    s = np.sin(2 * np.pi * f * n / rate)
    want = g * (1 + np.cos(np.pi * n / L)) / 2 * np.where(s >= 0, -1.0, 1.0)
    near_zero = np.abs(s) < 1e-3
    diff = np.abs(got - want)
    diff[near_zero] = np.minimum(diff[near_zero], np.abs(got + want)[near_zero])
    worst = max(worst, diff.max())
print("worst", worst)
sys.exit(0 if worst < 1e-4 else 1)
)";

// Writes the rate and then one line of samples per click, and lets the script compare them with
// the formula. At n = 0 the sine is 0, which the formula maps to -1 at full fade, so an accent or
// beat begins on exactly -1 and a tick on -0.1.
TEST(MetronomeProcessor, ClicksFollowTheFormula)
{
    for (const std::int32_t rate : {44100, 48000}) {
        MetronomeNode node(nullptr, {}, {rate, 1024});
        const MetronomeProcessor& processor = node.processor();
        std::ostringstream data;
        // Nine significant digits are enough to restore a 32-bit float exactly, so the text form
        // adds no error of its own.
        data.precision(9);
        data << rate << '\n';
        // The order must match the script's list of frequency and level pairs: 1200 Hz at 0 dB,
        // 600 Hz at 0 dB, 600 Hz at -20 dB.
        for (const auto kind :
             {MetronomeProcessor::accent, MetronomeProcessor::beat, MetronomeProcessor::tick}) {
            for (std::uint32_t n = 0; n < processor.clickLength(); ++n)
                data << processor.click(kind)[n] << ' ';
            data << '\n';
        }
        std::string output;
        EXPECT_TRUE(engine::testsupport::runPythonCheck(clickScript, data.str(), output))
            << rate << ": " << output;
    }
}

// FFTW over the click, zero-padded to a second: the strongest bin is the click's frequency.
TEST(MetronomeProcessor, FftwFindsTheClickFrequency)
{
    // The transform is as long as the rate, so bins lie 1 Hz apart and a bin's index is its
    // frequency in Hz.
    constexpr std::int32_t rate = 48000;
    MetronomeNode node(nullptr, {}, {rate, 1024});
    const MetronomeProcessor& processor = node.processor();
    for (const auto& [kind, frequency] : {std::pair{MetronomeProcessor::accent, 1200},
                                          {MetronomeProcessor::beat, 600},
                                          {MetronomeProcessor::tick, 600}}) {
        double* in = fftw_alloc_real(rate);
        fftw_complex* out = fftw_alloc_complex(rate / 2 + 1);
        const fftw_plan plan = fftw_plan_dft_r2c_1d(rate, in, out, FFTW_ESTIMATE);
        // fftw_alloc_real returns uninitialised memory, and the click fills just the first 557 of
        // the 48000 samples.
        std::fill_n(in, rate, 0.0);
        for (std::uint32_t n = 0; n < processor.clickLength(); ++n)
            in[n] = processor.click(kind)[n];
        fftw_execute(plan);
        std::int32_t peak = 0;
        double best = 0;
        // Starts at 1 to leave out the constant component, which is not a pitch.
        for (std::int32_t k = 1; k <= rate / 2; ++k) {
            const double power = out[k][0] * out[k][0] + out[k][1] * out[k][1];
            if (power > best) {
                best = power;
                peak = k;
            }
        }
        fftw_destroy_plan(plan);
        fftw_free(out);
        fftw_free(in);
        // A click of 557 samples lasts about 11.6 ms, which smears its spectrum over tens of Hz,
        // hence the wide tolerance.
        EXPECT_NEAR(peak, frequency, 30) << kind;
    }
    // Sample 100 is 1.25 periods into a 600 Hz wave, where the sine is at its crest, so rounding
    // can't flip the sign and the divisor is far from 0.
    EXPECT_NEAR(processor.click(MetronomeProcessor::tick)[100] /
                    processor.click(MetronomeProcessor::beat)[100],
                0.1, 1e-6)
        << "the tick is 20 dB below the beat";
}

// A metronome behind a real transport, as the document root runs them.
struct MetronomeRig
{
    explicit MetronomeRig(const MetronomeSettings& settings, double rate = 48000,
                          const engine::EngineServices* services = nullptr)
        : transport(rate), node(nullptr, settings, {std::int32_t(rate), 1024, services})
    {
    }
    // The first sample of every click started over `slices` slices, in order.
    std::vector<float> clickStarts(std::int32_t slices, std::int32_t frames = 1024)
    {
        std::vector<float> starts;
        for (std::int32_t s = 0; s < slices; ++s) {
            const engine::BlockContext& context = transport.slice(frames);
            node.processBlock(context);
            const engine::AudioBuffer* out = engine::resolvedAudioBuffer(node.getOutport(0));
            for (std::int32_t i = 0; i < frames; ++i) {
                // A constant buffer is taken as silence here; otherwise stride steps from one
                // frame to the next.
                const float sample = out->isConstant() ? 0.0f : out->data()[i * out->stride];
                if (!out->isConstant()) {
                    EXPECT_EQ(out->data()[i * out->stride + 1], sample);
                }
                // A start is a nonzero sample after a zero one. The square wave has no zeros
                // inside a click and its fade stays above 0 up to the last sample, so one click
                // counts once. Clicks must be separated by silence, which holds for sixteenths:
                // 6000 frames apart against 557 of sound.
                if (sample != 0 && previous == 0)
                    starts.push_back(sample);
                previous = sample;
            }
        }
        return starts;
    }
    void startAt(double beat)
    {
        transport.send(kvl::core::line::transport::message::playbackStartTime, Arguments::withDouble(beat));
        transport.send(kvl::core::line::transport::message::readyToStart);
    }

    TransportRig transport;
    MetronomeNode node;
    // Last sample seen, kept between clickStarts calls so that a click running across two calls
    // isn't counted again.
    float previous = 0;
};

// The metronome's output source bus carries the clicks to the destinations that list it: a stereo
// destination with it as its only source holds the metronome's signal, frame for frame.
TEST(MetronomeNode, ItsOutputSourceFeedsTheDestinationsThatListIt)
{
    MetronomeSettings settings{true, -12.0, false, 0};
    // The metronome's node takes ownership, so the test must not delete it.
    settings.output = new SelectableAudioSourceNode(nullptr, 0);
    MetronomeRig rig(settings);
    // Declared after the rig and therefore destroyed before it, while the source it lists still
    // exists.
    AudioDestinationNode destination(nullptr, 1024, 2);
    ASSERT_TRUE(destination.insertSource(0, rig.node.output()));
    rig.startAt(0);
    float peak = 0;
    // Eight slices are 8192 frames, about a third of a beat, so they hold the first click and the
    // silence after it.
    for (std::int32_t s = 0; s < 8; ++s) {
        const engine::BlockContext& context = rig.transport.slice(1024);
        rig.node.processBlock(context);
        // Mixing comes after the metronome has rendered, so both buffers compared below belong to
        // the same slice.
        destination.mixDown(context);
        const engine::AudioBuffer* clicks = engine::resolvedAudioBuffer(rig.node.getOutport(0));
        const engine::AudioBuffer* mixed = destination.outputBuffer();
        for (std::int32_t f = 0; f < 1024; ++f) {
            const float click = clicks->isConstant() ? clicks->data()[0] : clicks->data()[2 * f];
            const float heard = mixed->isConstant() ? mixed->data()[0] : mixed->data()[2 * f];
            ASSERT_EQ(heard, click) << "slice " << s << " frame " << f;
            peak = std::max(peak, std::abs(heard));
        }
    }
    // Without this, two silent buffers would also pass the comparison. At -12 dB the click begins
    // at about 0.25.
    EXPECT_GT(peak, 0.1f) << "the first beat clicks";
}

// One bar of 4/4 at 120 bpm (2 s at 48 kHz) and a little: accent, three beats, the next accent;
// with play ticks on, the twelve other sixteenths at -20 dB between them.
TEST(MetronomeNode, ClicksAccentBeatsAndTicksOfABar)
{
    const float gain = std::pow(10.0f, -12 * 0.05f);
    const float first = -1.0f; // every click starts on -1 at full fade
    for (const bool ticks : {false, true}) {
        SCOPED_TRACE(ticks ? "ticks" : "no ticks");
        MetronomeRig rig({true, -12.0, ticks, 0});
        rig.startAt(0);
        // 96 slices are 98304 frames: past the next accent at 96000, but short of the sixteenth at
        // 102000.
        const std::vector<float> starts = rig.clickStarts(96);
        ASSERT_EQ(starts.size(), ticks ? 17u : 5u);
        std::vector<float> expected;
        // Sixteenths 0 to 16 inclusive give the 17 starts; the multiples of four (0, 4, 8, 12, 16)
        // are the 5 that remain without ticks.
        for (std::int32_t sixteenth = 0; sixteenth <= 16; ++sixteenth) {
            if (sixteenth % 4 == 0)
                expected.push_back(first * gain);
            else if (ticks)
                expected.push_back(first * gain * 0.1f);
        }
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], expected[i], 1e-6) << i;
    }
}

// A record at time 0 starts its click at frame 1 (the comparison is strict); the alignment delay
// moves it later, across slices.
TEST(MetronomeNode, ClickStartsAfterItsRecordPlusTheAlignmentDelay)
{
    for (const std::int32_t delay : {0, 40}) {
        MetronomeRig rig({true, 0.0, false, delay});
        rig.startAt(0);
        // With a delay of 40 the click can't start in this 32-frame slice; it is due at frame 41,
        // which is frame 9 of the next one.
        const engine::BlockContext& context = rig.transport.slice(32);
        ASSERT_EQ(context.tickRecordCount, 1);
        rig.node.processBlock(context);
        const engine::AudioBuffer* out = engine::resolvedAudioBuffer(rig.node.getOutport(0));
        // Copied out because the second slice is read through the same buffer pointer. Each slice
        // adds 32 stereo frames, or 64 interleaved floats.
        std::vector<float> samples(out->data(), out->data() + 64);
        rig.node.processBlock(rig.transport.slice(32));
        samples.insert(samples.end(), out->data(), out->data() + 64);
        // Stays -1 if no click is found, which fails the check for either delay.
        std::int32_t firstFrame = -1;
        for (std::int32_t i = 0; i < 64 && firstFrame < 0; ++i) {
            if (samples[std::size_t(2 * i)] != 0)
                firstFrame = i;
        }
        EXPECT_EQ(firstFrame, 1 + delay);
    }
}

// Groove accent amount 1 at phase 0 and a quarter-note rate: beat 0 sits on a crest (1.5 × gain),
// beat 1 in a trough (0.5 × gain).
TEST(MetronomeNode, GrooveAccentScalesTheClicks)
{
    MetronomeRig rig({true, 0.0, false, 0});
    // The fields are enabled, shuffle rate and amount, then accent rate, amount and phase. Accent
    // rate 0 means half a cycle per beat, so crests fall on beats 0 and 2 and the trough on beat
    // 1.
    rig.transport.groove->setValues({true, 0, 0, 0, 1.0, 0});
    rig.startAt(0);
    // 50 slices are 51200 frames, enough to reach beat 2 at frame 48000.
    const std::vector<float> starts = rig.clickStarts(50);
    ASSERT_GE(starts.size(), 3u);
    EXPECT_NEAR(starts[0], -1.5f, 1e-5);
    EXPECT_NEAR(starts[1], -0.5f, 1e-3);
    EXPECT_NEAR(starts[2], -1.5f, 1e-3);
}

// Disabled, with the engine's pre-roll setting on: clicks during the pre-roll only.
TEST(MetronomeNode, PreRollSettingClicksOnlyDuringPreRoll)
{
    // Declared before the rig, which is given a pointer to it, so it is destroyed after the rig.
    engine::EngineServices services;
    services.settings().alwaysPlayMetronomeDuringPreRoll.store(true);
    MetronomeRig rig({false, 0.0, false, 0}, 48000, &services);
    rig.transport.send(kvl::core::line::transport::message::preRoll, Arguments::withInt32(1));
    rig.startAt(4);
    // The 94th slice runs 256 frames past the end of the pre-roll, so a count of 4 rather than 5
    // also shows that the beat at its end stays silent.
    const std::vector<float> preRoll = rig.clickStarts(94); // 4 beats at 120 bpm = 93.75 slices
    const std::vector<float> after = rig.clickStarts(100);
    EXPECT_EQ(preRoll.size(), 4u);
    EXPECT_TRUE(after.empty()) << after.size();

    MetronomeRig off({false, 0.0, false, 0});
    off.startAt(0);
    EXPECT_TRUE(off.clickStarts(100).empty()) << "disabled and no pre-roll";
}

TEST(MetronomeNode, StoppedMetronomeIsSilentAndForgetsItsQueue)
{
    MetronomeRig rig({true, 0.0, true, 0});
    rig.startAt(0);
    // 3072 frames let the first click finish and stop short of the tick at 6000.
    rig.clickStarts(3);
    rig.transport.send(kvl::core::line::transport::message::stopRequest);
    rig.node.processBlock(rig.transport.slice(64));
    const engine::AudioBuffer* out = engine::resolvedAudioBuffer(rig.node.getOutport(0));
    EXPECT_TRUE(out->isConstant());
    // The flag alone doesn't say which value is held, so the stored floats are checked for 0 too.
    for (std::uint32_t i = 0; i < engine::AudioBuffer::constantFloats; ++i)
        EXPECT_EQ(out->data()[i], 0.0f);

    // The message goes through the node to its processor while stopped; -20 dB is a gain of 0.1.
    // The temporary unique_ptr frees the arguments once the call is over.
    rig.node.applyAttribute(core::messages::metronome::level,
                            std::unique_ptr<Arguments>(Arguments::withDouble(-20)).get());
    EXPECT_NEAR(rig.node.processor().gain(), 0.1f, 1e-7);
}

TEST(MetronomeNode, SlicesAllocateNothing)
{
    // Ticks, an alignment delay, shuffle and accent are all switched on so that the run passes
    // through as much of the rendering as it can.
    MetronomeRig rig({true, -6.0, true, 7});
    rig.transport.groove->setValues({true, 1, 0.2, 2, 0.5, 0.25});
    rig.startAt(0);
    // Created after the setup, whose own allocations must not count.
    engine::testsupport::AllocationTrap trap;
    // Alternates 333 and 32 frames, so clicks often cross slice borders. The 182500 frames come to
    // about 3.8 s, or 7.6 beats at 120 bpm.
    for (std::int32_t s = 0; s < 1000; ++s)
        rig.node.processBlock(rig.transport.slice(s % 2 ? 32 : 333));
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace kvl::mirror
