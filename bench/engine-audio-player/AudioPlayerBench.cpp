// The audio player.
//
// voice/<loop>: AudioPlayerProcessor::renderVoices of one voice over 1024 output frames from cached
// blocks, the voice's state restored from a copy before each run (its cost is in the figure);
// voices_per_core is how many such voices one core renders in real time at 48 kHz.
//   plain_mono_direct        loop 8, increment 1.0
//   plain_stereo_interpolated loop 11, increment 0.9
//   subband_stereo_2x        loop 1, increment 1.25: four bands, both channels, two interpolations
//                            per frame, the half-band decimator
// src_sinc/<case>: libsamplerate's SRC_SINC_FASTEST converter making 1024 frames at the same ratio
// and channel count (for the subbands case: eight channels, four bands of a stereo file).
//
// exp2/fast and exp2/glibc: fastExp2Block and a loop of exp2f over 1024 floats in -20..20.
// clear/ours and clear/memset: clearFloats and memset of n floats.
#include "engine/core/dsp/ClearFloats.h"
#include "engine/core/dsp/FastExp2.h"
#include "engine/core/files/WaveSampleFile.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/media/MediaManager.h"
#include "engine/core/media/SamplePrimeLocation.h"
#include "engine/core/player/AudioPlayerProcessor.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using engine::AudioPlayerProcessor;
using engine::AudioPlayerVoice;
using engine::SampleStream;

// Times one player voice against libsamplerate, then the block exponential and the float clearing
// against their C library peers. Each `LoopCase` goes to both `voice` and `srcSinc`, so the two
// figures of a pair are for the same ratio, and both count output frames. Only `voice` reads real
// sample files, through the shared fixture behind `files()`; `srcSinc` feeds noise straight from
// memory. Setup stays outside the timed loops, except for the restoring of the voice's state.
constexpr std::int32_t frames = 1024;
constexpr double rate = 48000;

