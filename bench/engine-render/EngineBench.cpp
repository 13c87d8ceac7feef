// The engine's own cost per slice and the speed of the offline render.
//
// Slice overhead: Engine::process of one 32-frame device block at 48 kHz on an empty graph (a root
// whose process function does nothing), CPU time per slice: the float mode, the root's beginBlock,
// the slice timing with two clock reads, the context and the wake-ups. The peer is the bare call of
// the same root's process function.
//
// Offline render: 16 voices (a quadrature oscillator each, mixed into a stereo outport through the
// buffer kernels) rendered to a 32-bit float WAV file, 10 s of range plus the pre-roll and tail of
// 100,000 frames each, at 44.1 kHz in offline slices of 256 frames; "x_realtime" is the seconds of
// audio computed (range, pre-roll and tail) per second of real time, "x_cpu" the same per second of
// the thread's CPU time (what an unloaded machine would give). The peer is the same slices run
// through processSliceOffline with no file.
//
// Render loop per slice: the loop's own work (range, copy, dither, file write, progress and cancel
// checks) on a silent graph, against processSliceOffline alone.
#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/runtime/TpdfDither.h"
#include "engine/core/testsupport/EngineTestSupport.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>

namespace {

using engine::AudioBuffer;
using engine::AudioOutport;
using engine::BlockContext;
using engine::testsupport::ManualDevice;
using engine::testsupport::TestDocument;
namespace ops = engine::AudiobufferOperations;

struct EngineOn
{
    EngineOn(double rate, std::int32_t block) : engine(document, nullptr)
    {
        engine.setDevice(std::make_unique<ManualDevice>(rate, block));
        engine.attachAudioDevice();
        engine.setRoot(document.getOrCreateEngineNode());
        document.root()->keepSlices = false;
    }

    TestDocument document;
    kvl::mirror::KavelEngine engine;
};

void BM_sliceOverhead(benchmark::State& state)
{
    EngineOn on(48000, 32);
    on.engine.startDevice();
    for (auto _ : state)
        on.engine.process(32);
    on.engine.stopDevice();
}
BENCHMARK(BM_sliceOverhead);

void BM_sliceOverheadPeer(benchmark::State& state)
{
    EngineOn on(48000, 32);
    BlockContext context = on.engine.blockContext();
    context.frames = 32;
    const engine::ProcessFunction function = on.document.root()->getProcessFunction();
    for (auto _ : state) {
        function(context);
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_sliceOverheadPeer);

// 16 voices of a quadrature oscillator each, summed into a stereo outport.
struct SixteenVoices
{
    static constexpr int voices = 16;

    SixteenVoices()
    {
        for (int v = 0; v < voices; ++v) {
            const double w = 2 * std::numbers::pi * (110.0 * (v + 1)) / 44100.0;
            c[v] = float(std::cos(w));
            s[v] = float(std::sin(w));
            x[v] = 1.0f / voices;
            y[v] = 0.0f;
            buffers[v] = AudioBuffer::allocate(1024, 1);
        }
    }

    void process(const BlockContext& context)
    {
        const auto frames = std::uint32_t(context.frames);
        AudioBuffer* mix = out.buffer();
        std::fill_n(mix->data(), 8, 0.0f);
        mix->makeConstant();
        for (int v = 0; v < voices; ++v) {
            AudioBuffer* b = buffers[v].get();
            b->stride = 1;
            float* d = b->data();
            float xv = x[v], yv = y[v];
            for (std::uint32_t i = 0; i < frames; ++i) {
                const float nx = xv * c[v] - yv * s[v];
                yv = xv * s[v] + yv * c[v];
                xv = nx;
                d[i] = yv;
            }
            x[v] = xv;
            y[v] = yv;
            ops::addMonoInPlace(mix, b, frames);
        }
    }

    std::array<float, voices> c, s, x, y;
    std::array<AudioBuffer::Ptr, voices> buffers;
    AudioOutport out{1024, 2};
};

struct TenSeconds final : engine::RenderRange
{
    std::int32_t framesToRender() override
    {
        const auto g = std::int32_t(std::min<std::int64_t>(256, remaining));
        remaining -= g;
        return g;
    }
    void begin() override {}
    void end() override {}

    std::int64_t remaining = 441000;
};

constexpr double renderedSeconds = (441000.0 + 2 * 100096.0) / 44100.0;

void BM_offlineRender16Voices(benchmark::State& state)
{
    EngineOn on(44100, 256);
    SixteenVoices graph;
    on.document.root()->body = [&](const BlockContext& context) { graph.process(context); };
    const std::string path = (std::filesystem::temp_directory_path() / "tenvol-render-bench.wav").string();
    const base::core::String name = base::core::String::fromUtf8(path.c_str());
    const engine::Outport* outport = &graph.out;
    const std::int32_t latency = 0;
    double seconds = 0;
    for (auto _ : state) {
        TenSeconds range;
        const auto start = std::chrono::steady_clock::now();
        on.engine.renderOffline({&name, 1}, {&outport, 1}, {&latency, 1}, range, engine::sampleFormatFloat32,
                                false);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::filesystem::remove(path);
    state.counters["x_realtime"] = renderedSeconds * double(state.iterations()) / seconds;
    state.counters["x_cpu"] =
        benchmark::Counter(renderedSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_offlineRender16Voices)->Unit(benchmark::kMillisecond);

void BM_offlineRender16VoicesPeer(benchmark::State& state)
{
    EngineOn on(44100, 256);
    SixteenVoices graph;
    on.document.root()->body = [&](const BlockContext& context) { graph.process(context); };
    const auto slices = std::int64_t(renderedSeconds * 44100.0 / 256.0);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < slices; ++i)
            on.engine.processSliceOffline(256);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["x_realtime"] = renderedSeconds * double(state.iterations()) / seconds;
    state.counters["x_cpu"] =
        benchmark::Counter(renderedSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_offlineRender16VoicesPeer)->Unit(benchmark::kMillisecond);

// The render loop's own cost per slice: a stereo outport of constant silence (the root only counts
// its slices) rendered to a 16-bit file with dither, 1 s of range plus pre-roll and tail, CPU time
// per slice; the peer runs the same slices through processSliceOffline alone.
void BM_renderLoopPerSlice(benchmark::State& state)
{
    EngineOn on(44100, 256);
    AudioOutport silence{1024, 2};
    const std::string path =
        (std::filesystem::temp_directory_path() / "tenvol-render-loop-bench.wav").string();
    const base::core::String name = base::core::String::fromUtf8(path.c_str());
    const engine::Outport* outport = &silence;
    const std::int32_t latency = 0;
    std::int64_t slices = 0;
    for (auto _ : state) {
        TenSeconds range;
        range.remaining = 44100;
        const std::int64_t before = on.document.root()->processed.load();
        on.engine.renderOffline({&name, 1}, {&outport, 1}, {&latency, 1}, range, engine::sampleFormatInt16,
                                true);
        slices += on.document.root()->processed.load() - before;
    }
    std::filesystem::remove(path);
    state.counters["per_slice"] =
        benchmark::Counter(double(slices), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_renderLoopPerSlice)->Unit(benchmark::kMillisecond);

void BM_renderLoopPerSlicePeer(benchmark::State& state)
{
    EngineOn on(44100, 256);
    std::int64_t slices = 0;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < 956; ++i) // the slices of one render above
            on.engine.processSliceOffline(256);
        slices += 956;
    }
    state.counters["per_slice"] =
        benchmark::Counter(double(slices), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_renderLoopPerSlicePeer)->Unit(benchmark::kMillisecond);

} // namespace
