/*
 * Checks the ladder filters from the coefficients outwards: first the per-frame coefficients
 * against the formulas in double precision, then settled levels, the slope of the spectrum, the
 * independence of channels and the absence of allocations. The filter tests share a small harness
 * that owns a processor and its input sources, feeds a signal by absolute frame number and returns
 * interleaved output. State therefore continues over successive slices, and a long response can be
 * gathered in blocks of at most 1024 frames.
 */
#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/processors/filters/LadderFilterProcessor.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>

namespace engine {
namespace {

using namespace testsupport;

TEST(LadderCoefficients, CutoffAndResonanceRows)
{
    const double pi = std::numbers::pi;
    // The largest pole coefficient, about 0.691, reached where the exponent is clamped: 2π × 0.187
    // is about 1.17495573.
    const double gMax = 1 - std::exp(-1.17495573);
    // At 440 Hz and 44100 the pole coefficient is about 0.061, which puts the feedback limit 0.5 /
    // g^4 in the tens of thousands. The k of these rows thus comes from the resonance alone: 7 is
    // clamped to 2.15 and -1 to 0. The pitch 140 row is about 26.6 kHz against a bound of about
    // 8.2 kHz.
    const struct
    {
        float cutoff, resonance;
        double rate, g, k, r;
    } rows[] = {
        {69, 0, 44100, 1 - std::exp(-2 * pi * 440 / 44100), 0, 1},
        {69, 1, 44100, 1 - std::exp(-2 * pi * 440 / 44100), 2.15, 3 / 0.85},
        {69, 0.5f, 44100, 1 - std::exp(-2 * pi * 440 / 44100), 1.075, 3 / (3 - 1.075)},
        {69, 7, 44100, 1 - std::exp(-2 * pi * 440 / 44100), 2.15, 3 / 0.85},
        {69, -1, 44100, 1 - std::exp(-2 * pi * 440 / 44100), 0, 1},
        {140, 0, 44100, gMax, 0, 1}, // above 0.187 × the rate
        // At 16 × 44.1 kHz pitch 160 stays below that bound, and 200 acts as 160.
        {200, 0, 705600, 1 - std::exp(-2 * pi * 440 * std::exp2(91.0 / 12) / 705600), 0, 1},
        {160, 0, 705600, 1 - std::exp(-2 * pi * 440 * std::exp2(91.0 / 12) / 705600), 0, 1},
        {150, 0, 705600, 1 - std::exp(-2 * pi * 440 * std::exp2(81.0 / 12) / 705600), 0, 1},
    };
    AudioSource cutoff(64, 1), resonance(64, 1), g(64, 1), k(64, 1), r(64, 1);
    for (const auto& row : rows) {
        cutoff.constant({row.cutoff});
        resonance.constant({row.resonance});
        LadderFilterProcessor::computeCoefficients(contextOf(64, row.rate), g.port.buffer(), k.port.buffer(),
                                                   r.port.buffer(), cutoff.port.buffer(),
                                                   resonance.port.buffer());
        // Constant controls must give a constant buffer, so frame 0 stands for the whole slice.
        EXPECT_TRUE(g.port.buffer()->isConstant());
        // The tolerance is relative because g passes twice through a fast approximate exponential;
        // k and r do not and are held to an absolute 1e-5.
        EXPECT_NEAR(g.at(0, 0), row.g, 2e-4 * row.g) << row.cutoff << " " << row.rate;
        EXPECT_NEAR(k.at(0, 0), row.k, 1e-5) << row.resonance;
        EXPECT_NEAR(r.at(0, 0), row.r, 1e-5) << row.resonance;
    }
    // A moving cutoff gives per-frame coefficients.
    cutoff.fill([](std::int32_t i, std::int32_t) { return 40.0f + float(i); });
    resonance.constant({0.2f});
    // The output buffers are still constant from the rows above, so this call also has to turn
    // them back into per-frame ones.
    LadderFilterProcessor::computeCoefficients(contextOf(64, 48000), g.port.buffer(), k.port.buffer(),
                                               r.port.buffer(), cutoff.port.buffer(),
                                               resonance.port.buffer());
    for (std::int32_t i = 0; i < 64; ++i) {
        // The pitches run from 40 to 103, about 82 Hz to 3136 Hz, with a separate expected value
        // for each frame.
        const double f = 440 * std::exp2((40.0 + i - 69) / 12);
        ASSERT_NEAR(g.at(i, 0), 1 - std::exp(std::max(-2 * pi * f / 48000, -1.17495573)), 3e-4) << i;
    }
}

// A ladder filter of either kind on one layout with constant controls.
struct Ladder
{
    Ladder(bool multimode, PortKind kind, float cutoff, float resonance,
           std::initializer_list<float> weights = {})
        : Ladder(multimode, kind, kind, cutoff, resonance, weights)
    {
    }
    Ladder(bool multimode, PortKind input, PortKind output, float cutoff, float resonance,
           std::initializer_list<float> weights)
        : channels(audioChannels(output))
    {
        // The record describes just the signal and the output. The number of inports is set by the
        // class, 3 or 8, and the controls are connected below.
        const ProcessorCreationRecord record = recordOf({input}, {output}, 0, {48000, 1024});
        if (multimode)
            processor = std::make_unique<MultimodeFilterProcessor>(record);
        else
            processor = std::make_unique<MoogFilterProcessor>(record);
        // The order of the sources is the port order, since index i is connected to inport i:
        // signal, cutoff, resonance, then the weights. A multimode ladder needs all five weights,
        // because its processing reads inports 3 to 7 in each slice.
        sources.push_back(std::make_unique<AudioSource>(1024, audioChannels(input)));
        sources.push_back(std::make_unique<AudioSource>(1024, 1));
        sources.back()->constant({cutoff});
        sources.push_back(std::make_unique<AudioSource>(1024, 1));
        sources.back()->constant({resonance});
        for (const float w : weights) {
            sources.push_back(std::make_unique<AudioSource>(1024, 1));
            sources.back()->constant({w});
        }
        // The inports are given addresses of ports inside the sources. Holding the sources by
        // unique_ptr keeps these addresses valid when the vector grows or the whole Ladder is
        // moved, as happens in a std::vector of ladders.
        for (std::size_t i = 0; i < sources.size(); ++i)
            processor->connectInport(std::int32_t(i), &sources[i]->port);
    }
    std::vector<float> slice(std::int32_t frames,
                             const std::function<float(std::int32_t, std::int32_t)>& value)
    {
        // The generator sees the absolute frame, so a signal runs on without a seam from one slice
        // to the next.
        sources[0]->fill([&](std::int32_t i, std::int32_t c) { return value(position + i, c); });
        processor->getProcessFunction()(contextOf(frames, 48000));
        position += frames;
        std::vector<float> out;
        for (std::int32_t i = 0; i < frames; ++i)
            for (std::int32_t c = 0; c < channels; ++c)
                out.push_back(sampleOf(outputOf(*processor), i, c));
        return out;
    }

