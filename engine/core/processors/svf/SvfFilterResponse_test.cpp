// The filter's responses against scipy: each type's impulse response at one step per frame, its
// spectrum held against the trapezoidal filter's step equations with the coefficients the kernel
// used (which the script holds against the analog prototype under the bilinear map), and each
// coefficient within the documented bound of the formula it approximates.
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/processors/svf/SvfCoefficients.h"
#include "engine/core/processors/svf/SvfFilterAtomProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The coefficients the kernel of `type` computes for constant inputs, as the processor's slices use
// them.
struct Coefficients
{
    float g, k, a;
};

Coefficients coefficientsOf(const Case& c)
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
    return {buffers.g->data()[0], k ? k->data()[0] : 1.0f, buffers.a->data()[0]};
}

// The documented bounds of what the coefficients come from: the fast tangent (11 correct bits), and
// the processor's reciprocal and reciprocal-square-root estimates (relative error at most
// 1.5 x 2^-12, whose exact results differ between processor makers), with room for the few float
// roundings around them.
constexpr double tangentBound = 0x1p-11;
constexpr double estimateBound = 1.5 * 0x1p-12 + 0x1p-20;

// Holds each coefficient against the exact formula it approximates: a wrong coefficient fails here
// whatever estimate the processor gives.
void expectWithinTheirBounds(const char* name, const Case& c, const Coefficients& got)
{
    SCOPED_TRACE(name);
    const double steps = c.type == svf::lowpass24 ? 2 : 1;
    const double g = std::tan(std::min(double(c.cutoff) * 3.141592653589793 / (steps * 48000),
                                       double(svf::tuningClamp(std::int32_t(steps)))));
    EXPECT_NEAR(got.g / g, 1, tangentBound) << "g";
    const bool shelf = c.type == svf::loshelf || c.type == svf::hishelf;
    const double q = std::max(double(c.q), 0.1);
    const double k = shelf ? 1 : c.type == svf::bell ? 1 / (q * std::sqrt(double(c.gain))) : 1 / q;
    EXPECT_NEAR(got.k / k, 1, estimateBound) << "k";
    // a from the kernel's own g and k: its error is the reciprocal estimate's alone.
    const double a = double(got.g) / (1 + double(got.g) * (double(got.g) + double(got.k)));
    EXPECT_NEAR(got.a / a, 1, estimateBound) << "a";
}

// Each response is held against the one the trapezoidal filter's step equations give with the g, k
// and a the kernel used, so that no estimate within its bound moves the expectation off the
// kernel. With the exact a = g / (1 + g (g + k)) those equations are the analog prototype under the
// bilinear map (scipy.signal.freqs at tan(w / 2) / g), which the script checks first.
const char* const script = R"(
import sys
import numpy as np
from scipy.signal import freqs
lines = open(sys.argv[1]).read().split('\n')

# One step per frame: s = u[n] + u[n-1] (the bell's input scaled by m first), w = s - 2l,
# l += a g w + 2a b, b += a w - 2a (k + g) b; the output mixes u, b and l.
def steps(kind, g, k, a, gain, w):
    zi = np.exp(-1j * w)
    kd = 1.0 if kind in ('loshelf', 'hishelf') else k
    m = (gain - 1) * k if kind == 'bell' else 1.0
    a00, a01, a10, a11 = 1 - 2 * a * (kd + g), -2 * a, 2 * a, 1 - 2 * a * g
    s = m * (1 + zi)
    r0, r1 = a * s, a * g * s
    m00, m01, m10, m11 = 1 - a00 * zi, -a01 * zi, -a10 * zi, 1 - a11 * zi
    det = m00 * m11 - m01 * m10
    b = (r0 * m11 - m01 * r1) / det
    l = (m00 * r1 - m10 * r0) / det
    return {
        'lowpass12': l, 'highpass12': 1 - k * b - l, 'bandpass': b, 'notch': 1 - k * b,
        'allpass': 1 - 2 * k * b, 'bell': 1 + b,
        'loshelf': 1 + (gain - 1) * (l + b), 'hishelf': 1 + (gain - 1) * (1 - l),
    }[kind]

def prototype(kind, g, k, gain, w):
    numerator = {
        'lowpass12': [1], 'highpass12': [1, 0, 0], 'bandpass': [1, 0], 'notch': [1, 0, 1],
        'allpass': [1, -k, 1], 'bell': [1, gain * k, 1],
        # u + (G - 1)(l + b) and u + (G - 1)(u - l)
        'loshelf': [1, gain, gain], 'hishelf': [gain, gain, 1],
    }[kind]
    denominator = [1, 1, 1] if kind in ('loshelf', 'hishelf') else [1, k, 1]
    return freqs(numerator, denominator, worN=np.tan(w / 2) / g)[1]

def db(h):
    return 20 * np.log10(np.maximum(np.abs(h), 1e-30))

failures = 0
for i in range(0, len(lines) - 1, 2):
    kind, g, k, a, gain = lines[i].split()
    g, k, a, gain = float(g), float(k), float(a), float(gain)
    h = np.array([float(x) for x in lines[i + 1].split()])
    if kind == 'lowpass24':
        n = 1 << 18
        spectrum = np.abs(np.fft.rfft(h, n))
        at = lambda f: 20 * np.log10(spectrum[int(round(f / 48000 * n))])
        slope = at(2000) - at(4000)
        if abs(slope - 24) > 2:
            print('lowpass24 slope', slope); failures += 1
        continue
    n = 1 << 16
    w = np.linspace(0, np.pi, n // 2 + 1)[1:-1]
    band = (w / np.pi * 24000 >= 20) & (w / np.pi * 24000 <= 20000)
    exact = g / (1 + g * (g + (1.0 if kind in ('loshelf', 'hishelf') else k)))
    ideal = steps(kind, g, k, exact, gain, w)
    proto = prototype(kind, g, k, gain, w)
    if np.max(np.abs(ideal - proto)) > 1e-9:
        print(kind, 'step equations off the prototype by', np.max(np.abs(ideal - proto))); failures += 1
    expected = steps(kind, g, k, a, gain, w)
    measured = np.fft.rfft(h, n)[1:-1]
    # Magnitude in dB wherever the response is above -60 dB, and the complex response against the
    # largest magnitude (the allpass and the phase of every type).
    audible = band & (db(expected) > -60)
    worst = np.max(np.abs(db(measured) - db(expected))[audible])
    if worst > 0.01:
        print(kind, 'off by', worst, 'dB'); failures += 1
    deviation = np.max(np.abs(measured - expected)[band]) / np.max(np.abs(expected))
    if deviation > 1e-4:
        print(kind, 'complex response off by', deviation); failures += 1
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
        const Coefficients used = coefficientsOf(c);
        expectWithinTheirBounds(name, c, used);
        data << name << ' ' << used.g << ' ' << used.k << ' ' << used.a << ' ' << c.gain << '\n';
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
