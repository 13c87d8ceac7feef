#pragma once
// Fixtures of the filter tests: an IIR processor with its sources, and a check run by the system's
// Python with numpy and scipy (the reference implementations the filters are held against).

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/filters/IIRProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace engine::testsupport {

// An IIR processor of a layout (or an input layout and an output layout) fed by a signal source and
// a coefficient source.
struct IirFilter
{
    explicit IirFilter(PortKind kind, std::int32_t block = 1024) : IirFilter(kind, kind, block) {}
    IirFilter(PortKind input, PortKind output, std::int32_t block)
        : processor(recordOf({input, PortKind::biquadParameter, PortKind::boolParameter}, {output}, 0,
                             {48000, block})),
          signal(block, audioChannels(input)), channels(audioChannels(output))
    {
        processor.connectInport(0, &signal.port);
        processor.connectInport(1, &coefficients.port);
    }
    void send(std::initializer_list<BiquadEvent> events) { coefficients.events(events); }
    // One slice of the signal value(frame since the start, channel); the output frames.
    std::vector<float> slice(std::int32_t frames,
                             const std::function<float(std::int32_t, std::int32_t)>& value)
    {
        signal.fill([&](std::int32_t i, std::int32_t c) { return value(position + i, c); });
        processor.getProcessFunction()(contextOf(frames, 48000));
        coefficients.carry();
        position += frames;
        std::vector<float> out;
        for (std::int32_t i = 0; i < frames; ++i)
            for (std::int32_t c = 0; c < channels; ++c)
                out.push_back(sampleOf(outputOf(processor), i, c));
        return out;
    }

    IIRProcessor processor;
    AudioSource signal;
    ParameterSource<BiquadEvent> coefficients{PortKind::biquadParameter};
    std::int32_t channels;
    std::int32_t position = 0;
};

inline BiquadEvent eventOf(const BiquadCoefficients& c, std::int32_t time = 0, std::int32_t ramp = 0)
{
    return {time, ramp, c.a1, c.a2, c.b0, c.b1, c.b2};
}

// A white noise of one channel, the same for every run.
inline float noiseAt(std::int32_t frame, std::int32_t channel)
{
    std::uint32_t x = std::uint32_t(frame) * 2654435761u + std::uint32_t(channel) * 40503u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return float(x & 0xFFFF) / 32768.0f - 1.0f;
}

// Runs `script` with the system's Python 3 (Debian's, which has numpy and scipy) on a data file
// holding `data`; true when it exits with 0. Its output goes to `output`.
inline bool runPythonCheck(const std::string& script, const std::string& data, std::string& output)
{
    char directory[] = "/tmp/tenvol-filter-check-XXXXXX";
    if (!mkdtemp(directory))
        return false;
    const std::string base(directory);
    std::ofstream(base + "/check.py") << script;
    std::ofstream(base + "/data.txt") << data;
    const std::string command = "/usr/bin/python3 " + base + "/check.py " + base + "/data.txt 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[512];
    while (fgets(line, sizeof line, pipe))
        output += line;
    const int status = pclose(pipe);
    std::remove((base + "/check.py").c_str());
    std::remove((base + "/data.txt").c_str());
    rmdir(directory);
    return status == 0;
}

} // namespace engine::testsupport
