// A representative buffer kernel of each skeleton against the plain -O3 loop a processor would
// otherwise write, and the transcendental kernels against glibc's scalar functions in a loop, on
// stereo signals of 32, 256 and 4096 frames. Ours run at level 0 (SSE2, the peer loops'
// instruction set) and at level 5 (AVX), and the transcendental ones through the public entry (the
// vector library's own level). Everything runs in the engine's floating-point mode, as the audio
// thread does. Figures: bench/README.md.

#include "PlainLoops.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/dsp/KernelTable.h"

#include "signal/dispatch/FloatMode.h"
#include "signal/dispatch/LevelDispatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

using engine::AudioBuffer;
namespace ops = engine::AudiobufferOperations;

constexpr std::int32_t channels = 2;

AudioBuffer::Ptr signal(std::uint32_t frames, std::int32_t bufferChannels, float low, float high,
                        unsigned seed)
{
    AudioBuffer::Ptr b = AudioBuffer::allocate(std::int32_t(frames), bufferChannels);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> values(low, high);
    for (std::uint64_t i = 0; i < std::uint64_t(frames) * bufferChannels; ++i)
        b->data()[i] = values(random);
    b->stride = bufferChannels;
    return b;
}

// The buffers of one case: three stereo inputs, a mono one and a stereo output.
struct Buffers
{
    explicit Buffers(std::uint32_t n)
        : frames(n), a(signal(n, channels, -1, 1, 1)), b(signal(n, channels, -1, 1, 2)),
          c(signal(n, channels, -1, 1, 3)), mono(signal(n, 1, -1, 1, 4)), out(signal(n, channels, -1, 1, 5))
    {
    }
    std::uint32_t frames;
    AudioBuffer::Ptr a, b, c, mono, out;
    std::uint32_t floats() const { return frames * channels; }
};

// One kernel of a skeleton: ours through a level's table, the peer loop, and the floats it moves
// per frame (read and written, in units of a stereo frame).
struct Case
{
    const char* name;
    std::function<void(const engine::dsp::KernelTable&, Buffers&)> ours;
    std::function<void(Buffers&)> peer;
    double streamsPerCall; // stereo-sized streams read or written
};

const Case cases[] = {
    {"layoutSpecific.addStereo",
     [](const engine::dsp::KernelTable& t, Buffers& x) {
         t.addStereo(x.out.get(), x.a.get(), x.b.get(), x.frames);
     },
     [](Buffers& x) { peers::add(x.out->data(), x.a->data(), x.b->data(), x.floats()); }, 3},
    {"stereoWithMono.addStereoMono",
     [](const engine::dsp::KernelTable& t, Buffers& x) {
         t.addStereoMono(x.out.get(), x.a.get(), x.mono.get(), x.frames);
     },
     [](Buffers& x) { peers::addStereoMono(x.out->data(), x.a->data(), x.mono->data(), x.frames); }, 2.5},
    {"layoutGeneric.multiplyAdd",
     [](const engine::dsp::KernelTable& t, Buffers& x) {
         t.multiplyAdd(x.out.get(), x.a.get(), x.b.get(), x.c.get(), x.frames);
     },
     [](Buffers& x) { peers::multiplyAdd(x.out->data(), x.a->data(), x.b->data(), x.c->data(), x.floats()); },
     4},
    {"inPlaceWithInputs.addScaled",
     [](const engine::dsp::KernelTable& t, Buffers& x) {
         t.addScaled(x.out.get(), x.a.get(), 1e-3f, x.frames);
     },
     [](Buffers& x) { peers::addScaled(x.out->data(), x.a->data(), 1e-3f, x.floats()); }, 3},
    {"inPlace.multiplyScalarInPlace",
     [](const engine::dsp::KernelTable& t, Buffers& x) {
         t.multiplyScalarInPlace(x.out.get(), -1.0f, x.frames);
     },
     [](Buffers& x) { peers::multiplyScalarInPlace(x.out->data(), -1.0f, x.floats()); }, 2},
    {"oneInput.multiplyScalar",
     [](const engine::dsp::KernelTable& t, Buffers& x) {
         t.multiplyScalar(x.out.get(), x.a.get(), 0.5f, x.frames);
     },
     [](Buffers& x) { peers::multiplyScalar(x.out->data(), x.a->data(), 0.5f, x.floats()); }, 2},
};

