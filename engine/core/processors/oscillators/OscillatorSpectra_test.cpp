// Spectra measured with FFTW: the parabolic sine's harmonics, plain and refined; the frequency
// shifter's sidebands per channel; and the classic oscillator's saw against a naive saw.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/audio/FrequencyShifterAtomProcessor.h"
#include "engine/core/processors/oscillators/SineOscillatorProcessor.h"
#include "engine/core/processors/oscillators/SurgeClassicOscillatorAtomProcessor.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace engine::oscillator_spectra_test {
namespace {

using namespace testsupport;

constexpr double rate = 48000;
// Frames per slice, and the length of the sources' buffers; a slice must not exceed it.
constexpr std::int32_t block = 512;

// Power per bin of x under a four-term Blackman-Harris window (side lobes below -92 dB).
std::vector<double> powerSpectrum(const std::vector<float>& x)
{
    const auto n = std::int32_t(x.size());
    // FFTW's own allocators give the alignment its fast routines want, and the memory has to go
    // back through fftw_free. A real transform of n samples yields n / 2 + 1 bins, from 0 Hz to
    // half the rate.
    double* in = fftw_alloc_real(std::size_t(n));
    fftw_complex* out = fftw_alloc_complex(std::size_t(n / 2 + 1));
    const fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    for (std::int32_t i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        // The weight is 0.00006 at the first sample and 1 in the middle. Fading the ends keeps a
        // tone that does not fit the length from smearing over the whole spectrum.
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        in[i] = w * double(x[std::size_t(i)]);
    }
    fftw_execute(plan);
    // The values are not normalised for length or window, so they are meaningful only as ratios
    // within one spectrum or between equal lengths.
    std::vector<double> power(std::size_t(n / 2 + 1));
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
    return power;
}

// The power within `halfWidth` bins of frequency hz.
double bandPower(const std::vector<double>& power, std::int32_t n, double hz, std::int32_t halfWidth = 5)
{
    // The window spreads a tone over about four bins each side and rounding adds up to half a bin,
    // so the default of five takes in the whole lobe. Bins beyond either end of the spectrum are
    // skipped.
    const auto centre = std::int32_t(std::lround(hz * n / rate));
    double sum = 0;
    for (std::int32_t k = centre - halfWidth; k <= centre + halfWidth; ++k)
        if (k >= 0 && k < std::int32_t(power.size()))
            sum += power[std::size_t(k)];
    return sum;
}

double decibels(double ratio)
{
    // The factor is 10 because the ratio is of powers: 0.0001 is -40 dB.
    return 10 * std::log10(ratio);
}

// Channel `channel` of `frames` frames of a processor's outport 0, after `warmUp` frames.
std::vector<float> render(Processor& p, std::int32_t frames, std::int32_t warmUp, std::int32_t channel,
                          const std::function<void(std::int32_t start)>& before = {})
{
    std::vector<float> x;
    // Whole blocks are rendered and the surplus dropped: 48000 frames without warm-up take 94
    // blocks, of which the last 128 frames are discarded.
    for (std::int32_t start = 0; start < warmUp + frames; start += block) {
        // The hook runs before its slice is processed, so it can still change the inputs for it.
        if (before)
            before(start);
        p.processFunction()(contextOf(block, rate));
        for (std::int32_t i = 0; i < block; ++i)
            if (start + i >= warmUp && std::int32_t(x.size()) < frames)
                x.push_back(sampleOf(outputOf(p), i, channel));
    }
    return x;
}

TEST(SineOscillatorSpectrum, HighQualityLowersTheHarmonicsOfOneKilohertz)
{
    constexpr std::int32_t n = 48000; // one hertz a bin
    // Indexed by the quality flag: 0 is plain, 1 is refined.
    double loudest[2] = {};
    for (const bool highQuality : {false, true}) {
        SineOscillatorProcessor sine(
            recordOf({PortKind::audioMono}, {PortKind::audioMono}, 0, {48000, block}), {}, highQuality);
        AudioSource frequency(block, 1);
        frequency.constant({1000});
        sine.connectInport(0, &frequency.port);
        sine.attach(nullptr);
        // No warm-up is needed, as the sine starts at phase zero and 48000 frames hold 1000
        // cycles.
        const std::vector<double> power = powerSpectrum(render(sine, n, 0, 0));
        const double fundamental = bandPower(power, n, 1000);
        std::ostringstream harmonics;
        double top = -400;
        // Harmonics 2 to 23 are searched, those below half the rate; the report lists them up to
        // the ninth, but the loudest is taken over the full range.
        for (std::int32_t h = 2; h * 1000 < 24000; ++h) {
            const double level = decibels(bandPower(power, n, h * 1000.0) / fundamental);
            top = std::max(top, level);
            if (h <= 9)
                harmonics << " h" << h << " " << std::lround(level) << " dB";
        }
        loudest[highQuality] = top;
        RecordProperty(highQuality ? "high_quality_harmonics" : "plain_harmonics", harmonics.str());
        std::printf("%s:%s\n", highQuality ? "high quality" : "plain", harmonics.str().c_str());
    }
    // The parabola's third harmonic lies near -28 dB; the refinement takes every harmonic well below.
    EXPECT_LT(loudest[0], -25);
    // The lower bound guards the measurement: a plain sine far cleaner than a parabola would mean
    // that the refinement was on or the harmonics were missed.
    EXPECT_GT(loudest[0], -35);
    EXPECT_LT(loudest[1], loudest[0] - 15);
}

TEST(FrequencyShifterSpectrum, EachChannelMovesByItsOwnShift)
{
    constexpr std::int32_t n = 48000;
    FrequencyShifterAtomProcessor shifter(
        recordOf({PortKind::audioStereo, PortKind::audioStereo}, {PortKind::audioStereo}, 0, {48000, block}));
    AudioSource signal(block, 2), shift(block, 2);
    // Opposite shifts per channel, so swapping the channels or applying one shift to both fails
    // the test.
    shift.constant({100, -100});
    shifter.connectInport(0, &signal.port);
    shifter.connectInport(1, &shift.port);
    shifter.attach(nullptr);
    std::vector<float> channels[2];
    for (std::int32_t start = 0; start < 4096 + n; start += block) {
        // The phase counts from the start of the whole run, so the tone continues across blocks;
        // restarting it in each one would add clicks to the spectrum. Both channels get the same
        // tone.
        signal.fill([start](std::int32_t i, std::int32_t) {
            return float(std::sin(2 * std::numbers::pi * 1000 * (start + i) / rate));
        });
        shifter.processFunction()(contextOf(block, rate));
        // The first 4096 frames, eight blocks, are left out so that the start-up transient does
        // not count.
        for (std::int32_t i = 0; i < block; ++i)
            for (std::int32_t c = 0; c < 2; ++c)
                if (start + i >= 4096 && std::int32_t(channels[c].size()) < n)
                    channels[c].push_back(sampleOf(outputOf(shifter), i, c));
    }
    // The unwanted sideband of each channel lies where the other channel's tone belongs, as far
    // below 1000 Hz as the wanted one is above, or the reverse.
    const double wanted[2] = {1100, 900}, other[2] = {900, 1100};
    for (std::int32_t c = 0; c < 2; ++c) {
        const std::vector<double> power = powerSpectrum(channels[c]);
        double total = 0;
        for (double p : power)
            total += p;
        const double main = bandPower(power, n, wanted[c]);
        EXPECT_GT(main / total, 0.99) << "channel " << c << " carries its shifted tone";
        EXPECT_LT(decibels(bandPower(power, n, other[c]) / main), -40) << "channel " << c;
        // The unshifted input must not leak through: -40 dB is a ten-thousandth of the tone's
        // power.
        EXPECT_LT(decibels(bandPower(power, n, 1000) / main), -40) << "channel " << c;
        // About the input's level.
        const double rms = std::sqrt(
            std::inner_product(channels[c].begin(), channels[c].end(), channels[c].begin(), 0.0) / n);
        // A sine of amplitude 1 has an RMS of 0.707, so the shifter must neither halve nor double
        // the level.
        EXPECT_NEAR(rms, std::sqrt(0.5), 0.05) << c;
    }
}

// The share of a signal's power that lies off the harmonics of f0 (and off 0 Hz), in dB.
double offHarmonicDecibels(const std::vector<float>& x, double f0)
{
    const auto n = std::int32_t(x.size());
    const std::vector<double> power = powerSpectrum(x);
    std::vector<bool> harmonic(power.size(), false);
    // Runs one harmonic past half the rate, so that a band centred just above the end still marks
    // the bins it reaches below it.
    for (std::int32_t h = 0; h * f0 < rate / 2 + f0; ++h) {
        const auto centre = std::int32_t(std::lround(h * f0 * n / rate));
        // Marking bins before summing counts each one once even where bands overlap. At note 60
        // harmonics are some 357 bins apart, so the 13 marked for each leave nearly all the
        // spectrum to show aliasing.
        for (std::int32_t k = centre - 6; k <= centre + 6; ++k)
            if (k >= 0 && k < std::int32_t(power.size()))
                harmonic[std::size_t(k)] = true;
    }
    double on = 0, off = 0;
    // The conditional selects the variable itself, so the sum is added to either on or off.
    for (std::size_t k = 0; k < power.size(); ++k)
        (harmonic[k] ? on : off) += power[k];

    return decibels(off / (on + off));
}

TEST(ClassicOscillatorSpectrum, TheSawAliasesFarLessThanANaiveSaw)
{
    constexpr std::int32_t n = 65536;
    for (const float note : {60.0f, 84.0f, 108.0f}) {
        // Equal temperament from note 69 at 440 Hz: about 261.6, 1046.5 and 4186 Hz. The higher
        // the note, the stronger the harmonics that fold back.
        const double f0 = 440 * std::exp2((note - 69) / 12.0);
        SurgeClassicOscillatorAtomProcessor osc(
            recordOf({PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                      PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::intParameter,
                      PortKind::trigger},
                     {PortKind::audioStereo}, 0, {48000, block}));
        AudioSource inputs[7] = {{block, 1}, {block, 1}, {block, 1}, {block, 1},
                                 {block, 1}, {block, 1}, {block, 1}};
        const float values[7] = {note, 0, 0.5f, 0.5f, 0, 0, 0}; // a saw: shape 0, no sub, sync or detune
        for (std::int32_t i = 0; i < 7; ++i) {
            inputs[i].constant({values[i]});
            osc.connectInport(i, &inputs[i].port);
        }
        IntSource unison(PortKind::intParameter);
        unison.events({{carriedEventTime, 1}});
        osc.connectInport(7, &unison.port);
        osc.attach(nullptr);
        // 8192 frames, 16 blocks, let the integrator settle before the measurement starts.
        const std::vector<float> saw = render(osc, n, 8192, 0);

        std::vector<float> naive(n);
        for (std::int32_t i = 0; i < n; ++i) {
            const double t = f0 * i / rate;
            // Jumps from 1 to -1 between two samples with nothing limiting the band. Its level
            // need not match the oscillator's, because the measure is a share of each signal's own
            // power.
            naive[std::size_t(i)] = float(2 * (t - std::floor(t)) - 1);
        }
        const double ours = offHarmonicDecibels(saw, f0), theirs = offHarmonicDecibels(naive, f0);
        std::printf("note %g: off the harmonics %.1f dB, naive %.1f dB\n", note, ours, theirs);
        // The 12-tap step's transition band lets the harmonics just above half the rate fold back
        // at about -50 dB each, which bounds the gain to some 18 to 20 dB at these notes.
        RecordProperty("note_" + std::to_string(std::lround(note)),
                       std::to_string(ours) + " " + std::to_string(theirs));
        EXPECT_LT(ours, theirs - 15) << note;
    }
}

} // namespace
} // namespace engine::oscillator_spectra_test