    std::unique_ptr<LadderFilterProcessor> processor;
    std::vector<std::unique_ptr<AudioSource>> sources;
    // The output's channel count, which may differ from the input's.
    std::int32_t channels;
    // Absolute frame at which the next slice starts.
    std::int32_t position = 0;
};

TEST(MultimodeFilter, SettlesShapesAndMixesItsTaps)
{
    const auto constant = [](float v) { return [v](std::int32_t, std::int32_t) { return v; }; };
    // Lowpass tap of a constant 1: the shaped input.
    Ladder lowpass(true, PortKind::audioMono, 100, 0, {0, 0, 0, 0, 1});
    std::vector<float> out;
    for (std::int32_t n = 0; n < 8; ++n)
        out = lowpass.slice(1024, constant(1));
    EXPECT_NEAR(out.back(), 1 - 1.0 / 3456, 1e-6);
    // The input tap of ±100: clamped to 12 before the cubic, 11.5 after it.
    Ladder input(true, PortKind::audioStereo, 60, 0, {1, 0, 0, 0, 0});
    out = input.slice(16, [](std::int32_t, std::int32_t c) { return c ? -100.0f : 100.0f; });
    EXPECT_FLOAT_EQ(out[0], 11.5f);
    EXPECT_FLOAT_EQ(out[1], -11.5f);
    // 1, -4, 6, -4, 1 is a highpass: a constant dies away.
    Ladder highpass(true, PortKind::audioMono, 60, 0, {1, -4, 6, -4, 1});
    for (std::int32_t n = 0; n < 8; ++n)
        out = highpass.slice(1024, constant(0.1f));
    EXPECT_LT(std::abs(out.back()), 1e-5f);
}

// The Moog lowpass's impulse response through numpy's FFT: far above the cutoff the response falls
// by 24 dB per octave.
TEST(MoogFilter, FallsBy24DecibelsPerOctave)
{
    // Treats the samples as one impulse response and reads levels between FFT bins by
    // interpolation. The 16384 samples give bins about 2.9 Hz apart. Each slope compares a
    // frequency with its double, starting at 1760 Hz, four octaves above the cutoff, and may lie
    // between -25 and -22.5 dB.
    const char* script = R"(
import sys
import numpy as np
h = np.array(open(sys.argv[1]).read().split(), dtype=np.float64)
spectrum = np.abs(np.fft.rfft(h))
bin_hz = 48000.0 / len(h)
def level(f):
    return 20 * np.log10(np.interp(f / bin_hz, np.arange(len(spectrum)), spectrum))
slopes = [level(2 * f) - level(f) for f in (1760.0, 2500.0)]
print('dB per octave', slopes)
sys.exit(0 if all(-25.0 < s < -22.5 for s in slopes) else 1)
)";
    Ladder moog(false, PortKind::audioMono, 45, 0); // 110 Hz
    std::ostringstream data;
    data.precision(12);
    // The impulse occurs once, at absolute frame 0, and the other slices record its decay. At
    // 0.001 the cubic takes away about 3e-13, so the filter is practically linear, which a
    // frequency response presupposes.
    for (std::int32_t n = 0; n < 16; ++n)
        for (const float y :
             moog.slice(1024, [](std::int32_t i, std::int32_t) { return i == 0 ? 0.001f : 0.0f; }))
            data << y << ' ';
    std::string output;
    EXPECT_TRUE(runPythonCheck(script, data.str(), output)) << output;
}

// Four channels (and two) each run a ladder of their own: the same as one mono filter per channel,
// on the input channel it reads (channel c modulo the input's count: a mono input feeds every
// channel, a wider one gives its first channels).
TEST(LadderFilters, EveryChannelHasItsOwnLadder)
{
    const std::pair<PortKind, PortKind> layouts[] = {{PortKind::audioStereo, PortKind::audioStereo},
                                                     {PortKind::audioQuad, PortKind::audioQuad},
                                                     {PortKind::audioMono, PortKind::audioStereo},
                                                     {PortKind::audioMono, PortKind::audioQuad},
                                                     {PortKind::audioQuad, PortKind::audioStereo}};
    for (const bool multimode : {false, true})
        for (const auto& [input, output] : layouts) {
            const std::int32_t inputs = audioChannels(input);
            // The resonance of 0.8 gives a feedback of 1.72, so each ladder depends strongly on
            // its own past outputs, and state shared between channels would show.
            Ladder wide(multimode, input, output, 80, 0.8f, {0.5f, 0, 1, 0, 0.25f});
            std::vector<Ladder> mono;
            for (std::int32_t c = 0; c < wide.channels; ++c)
                mono.emplace_back(multimode, PortKind::audioMono, 80, 0.8f,
                                  std::initializer_list<float>{0.5f, 0, 1, 0, 0.25f});
            // Uneven slices, so that every channel's state has to be loaded and stored correctly
            // at each boundary.
            for (const std::int32_t frames : {100, 37, 256}) {
                const std::vector<float> out = wide.slice(frames, noiseAt);
                for (std::int32_t c = 0; c < wide.channels; ++c) {
                    // The mono ladder asks for its own channel 0 but is handed the one that wide
                    // channel c reads: for mono into quad, channel 0 each time.
                    const std::vector<float> one = mono[c].slice(
                        frames, [&](std::int32_t i, std::int32_t) { return noiseAt(i, c % inputs); });
                    // The wide and the mono ladder run different instantiations of the same
                    // routine, hence a tolerance of 1e-6 in place of equality.
                    for (std::int32_t i = 0; i < frames; ++i)
                        ASSERT_NEAR(out[i * wide.channels + c], one[i], 1e-6f)
                            << multimode << " channels " << wide.channels << " channel " << c << " frame "
                            << i;
                }
            }
        }
}

TEST(LadderFilters, AThousandSlicesAllocateNothing)
{
    Ladder moog(false, PortKind::audioStereo, 70, 0.9f);
    Ladder multimode(true, PortKind::audioStereo, 70, 0.9f, {1, -4, 6, -4, 1});
    // Source 1 is the cutoff. Moving it makes the Moog ladder compute coefficients per frame,
    // while the multimode one stays on constant coefficients, so both paths run under the trap.
    moog.sources[1]->fill([](std::int32_t i, std::int32_t) { return 50.0f + 0.05f * float(i); });
    double sum = 0;
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        // Lengths from 200 to 256 frames, changing with each slice.
        const std::int32_t frames = 200 + slice % 57;
        for (Ladder* l : {&moog, &multimode}) {
            // Calls the processor directly, because the harness's slice() builds a vector and
            // would itself be counted as allocating.
            l->processor->getProcessFunction()(contextOf(frames, 48000));
            sum += std::abs(sampleOf(outputOf(*l->processor), frames - 1, 1));
        }
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // Catches a ladder that diverges at a resonance of 0.9 within the thousand slices.
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
} // namespace engine
