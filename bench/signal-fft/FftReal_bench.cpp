// Real transforms against single-precision FFTW (r2c and c2r, FFTW_MEASURE, aligned buffers,
// out of place) at the sizes the engine and the analyzers use. Ours run the baseline level (the
// public entries before simdInit): forward from a separate block, inverse in place, with a work
// buffer, as the engine's block convolution calls them.
#include "signal/fft/FftReal.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <random>

namespace {

// Real sizes 256, 1024, 8192, 65536 (medium), 2^20 and 2^24 (large).
void sizes(benchmark::internal::Benchmark* b)
{
    for (std::int64_t order : {8, 10, 13, 16, 20, 24})
        b->Arg(order);
}

void fillRandom(float* p, std::size_t n)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = dist(gen);
}

struct Ours
{
    FftRealSpec* spec = nullptr;
    std::uint8_t* work = nullptr;
    float* src = nullptr;
    float* dst = nullptr;
    explicit Ours(std::int32_t order)
    {
        const std::int32_t n = std::int32_t{1} << order;
        simdFftRealCreate(&spec, order, 2, 1);
        std::int32_t bytes = 0;
        simdFftRealBufferSize(spec, &bytes);
        work = static_cast<std::uint8_t*>(simdMalloc(bytes > 0 ? bytes : 32));
        src = static_cast<float*>(simdMalloc(4 * n));
        dst = static_cast<float*>(simdMalloc(4 * n));
        fillRandom(src, std::size_t(n));
        simdFftRealForward(src, dst, spec, work);
    }
    ~Ours()
    {
        simdFree(dst);
        simdFree(src);
        simdFree(work);
        simdFftRealDestroy(spec);
    }
};

void BM_oursForward(benchmark::State& state)
{
    const auto order = std::int32_t(state.range(0));
    Ours o(order);
    for (auto _ : state) {
        simdFftRealForward(o.src, o.dst, o.spec, o.work);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (std::int64_t{1} << order));
}
BENCHMARK(BM_oursForward)->Apply(sizes);

// In place: the scaled inverse keeps the block bounded over the iterations.
void BM_oursInverseInPlace(benchmark::State& state)
{
    const auto order = std::int32_t(state.range(0));
    Ours o(order);
    for (auto _ : state) {
        simdFftRealInverse(o.dst, o.dst, o.spec, o.work);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (std::int64_t{1} << order));
}
BENCHMARK(BM_oursInverseInPlace)->Apply(sizes);

struct Fftwf
{
    float* real;
    fftwf_complex* spectrum;
    fftwf_plan forward, inverse;
    explicit Fftwf(std::int32_t order)
    {
        const int n = 1 << order;
        real = fftwf_alloc_real(std::size_t(n));
        spectrum = fftwf_alloc_complex(std::size_t(n / 2 + 1));
        forward = fftwf_plan_dft_r2c_1d(n, real, spectrum, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d(n, spectrum, real, FFTW_MEASURE);
        fillRandom(real, std::size_t(n));
        fftwf_execute(forward);
    }
    ~Fftwf()
    {
        fftwf_destroy_plan(inverse);
        fftwf_destroy_plan(forward);
        fftwf_free(spectrum);
        fftwf_free(real);
    }
};

void BM_fftwfForward(benchmark::State& state)
{
    const auto order = std::int32_t(state.range(0));
    Fftwf f(order);
    for (auto _ : state) {
        fftwf_execute(f.forward);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (std::int64_t{1} << order));
}
BENCHMARK(BM_fftwfForward)->Apply(sizes);

// c2r overwrites its input, so each iteration restores the spectrum first (a copy of N floats,
// included in the figure; BM_fftwfRestoreOnly gives its cost).
void BM_fftwfInverse(benchmark::State& state)
{
    const auto order = std::int32_t(state.range(0));
    Fftwf f(order);
    const std::size_t bytes = sizeof(fftwf_complex) * ((std::size_t{1} << order) / 2 + 1);
    auto* saved = fftwf_alloc_complex(bytes / sizeof(fftwf_complex));
    std::memcpy(saved, f.spectrum, bytes);
    for (auto _ : state) {
        std::memcpy(f.spectrum, saved, bytes);
        fftwf_execute(f.inverse);
        benchmark::ClobberMemory();
    }
    fftwf_free(saved);
    state.SetItemsProcessed(state.iterations() * (std::int64_t{1} << order));
}
BENCHMARK(BM_fftwfInverse)->Apply(sizes);

void BM_fftwfRestoreOnly(benchmark::State& state)
{
    const auto order = std::int32_t(state.range(0));
    Fftwf f(order);
    const std::size_t bytes = sizeof(fftwf_complex) * ((std::size_t{1} << order) / 2 + 1);
    auto* saved = fftwf_alloc_complex(bytes / sizeof(fftwf_complex));
    std::memcpy(saved, f.spectrum, bytes);
    for (auto _ : state) {
        std::memcpy(f.spectrum, saved, bytes);
        benchmark::ClobberMemory();
    }
    fftwf_free(saved);
}
BENCHMARK(BM_fftwfRestoreOnly)->Apply(sizes);

} // namespace