// A stereo and a mono file of noise, three blocks each, loaded with their subbands.
struct Files
{
    // For each channel count the file is written and closed before the manager acquires it by
    // name, so that the whole file is on disk when it is read. The prime location gets its stream
    // last, once its flags and block range are set.
    Files()
    {
        // The process id in the name keeps two benchmark runs at the same time out of each other's
        // files.
        folder = std::filesystem::temp_directory_path() / ("player-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // The order 1, 2 matters: `stream()` finds the mono file at index 0 and the stereo file at
        // index 1.
        for (std::int32_t channels : {1, 2}) {
            const auto path = folder / (std::to_string(channels) + ".wav");
            engine::WaveSampleFile file;
            file.setFormat({0, engine::Float32, channels, 48000});
            const auto name = base::core::String::fromUtf8(path.c_str());
            file.open(name, engine::WaveSampleFile::write);
            // Seeded with the channel count, so each run of the benchmark plays the same noise.
            std::mt19937 random{unsigned(channels)};
            std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
            std::vector<float> samples(std::size_t(3 * SampleStream::blockFrames * channels));
            for (float& s : samples)
                s = noise(random);
            // The length is in frames here, while the vector above is sized in single samples
            // (frames times channels).
            file.writeInterleaved(samples.data(), 3 * SampleStream::blockFrames);
            file.close();
            auto* handle = manager.acquireSampleMediaItem(name, 0);
            handles.push_back(handle);
            auto* location = new engine::SimpleSamplePrimeLocation;
            location->flags = 3;
            location->firstBlock = 0;
            // The last block is inclusive: 0 to 2 are the three blocks written above.
            location->lastBlock = 2;
            location->setStream(handle->item->getStream());
            locations.push_back(location);
        }
    }
    // Undoes the constructor backwards: first the prime locations, which refer to the streams,
    // then the media items, then the files. `manager` is still alive here, since members are
    // destroyed after this body.
    ~Files()
    {
        for (auto* location : locations)
            location->release();
        for (auto* handle : handles)
            manager.releaseReference(handle);
        std::filesystem::remove_all(folder);
    }
    // `channels` must be 1 or 2, the two files the constructor makes.
    SampleStream* stream(std::int32_t channels)
    {
        return handles[std::size_t(channels - 1)]->item->getStream();
    }

    std::filesystem::path folder;
    engine::MediaManager manager;
    std::vector<engine::MediaItemReference*> handles;
    std::vector<engine::SimpleSamplePrimeLocation*> locations;
};

// Built at the first call and kept until the program exits, so the cases share one set of files,
// and a run without the voice cases writes none.
Files& files()
{
    static Files f;
    return f;
}

// `increment` is the number of source frames moved per output frame, so above 1 the file plays
// faster than it was recorded.
struct LoopCase
{
    std::int32_t channels;
    bool subbands;
    double increment;
};

constexpr LoopCase plainMonoDirect{1, false, 1.0};
constexpr LoopCase plainStereoInterpolated{2, false, 0.9};
constexpr LoopCase subbandStereo2x{2, true, 1.25};

void voice(benchmark::State& state, LoopCase c)
{
    SampleStream* stream = files().stream(c.channels);
    engine::ProcessorCreationRecord record;
    engine::makeCreationRecord(record, nullptr, {engine::PortKind::note}, {engine::PortKind::audioStereo}, 0,
                               {48000, frames});
    AudioPlayerProcessor player(record);
    player.setSourceForTest(stream, c.subbands ? engine::AudioNoteSource::stretchSubbands
                                               : engine::AudioNoteSource::stretch);
    player.updateFadeLength(true);
    // The voice's state is filled in by hand as a template, in place of a note starting it.
    AudioPlayerVoice start;
    start.reset();
    start.mode = c.subbands ? 4 : 1;
    start.channels = c.channels;
    // Positions and increments are fixed point with 32 fractional bits: 70000.25 becomes 70000 in
    // the upper half and 2^30 in the lower. The quarter makes the start fall between two frames.
    start.pos = std::int64_t(70000.25 * 4294967296.0);
    start.incr = std::int64_t(c.increment * 4294967296.0);
    // Of the three cases only the one with increment 1.25 passes this threshold.
    start.oversample = c.increment > 1.2;
    // Far more than the 1024 frames of a run, so the voice doesn't reach its end while it is
    // timed.
    start.remaining = 1 << 30;
    // Needs the `updateFadeLength` call above to have come first.
    start.fadePos = player.fadeLength();
    start.stream = stream;
    start.inUse = true;
    start.active = true;
    std::vector<float> out(2 * frames);
    AudioPlayerVoice& v = player.voice(0);
    for (auto _ : state) {
        // Without this the position would move on by up to 1280 frames (1024 x 1.25) per run and
        // soon leave the three loaded blocks.
        v = start;
        player.renderVoices(v, out.data(), 0, frames, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    // Each run makes 1024 / 48000 s, about 21.3 ms of sound, and `kIsRate` divides the total by
    // the time taken: a run of 10 us would give about 2133 voices.
    state.counters["voices_per_core"] =
        benchmark::Counter(double(state.iterations()) * frames / rate, benchmark::Counter::kIsRate);
}

void srcSinc(benchmark::State& state, LoopCase c)
{
    const std::int32_t channels = c.subbands ? 8 : c.channels;
    int error = 0;
    SRC_STATE* src = src_new(SRC_SINC_FASTEST, channels, &error);
    // The source frames that one run uses up, with 64 to spare: 1280 + 64 = 1344 at increment
    // 1.25, and 922 + 64 = 986 at 0.9.
    const auto needed = std::size_t(std::ceil(frames * c.increment) + 64);
    std::vector<float> in(needed * std::size_t(channels));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& s : in)
        s = noise(random);
    std::vector<float> out(std::size_t(frames * channels));
    // Zeroed, so `end_of_input` stays 0 and the converter takes each run as the next piece of one
    // endless stream, its filter state carried over.
    SRC_DATA data{};
    // libsamplerate's ratio is output over input, the inverse of the increment: 1.25 becomes 0.8.
    data.src_ratio = 1.0 / c.increment;
    for (auto _ : state) {
        data.data_in = in.data();
        data.input_frames = long(needed);
        data.data_out = out.data();
        data.output_frames = frames;
        src_process(src, &data);
        benchmark::DoNotOptimize(out.data());
    }
    src_delete(src);
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["voices_per_core"] =
        benchmark::Counter(double(state.iterations()) * frames / rate, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(voice, plain_mono_direct, plainMonoDirect);
BENCHMARK_CAPTURE(srcSinc, plain_mono_direct, plainMonoDirect);
BENCHMARK_CAPTURE(voice, plain_stereo_interpolated, plainStereoInterpolated);
BENCHMARK_CAPTURE(srcSinc, plain_stereo_interpolated, plainStereoInterpolated);
BENCHMARK_CAPTURE(voice, subband_stereo_2x, subbandStereo2x);
BENCHMARK_CAPTURE(srcSinc, subband_stereo_2x, subbandStereo2x);

// Evenly spaced by 40 / 1024: index 0 gives -20, index 512 gives 0 and index 1023 about 19.96, so
// 20 itself is not reached.
std::vector<float> exponents()
{
    std::vector<float> x(frames);
    for (std::int32_t i = 0; i < frames; ++i)
        x[std::size_t(i)] = -20.0f + 40.0f * float(i) / frames;
    return x;
}

void exp2Fast(benchmark::State& state)
{
    const std::vector<float> x = exponents();
    std::vector<float> y(frames);
    for (auto _ : state) {
        engine::fastExp2Block(x.data(), y.data(), frames);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void exp2Glibc(benchmark::State& state)
{
    const std::vector<float> x = exponents();
    std::vector<float> y(frames);
    for (auto _ : state) {
        for (std::int32_t i = 0; i < frames; ++i)
            y[std::size_t(i)] = exp2f(x[std::size_t(i)]);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(exp2Fast)->Name("exp2/fast");
BENCHMARK(exp2Glibc)->Name("exp2/glibc");

void clearOurs(benchmark::State& state)
{
    // One float more than is cleared: the clearing starts at the second element, so its start is 4
    // bytes off the allocation's own alignment. `clearMemset` does the same, which keeps the two
    // comparable.
    std::vector<float> y(std::size_t(state.range(0)) + 1);
    for (auto _ : state) {
        engine::clearFloats(y.data() + 1, std::uint32_t(state.range(0)));
        benchmark::DoNotOptimize(y.data());
        // Makes the compiler treat the zeros as read, so that it can't drop the repeated stores.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 4);
}

void clearMemset(benchmark::State& state)
{
    std::vector<float> y(std::size_t(state.range(0)) + 1);
    for (auto _ : state) {
        std::memset(y.data() + 1, 0, std::size_t(state.range(0)) * 4);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 4);
}

// 13 floats leave a remainder after groups of 4 or 8, while 2048 divides evenly.
BENCHMARK(clearOurs)->Name("clear/ours")->Arg(13)->Arg(2048);
BENCHMARK(clearMemset)->Name("clear/memset")->Arg(13)->Arg(2048);

} // namespace
