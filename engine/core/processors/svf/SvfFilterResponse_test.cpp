// The filter's responses against scipy: each type's impulse response at one step per frame, its
// spectrum held against the analog prototype under the bilinear map (scipy.signal.freqs at
// tan(w / 2) / g), with the g and k the kernel used.
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/processors/svf/SvfCoefficients.h"
#include "engine/core/processors/svf/SvfFilterAtomProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace engine::svf_response_test {
namespace {

using namespace testsupport;

constexpr std::int32_t block = 512;
constexpr std::int32_t length = 16384;

struct Case
{
    std::int32_t type;
    float cutoff, q, gain;
};

// Channel 0's response to a unit impulse after a silent slice (which takes the limit gain from 0
// to 1), `length` frames.
std::vector<float> impulseResponse(const Case& c)
{
    SvfFilterAtomProcessor processor(
        recordOf({PortKind::audioQuad}, {PortKind::audioQuad}, 0, {48000, block}), {},
        {1, svf::none, 0, svf::q});
    AudioSource signal(block, 4), cutoff(block, 1), gain(block, 1), resonance(block, 1);
    IntSource type(PortKind::intParameter);
    processor.connectInport(0, &signal.port);
    processor.connectInport(1, &type.port);
    processor.connectInport(2, &cutoff.port);
    processor.connectInport(3, &gain.port);
    processor.connectInport(4, &resonance.port);
    processor.attach(nullptr);
    cutoff.constant({c.cutoff});
    gain.constant({c.gain});
    resonance.constant({c.q});
    type.events({{carriedEventTime, c.type}});
    signal.constant({0, 0, 0, 0});
    processor.processFunction()(contextOf(block, 48000));
    std::vector<float> response;
    for (std::int32_t start = 0; start < length; start += block) {
        signal.fill([&](std::int32_t i, std::int32_t) { return start + i == 0 ? 1.0f : 0.0f; });
        processor.processFunction()(contextOf(block, 48000));
        for (std::int32_t i = 0; i < block; ++i)
            response.push_back(sampleOf(outputOf(processor), i, 0));
    }
    return response;
}

// The g and k the kernel of `type` computes.
std::pair<float, float> coefficientsOf(const Case& c)
{
    AudioSource cutoff(8, 1), gain(8, 1), resonance(8, 1);
    cutoff.constant({c.cutoff});
    gain.constant({c.gain});
    resonance.constant({c.q});
    svf::CoefficientBuffers buffers(8);
    const svf::Kernel kernel = svf::kernelFor(4, 1, svf::none, c.type);
    const AudioBuffer* k = svf::computeCoefficients(
        kernel.recipe(), kernel.steps,
        {cutoff.port.buffer(), gain.port.buffer(), resonance.port.buffer(), svf::q, 1, 1.0 / 48000, 8},
        buffers.targets());
    return {buffers.g->data()[0], k ? k->data()[0] : 1.0f};
}

const char* const script = R"(
import sys
import numpy as np
from scipy.signal import freqs
lines = open(sys.argv[1]).read().split('\n')
failures = 0
for i in range(0, len(lines) - 1, 2):
    kind, g, k, gain = lines[i].split()
    g, k, gain = float(g), float(k), float(gain)
    h = np.array([float(x) for x in lines[i + 1].split()])
    if kind == 'lowpass24':
        n = 1 << 18
        spectrum = np.abs(np.fft.rfft(h, n))
        at = lambda f: 20 * np.log10(spectrum[int(round(f / 48000 * n))])
        slope = at(2000) - at(4000)
        if abs(slope - 24) > 2:
            print('lowpass24 slope', slope); failures += 1
        continue
    denominator = {'shelf': [1, 1, 1]}.get(kind, [1, k, 1])
    numerator = {
        'lowpass12': [1], 'highpass12': [1, 0, 0], 'bandpass': [1, 0], 'notch': [1, 0, 1],
        'allpass': [1, -k, 1], 'bell': [1, gain * k, 1],
        # u + (G - 1)(l + b) and u + (G - 1)(u - l)
        'loshelf': [1, gain, gain], 'hishelf': [gain, gain, 1],
    }[kind]
    if kind in ('loshelf', 'hishelf'):
        denominator = [1, 1, 1]
    n = 1 << 16
    w = np.linspace(0, np.pi, n // 2 + 1)[1:-1]
    measured = np.abs(np.fft.rfft(h, n))[1:-1]
    _, expected = freqs(numerator, denominator, worN=np.tan(w / 2) / g)
    expectedDb = 20 * np.log10(np.maximum(np.abs(expected), 1e-30))
    measuredDb = 20 * np.log10(np.maximum(measured, 1e-30))
    # The step gain a comes from the reciprocal estimate (1.5 x 2^-12), which leaves the notch's
    # zero that far from the circle: near the notch the response meets a floor at about -68 dB.
    floor = -40 if kind == 'notch' else -60
    audible = (expectedDb > floor) & (w / np.pi * 24000 >= 20) & (w / np.pi * 24000 <= 20000)
    worst = np.max(np.abs(measuredDb - expectedDb)[audible])
    if worst > 0.1:
        print(kind, 'off by', worst, 'dB'); failures += 1
sys.exit(1 if failures else 0)
)";

TEST(SvfFilterResponse, TypesAgainstTheirAnalogPrototypes)
{
    const struct
    {
        const char* name;
        Case c;
    } cases[] = {
        {"lowpass12", {svf::lowpass12, 1000, 0.7f, 1}},
        {"lowpass12", {svf::lowpass12, 5000, 4, 1}},
        {"highpass12", {svf::highpass12, 1000, 0.7f, 1}},
        {"bandpass", {svf::bandpass, 2000, 2, 1}},
        {"notch", {svf::notch, 1000, 0.5f, 1}},
        {"allpass", {svf::allpass, 3000, 0.7f, 1}},
        {"bell", {svf::bell, 1000, 1.5f, 4}},
        {"bell", {svf::bell, 8000, 0.7f, 0.25f}},
        {"loshelf", {svf::loshelf, 500, 0.7f, 3}},
        {"hishelf", {svf::hishelf, 4000, 0.7f, 0.3f}},
        {"lowpass24", {svf::lowpass24, 250, 0.7f, 1}},
    };
    std::ostringstream data;
    data.precision(9);
    for (const auto& [name, c] : cases) {
        const auto [g, k] = coefficientsOf(c);
        data << name << ' ' << g << ' ' << k << ' ' << c.gain << '\n';
        for (const float x : impulseResponse(c))
            data << x << ' ';
        data << '\n';
    }
    std::string output;
    EXPECT_TRUE(runPythonCheck(script, data.str(), output)) << output;
}

// A processor of one layout with its sources, as the response tests drive it.
struct Filter
{
    Filter(PortKind kind, std::int32_t filterType, float cutoffHz, float q, float gainFactor)
        : processor(recordOf({kind}, {kind}, 0, {48000, block}), {}, {1, svf::none, 0, svf::q}),
          signal(block, audioChannels(kind))
    {
        Outport* sources[] = {&signal.port, &type.port, &cutoff.port, &gain.port, &resonance.port};
        for (std::int32_t port = 0; port < 5; ++port)
            processor.connectInport(port, sources[port]);
        processor.attach(nullptr);
        cutoff.constant({cutoffHz});
        gain.constant({gainFactor});
        resonance.constant({q});
        type.events({{carriedEventTime, filterType}});
    }
    void run() { processor.processFunction()(contextOf(block, 48000)); }

