// One hour of 48 kHz stereo 16-bit audio through the example plug-in amplitudefollower, at the
// block and step size of 1024 that vamp-simple-host uses for it: tenvol-vamphost against
// vamp-simple-host, each a whole run of the program (start, reading, the plug-in, the feature
// text), and beside them a bare libsndfile read of the file in blocks of 1024 frames. The file
// (691 MB) is written once and is in the page cache for every run.
#include "engine/core/files/WaveSampleFile.h"

#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t rate = 48000;
constexpr std::int64_t frames = 3600 * rate;

fs::path benchFile(const char* name)
{
    return fs::temp_directory_path() /
           (std::string("tenvol-vamphost-bench-") + std::to_string(::getpid()) + "-" + name);
}

const fs::path& hourFile()
{
    static const fs::path path = [] {
        const fs::path p = benchFile("hour.wav");
        engine::WaveSampleFile out;
        out.setFormat({0, engine::PCM16, 2, std::int32_t(rate)});
        out.open(base::core::String::fromUtf8(p.c_str()), engine::WaveSampleFile::write);
        std::vector<float> block(2 * rate);
        std::uint32_t noise = 1;
        for (std::int64_t second = 0; second < frames / rate; ++second) {
            for (float& s : block) {
                noise = noise * 1664525u + 1013904223u;
                s = float(std::int32_t(noise >> 16) - 32768) * (0.5f / 32768.0f);
            }
            out.writeInterleaved(block.data(), rate);
        }
        out.close();
        std::atexit([] {
            fs::remove(benchFile("hour.wav"));
            fs::remove(benchFile("config.txt"));
            fs::remove(benchFile("features.txt"));
        });
        return p;
    }();
    return path;
}

void runCommand(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError(("failed: " + command).c_str());
    }
    state.SetBytesProcessed(state.iterations() * frames * 4);
}

const std::string plugins = "VAMP_PATH=/usr/lib/x86_64-linux-gnu/vamp ";

void tenvolVamphost(benchmark::State& state)
{
    const fs::path config = benchFile("config.txt");
    std::ofstream(config) << "library=vamp-example-plugins\nplugin=amplitudefollower\nblock_size=1024\n"
                             "step_size=1024\noutput=amplitude\n";
    runCommand(state, plugins + "'" TENVOL_VAMPHOST "' '" + config.string() + "' '" + hourFile().string() +
                          "' '" + benchFile("features.txt").string() + "' > /dev/null");
}
BENCHMARK(tenvolVamphost)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void vampSimpleHost(benchmark::State& state)
{
    runCommand(state, plugins + "'" TENVOL_VAMP_SIMPLE_HOST "' vamp-example-plugins:amplitudefollower '" +
                          hourFile().string() + "' -o '" + benchFile("features.txt").string() +
                          "' > /dev/null 2>&1");
}
BENCHMARK(vampSimpleHost)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void libsndfileRead(benchmark::State& state)
{
    std::vector<float> block(2 * 1024);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(hourFile().c_str(), SFM_READ, &info);
        while (sf_readf_float(file, block.data(), 1024) > 0)
            benchmark::DoNotOptimize(block.data());
        sf_close(file);
    }
    state.SetBytesProcessed(state.iterations() * frames * 4);
}
BENCHMARK(libsndfileRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
