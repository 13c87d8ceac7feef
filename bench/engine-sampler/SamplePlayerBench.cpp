// The sampler's voice.
//
// voice/<case>: SamplePlayerProcessor::process of one sounding voice over one 256-frame slice at
// 48 kHz, stereo output from a file of noise whose blocks are cached, a loop of 0.2 s that the
// voice keeps crossing, pitched by 0.37 semitones (a fractional increment, so every frame runs the
// 16-tap interpolation). voices_per_core is how many such voices one core renders in real time.
//   stereo   a two-channel file
//   mono     a one-channel file, played on both outputs
// src_sinc/<case>: libsamplerate's SRC_SINC_FASTEST converter making 256 frames at the same ratio
// and channel count.
#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/files/WaveSampleFile.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/media/MediaManager.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/mirror/sampling/SamplePlayerProcessor.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Measures how fast one sampler voice renders and sets a library resampler beside it. voice writes
// a temporary noise file, acquires it through the media manager for a resource node, and connects
// the node's data, a note trigger and a pitch to the player; the first slices run untimed and the
// last output is checked for sound. srcSinc converts noise held in memory. Both derive
// voices_per_core in the same way.
constexpr std::int32_t frames = 256;
constexpr double rate = 48000;
constexpr float pitch = 0.37f;

// A file of noise, one block of frames, its item loaded.
struct NoiseFile
{
    explicit NoiseFile(std::int32_t channels)
    {
        // The process id and channel count keep concurrent runs, and the two files of one run, out
        // of a folder that another destructor deletes.
        folder = std::filesystem::temp_directory_path() /
                 ("sampler-bench-" + std::to_string(::getpid()) + "-" + std::to_string(channels));
        std::filesystem::create_directories(folder);
        const auto path = folder / "noise.wav";
        engine::WaveSampleFile file;
        file.setFormat({0, engine::Float32, channels, 48000});
        name = base::core::String::fromUtf8(path.c_str());
        file.open(name, engine::WaveSampleFile::write);
        std::mt19937 random{unsigned(channels)};
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<float> samples(std::size_t(48000 * channels));
        for (float& s : samples)
            s = noise(random);
        // The length is in frames, not samples: one second, which is 96000 samples for two
        // channels.
        file.writeInterleaved(samples.data(), 48000);
        file.close();
    }
    ~NoiseFile() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    base::core::String name;
};

void voice(benchmark::State& state, std::int32_t channels)
{
    // Declared first and so destroyed last: the folder is removed after the media manager that was
    // given the file's name is gone.
    NoiseFile file(channels);
    engine::MediaManager media;
    kvl::mirror::SingleSampleSettings settings;
    settings.sampleStart = 0.1;
    settings.sampleEnd = 0.9;
    // The loop spans 0.2 s of source, or 9600 frames; at about 261.5 source frames a slice, the
    // voice wraps about every 37 slices.
    settings.loopStart = 0.1;
    settings.loopEnd = 0.3;
    settings.loopEnable = true;
    auto node = std::make_unique<kvl::mirror::SingleSampleResourceNode>(
        nullptr, settings, &media, media.acquireSampleMediaItem(file.name, 0), nullptr);

    engine::ProcessorCreationRecord record;
    // The order of these kinds matches the port indices used below: inports 0 to 2 take the
    // resource, the trigger and the pitch, and outport 0 is the stereo audio.
    engine::makeCreationRecord(
        record, nullptr,
        {engine::PortKind::pointerParameter, engine::PortKind::noteTrigger, engine::PortKind::audioMono},
        {engine::PortKind::audioStereo, engine::PortKind::boolParameter}, 0, {48000, frames});
    auto player = std::make_unique<kvl::mirror::SamplePlayerProcessor>(record);
    engine::DiscreteParameterOutport resource(engine::PortKind::pointerParameter, 4);
    resource.writable<engine::PointerEvent<void>>().push({0, node->getSamplerResourceData()});
    engine::EventOutport triggers(engine::PortKind::noteTrigger, 4);
    triggers.writable<engine::NoteTriggerEvent>().push({0, 1, 60, 100, 0});
    engine::AudioOutport pitchPort(frames, 1);
    auto& p = *pitchPort.buffer();
    p.data()[0] = pitch;
    p.makeConstant();
    player->connectInport(0, &resource);
    player->connectInport(1, &triggers);
    player->connectInport(2, &pitchPort);

    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = rate;
    context.rateReciprocal = 1 / rate;
    player->process(context); // the note starts and its blocks load
    // A trigger left in the buffer would be presented to the player again at every call, so it is
    // removed; the resource is carried on because the voice still plays from it.
    triggers.writableBuffer().clear();
    resource.carryLastValue();
    for (std::int32_t i = 0; i < 8; ++i)
        player->process(context);
    for (auto _ : state) {
        player->process(context);
        benchmark::DoNotOptimize(player->position());
    }
    const auto* out =
        static_cast<const engine::AudioBuffer*>(engine::Outport::resolvedBuffer(player->getOutport(0)));
    float energy = 0;
    for (std::int32_t i = 0; i < 2 * frames; ++i)
        energy += out->data()[i] * out->data()[i];
    // A voice that stopped or fell silent would not represent the work being measured, so its run
    // is reported as an error.
    if (!player->isPlaying() || out->isConstant() || energy == 0)
        state.SkipWithError("the voice stopped");
    // The player goes before the node whose data it was given, and while the ports connected to it
    // still exist.
    player.reset();
    node.reset();
    state.SetItemsProcessed(state.iterations() * frames);
    // Seconds of audio rendered per measured second: 1,000,000 slices in 5 s give 1,000,000 * 256
    // / 48000 / 5, about 1067 voices.
    state.counters["voices_per_core"] =
        benchmark::Counter(double(state.iterations()) * frames / rate, benchmark::Counter::kIsRate);
}

void srcSinc(benchmark::State& state, std::int32_t channels)
{
    int error = 0;
    SRC_STATE* src = src_new(SRC_SINC_FASTEST, channels, &error);
    const double increment = std::exp2(double(pitch) / 12);
    // The increment is 2^(0.37 / 12), about 1.0216, so 256 output frames use about 261.5 input
    // frames; rounding up gives 262, and the margin makes it 326.
    const auto needed = std::size_t(std::ceil(frames * increment) + 64);
    std::vector<float> in(needed * std::size_t(channels));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& s : in)
        s = noise(random);
    std::vector<float> out(std::size_t(frames * channels));
    SRC_DATA data{};
    // libsamplerate's ratio is output over input, the inverse of the voice's increment: about
    // 0.979.
    data.src_ratio = 1.0 / increment;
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

BENCHMARK_CAPTURE(voice, stereo, 2);
BENCHMARK_CAPTURE(srcSinc, stereo, 2);
BENCHMARK_CAPTURE(voice, mono, 1);
BENCHMARK_CAPTURE(srcSinc, mono, 1);

} // namespace