void engineMode(benchmark::State& state, const std::function<void(Buffers&)>& body, double streams)
{
    const std::uint32_t saved = simd::floatMode();
    simd::setFloatMode(simd::engineFloatMode);
    Buffers x(std::uint32_t(state.range(0)));
    for (auto _ : state) {
        body(x);
        benchmark::ClobberMemory();
    }
    simd::setFloatMode(saved);
    state.SetBytesProcessed(std::int64_t(double(state.iterations()) * streams * x.floats() * sizeof(float)));
}

void runOurs(benchmark::State& state, const Case* c, int level)
{
    std::uint64_t mask = 0;
    simdCpuFeatures(&mask, nullptr);
    if (!simd::levelSupported(mask, level)) {
        state.SkipWithError("processor lacks this level");
        return;
    }
    const engine::dsp::KernelTable& table = engine::dsp::kernelTable(level);
    engineMode(
        state, [&](Buffers& x) { c->ours(table, x); }, c->streamsPerCall);
}

void runPeer(benchmark::State& state, const Case* c)
{
    engineMode(state, c->peer, c->streamsPerCall);
}

// --- Transcendental kernels.

struct Function
{
    const char* name;
    void (*ours)(AudioBuffer*, const AudioBuffer*, std::uint32_t);
    float (*glibc)(float);
    float low, high; // the arguments' range
};

const Function functions[] = {
    {"exp", ops::exp, ::expf, -5, 5},          {"ln", ops::ln, ::logf, 1e-3f, 1},
    {"log10", ops::log10, ::log10f, 1e-3f, 1}, {"sin", ops::sin, ::sinf, -3.14159f, 3.14159f},
    {"tanh", ops::tanh, ::tanhf, -3, 3},
};

void runFunction(benchmark::State& state, const Function* f, bool glibc)
{
    const auto frames = std::uint32_t(state.range(0));
    const AudioBuffer::Ptr s = signal(frames, channels, f->low, f->high, 6);
    AudioBuffer::Ptr out = signal(frames, channels, 0, 1, 7);
    engineMode(
        state,
        [&](Buffers&) {
            if (glibc)
                peers::glibcLoop(f->glibc, out->data(), s->data(), frames * channels);
            else
                f->ours(out.get(), s.get(), frames);
        },
        2);
}

// amplitudeToDecibels works in place: each iteration restores its input first; the restore alone is
// measured apart.
enum class Decibels { Ours, Glibc, RestoreOnly };
void runDecibels(benchmark::State& state, Decibels which)
{
    const auto frames = std::uint32_t(state.range(0));
    const AudioBuffer::Ptr input = signal(frames, channels, -1, 1, 8);
    AudioBuffer::Ptr d = signal(frames, channels, 0, 1, 9);
    const std::size_t bytes = std::size_t(frames) * channels * sizeof(float);
    engineMode(
        state,
        [&](Buffers&) {
            std::memcpy(d->data(), input->data(), bytes);
            d->stride = channels;
            if (which == Decibels::Ours)
                ops::amplitudeToDecibels(d.get(), frames);
            else if (which == Decibels::Glibc)
                peers::amplitudeToDecibels(d->data(), frames * channels);
        },
        2);
}

const int registered = [] {
    for (const Case& c : cases) {
        for (int level : {0, 5}) {
            benchmark::RegisterBenchmark((std::string(c.name) + "/L" + std::to_string(level)).c_str(),
                                         runOurs, &c, level)
                ->Arg(32)
                ->Arg(256)
                ->Arg(4096);
        }
        benchmark::RegisterBenchmark((std::string(c.name) + "/plain-O3").c_str(), runPeer, &c)
            ->Arg(32)
            ->Arg(256)
            ->Arg(4096);
    }
    for (const Function& f : functions) {
        for (bool glibc : {false, true}) {
            benchmark::RegisterBenchmark((std::string(f.name) + (glibc ? "/glibc" : "/ours")).c_str(),
                                         runFunction, &f, glibc)
                ->Arg(32)
                ->Arg(256)
                ->Arg(4096);
        }
    }
    const std::pair<const char*, Decibels> decibels[] = {
        {"amplitudeToDecibels/ours", Decibels::Ours},
        {"amplitudeToDecibels/glibc", Decibels::Glibc},
        {"amplitudeToDecibels/restoreOnly", Decibels::RestoreOnly}};
    for (const auto& [name, which] : decibels)
        benchmark::RegisterBenchmark(name, runDecibels, which)->Arg(32)->Arg(256)->Arg(4096);
    return 0;
}();

} // namespace