    SvfFilterAtomProcessor processor;
    AudioSource signal, cutoff{block, 1}, gain{block, 1}, resonance{block, 1};
    IntSource type{PortKind::intParameter};
};

// Constant inputs settle: lowpass24 and hishelf at the input, loshelf at gain x the input,
// highpass24 and bandpass12 at 0; in every channel group.
TEST(SvfFilterResponse, ConstantInputsSettle)
{
    const struct
    {
        std::int32_t type;
        float gain, factor;
    } rows[] = {{svf::lowpass24, 1, 1},       {svf::hishelf, 3, 1},    {svf::loshelf, 3, 3},
                {svf::loshelf, 0.25f, 0.25f}, {svf::highpass24, 1, 0}, {svf::bandpass12, 1, 0}};
    const float input[] = {0.5f, -0.25f, 0.75f, 1};
    for (const PortKind kind : {PortKind::audioQuad, PortKind::audioStereo, PortKind::audioMono}) {
        for (const auto& row : rows) {
            Filter f(kind, row.type, 250, 0.7f, row.gain);
            f.signal.fill([&](std::int32_t, std::int32_t c) { return input[c]; });
            for (std::int32_t i = 0; i < 40; ++i)
                f.run();
            for (std::int32_t c = 0; c < audioChannels(kind); ++c)
                EXPECT_NEAR(sampleOf(outputOf(f.processor), block - 1, c), row.factor * input[c], 1e-4)
                    << audioChannels(kind) << " type " << row.type << " channel " << c;
        }
    }
}

// A sine at the cutoff leaves the bell at its gain: +6.02 dB at 2, -6.02 dB at 0.5.
TEST(SvfFilterResponse, BellAtItsCutoffGivesItsGain)
{
    for (const PortKind kind : {PortKind::audioQuad, PortKind::audioStereo, PortKind::audioMono}) {
        for (const float gain : {2.0f, 0.5f}) {
            Filter f(kind, svf::bell, 1500, 1.2f, gain);
            const double w = 2 * 3.141592653589793 * 1500 / 48000;
            // The output's amplitude at the sine's frequency, from its projection over whole periods
            // (32 frames each) once settled, per channel.
            double re[4] = {}, im[4] = {};
            std::int32_t counted = 0;
            for (std::int32_t slice = 0; slice < 60; ++slice) {
                f.signal.fill(
                    [&](std::int32_t i, std::int32_t) { return float(std::sin(w * (slice * block + i))); });
                f.run();
                if (slice < 40)
                    continue;
                for (std::int32_t i = 0; i < block; ++i, ++counted)
                    for (std::int32_t c = 0; c < audioChannels(kind); ++c) {
                        const double y = sampleOf(outputOf(f.processor), i, c);
                        re[c] += y * std::cos(w * (slice * block + i));
                        im[c] += y * std::sin(w * (slice * block + i));
                    }
            }
            for (std::int32_t c = 0; c < audioChannels(kind); ++c)
                EXPECT_NEAR(20 * std::log10(2 * std::hypot(re[c], im[c]) / counted),
                            20 * std::log10(double(gain)), 0.02)
                    << audioChannels(kind) << " gain " << gain;
        }
    }
}

} // namespace
} // namespace engine::svf_response_test
