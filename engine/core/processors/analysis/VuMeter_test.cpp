/*
 * Checks the record that the meter writes against values computed another way. Random blocks go
 * through the meter, and a Python script recomputes the results from the same samples. Constant
 * inputs are compared with values worked out by hand, and a zero constant must leave the record
 * alone. Each test keeps one meter and one record across its slices, because the falling peak,
 * smoothed mean square and peak hold build on earlier slices.
 */
#include "engine/core/processors/analysis/VuMeter.h"

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/analysis/MeterRecord.h"
#include "engine/core/processors/filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <sstream>

namespace engine {
namespace {

using namespace testsupport;
using meter_record::load;

// Typed access to the meter's output bytes by offset, with k as the channel, 0 or 1. For k = 1 the
// peak is read at 4 and the RMS at 12.
struct Record
{
    std::array<std::byte, VuMeter::recordBytes> bytes{};

    float peak(std::int32_t k) const { return load<float>(bytes.data(), 4 * k); }
    float rms(std::int32_t k) const { return load<float>(bytes.data(), 8 + 4 * k); }
    std::int32_t clip() const { return load<std::int32_t>(bytes.data(), 16); }
    float hold() const { return load<float>(bytes.data(), 20); }
};

// Random blocks of odd and even lengths at changing levels, mono and stereo: every written peak,
// RMS and peak hold against the same formulas evaluated by numpy in double precision.
TEST(VuMeter, PeaksAndRmsAgreeWithNumpyOverRandomBlocks)
{
    // The input has one header line per run, then two lines per slice: the samples, then the five
    // values read from the record. The first slice takes its block values unsmoothed. Later ones
    // fall by d, about 0.944 for 480 frames at 48 kHz. The error is relative, but its divisor
    // never drops below 1e-3, so values near zero do not dominate. The exit code carries the
    // verdict.
    const char* script = R"(
import sys
import numpy as np
lines = open(sys.argv[1]).read().split('\n')
i = 0
worst = 0.0
while i < len(lines) and lines[i]:
    channels, rate, slices = map(float, lines[i].split()); i += 1
    channels = int(channels)
    peak = ms = None
    hold = 0.0
    for s in range(int(slices)):
        x = np.array(lines[i].split(), dtype=np.float64).reshape(-1, channels); i += 1
        got = np.array(lines[i].split(), dtype=np.float64); i += 1
        n = x.shape[0]
        if channels == 2:
            bp = np.max(np.abs(x), axis=0); bms = np.sum(x * x, axis=0) / n
        else:
            bp = np.array([np.max(np.abs(x)), 0.0]); bms = np.array([np.sum(x * x) / n, 0.0])
        d = 0.1 ** (n / rate * 2.5)
        if peak is None:
            peak, ms = bp, bms
        else:
            peak = np.maximum(bp, peak * d); ms = bms * (1 - d * d) + ms * d * d
        hold = max(hold, np.max(bp))
        want = np.concatenate([peak, np.sqrt(ms), [hold]])
        want[:4][want[:4] <= 1.5259e-5] = 0
        err = np.max(np.abs(got - want) / np.maximum(np.abs(want), 1e-3))
        worst = max(worst, err)
print('worst relative difference', worst)
sys.exit(0 if worst < 2e-5 else 1)
)";
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const std::int32_t lengths[] = {1, 7, 32, 97, 480, 1024, 3, 256};
    std::ostringstream data;
    // Nine significant digits bring a float32 back exactly from decimal text.
    data.precision(9);
    for (const std::int32_t channels : {1, 2})
        for (const double rate : {44100.0, 48000.0}) {
            // A fresh meter per header line matches the script, which also forgets its state
            // there.
            VuMeter meter(channels);
            Record record;
            AudioSource source(1024, channels);
            data << channels << ' ' << rate << ' ' << std::size(lengths) << '\n';
            for (std::size_t s = 0; s < std::size(lengths); ++s) {
                // Slice 3 peaks near 1.5 and the next only near 0.18, so the falling peak and the
                // hold must outlast the louder block.
                const float level = s == 3 ? 1.5f : 0.9f / float(s + 1);
                source.fill([&](std::int32_t, std::int32_t) { return level * unit(random); });
                meter.process(*source.port.buffer(), lengths[s], rate, true, record.bytes.data());
                for (std::int32_t i = 0; i < lengths[s] * channels; ++i)
                    data << source.port.buffer()->data()[i] << ' ';
                data << '\n'
                     << record.peak(0) << ' ' << record.peak(1) << ' ' << record.rms(0) << ' '
                     << record.rms(1) << ' ' << record.hold() << '\n';
            }
        }
    std::string output;
    EXPECT_TRUE(runPythonCheck(script, data.str(), output)) << output;
}

// A constant input is measured as a signal holding it in every frame.
TEST(VuMeter, ConstantInputReadsAsTheSignalItStandsFor)
{
    struct Case
    {
        const char* name;
        std::int32_t channels;
        std::initializer_list<float> frame;
        float peak[2];
        float rms[2];
    };
    // A constant -0.5 has peak 0.5 and RMS sqrt(0.25) = 0.5. The 1e-6 case lies below the
    // threshold of 1.5259e-5 and must read 0.
    const Case cases[] = {
        {"mono negative", 1, {-0.5f}, {0.5f, 0}, {0.5f, 0}},
        {"stereo pair", 2, {0.25f, -0.75f}, {0.25f, 0.75f}, {0.25f, 0.75f}},
        {"mono tiny value is silence", 1, {1e-6f}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VuMeter meter(c.channels);
        Record record;
        AudioSource source(64, c.channels);
        source.constant(c.frame);
        // Repeated slices must not move the reading: 0.25 × (1 - d²) + 0.25 × d² is still 0.25.
        for (std::int32_t s = 0; s < 3; ++s)
            meter.process(*source.port.buffer(), 48, 48000, true, record.bytes.data());
        for (std::int32_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(record.peak(k), c.peak[k], 1e-6);
            EXPECT_NEAR(record.rms(k), c.rms[k], 1e-6);
        }
    }
}

// A zero constant on a meter at rest ends the slice before anything is measured or written.
TEST(VuMeter, ZeroConstantAtRestWritesNothing)
{
    VuMeter meter(2);
    Record record;
    // A nonzero pattern exposes a write of zeros, which a cleared record would hide.
    record.bytes.fill(std::byte{0x5A});
    AudioSource source(64, 2);
    source.constant({0, 0});
    EXPECT_FALSE(meter.process(*source.port.buffer(), 64, 48000, true, record.bytes.data()));
    for (std::byte b : record.bytes)
        ASSERT_EQ(b, std::byte{0x5A});
}

} // namespace
} // namespace engine
