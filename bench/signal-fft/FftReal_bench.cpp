// Real transforms of every level this machine runs against single-precision FFTW (r2c and c2r,
// planned once with FFTW_PATIENT and kept wisdom, one thread, out of place) at the sizes the engine and the
// analyzers use. Ours run through the public entries with simdLevel forced: forward from a
// separate block into another, inverse in place and scaled by 1/N, with a work buffer, as the
// engine's block convolution calls them.
//
// Every timed inverse starts from the same spectrum: ours restore the block from a copy before
// each call, as fftwf must (c2r destroys its input); ours/restore and fftwf/restore time those
// copies alone, for fft_table.py to take off.
//
//   signal_fft_real_bench --benchmark_out=run.json && bench/signal-fft/fft_table.py run.json
#include "FftBenchSupport.h"

#include "signal/fft/FftReal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using fft_bench::FftwfReal;

// Real sizes 256, 1024, 8192 (the engine's), 65536 (medium); 2^20 and 2^24 (large).
const std::vector<std::int32_t> kOrders = {8, 10, 13, 16, 20, 24};

// One level's spec of one order, with its work buffer, a random source block, its spectrum and
// a destination; the spec is built by the level's create body, so the level must be forced first.
struct Ours
{
    FftRealSpec* spec = nullptr;
    std::uint8_t* work = nullptr;
    float* src = nullptr;
    float* dst = nullptr;
    float* spectrum = nullptr;
    std::size_t bytes;

    explicit Ours(std::int32_t order) : bytes(std::size_t{4} << order)
    {
        const auto n = std::int32_t(bytes / 4);
        simdFftRealCreate(&spec, order, 2, 1);
        std::int32_t workBytes = 0;
        simdFftRealBufferSize(spec, &workBytes);
        work = static_cast<std::uint8_t*>(simdMalloc(workBytes > 0 ? workBytes : 32));
        src = static_cast<float*>(simdMalloc(4 * n));
        dst = static_cast<float*>(simdMalloc(4 * n));
        spectrum = static_cast<float*>(simdMalloc(4 * n));
        fft_bench::fillRandom(src, std::size_t(n));
        simdFftRealForward(src, spectrum, spec, work);
        // Every page mapped before the timed loop: a first touch would be timed otherwise.
        std::memset(work, 0, std::size_t(workBytes > 0 ? workBytes : 32));
        std::memcpy(dst, spectrum, bytes);
    }
    ~Ours()
    {
        simdFree(spectrum);
        simdFree(dst);
        simdFree(src);
        simdFree(work);
        simdFftRealDestroy(spec);
    }
    Ours(const Ours&) = delete;
    Ours& operator=(const Ours&) = delete;
};

// Points per second, and bytes of data touched per second: 8 N bytes per transform, its N-float
// input read once and its N-float output written once (the least any transform of the block moves,
// in either direction, in place or not), as a copy of the same block does (memcpyBlock). The
// inverse figures include the restore copy, which fft_table.py takes off.
void setItems(benchmark::State& state, std::int32_t order)
{
    state.SetItemsProcessed(state.iterations() * (std::int64_t{1} << order));
    state.SetBytesProcessed(state.iterations() * (std::int64_t{8} << order));
    fft_bench::labelRun(state);
}

// The peer of the bandwidth figures: a copy of the N floats of a transform's source into another
// block, the least that touches the same bytes.
void memcpyBlock(benchmark::State& state)
{
    const auto order = std::int32_t(state.range(0));
    const Ours o(order);
    for (auto _ : state) {
        std::memcpy(o.dst, o.src, o.bytes);
        benchmark::ClobberMemory();
    }
    setItems(state, order);
}

void oursForward(benchmark::State& state, int level)
{
    const fft_bench::BenchLevel forced(level);
    const auto order = std::int32_t(state.range(0));
    const Ours o(order);
    for (auto _ : state) {
        simdFftRealForward(o.src, o.dst, o.spec, o.work);
        benchmark::ClobberMemory();
    }
    setItems(state, order);
}

void oursInverse(benchmark::State& state, int level)
{
    const fft_bench::BenchLevel forced(level);
    const auto order = std::int32_t(state.range(0));
    const Ours o(order);
    for (auto _ : state) {
        std::memcpy(o.dst, o.spectrum, o.bytes);
        simdFftRealInverse(o.dst, o.dst, o.spec, o.work);
        benchmark::ClobberMemory();
    }
    setItems(state, order);
}

void oursRestore(benchmark::State& state)
{
    const auto order = std::int32_t(state.range(0));
    const Ours o(order);
    for (auto _ : state) {
        std::memcpy(o.dst, o.spectrum, o.bytes);
        benchmark::ClobberMemory();
    }
    fft_bench::labelRun(state);
}

void fftwfForward(benchmark::State& state)
{
    const auto order = std::int32_t(state.range(0));
    FftwfReal& f = FftwfReal::of(order);
    for (auto _ : state) {
        fftwf_execute(f.forward);
        benchmark::ClobberMemory();
    }
    setItems(state, order);
}

void fftwfInverse(benchmark::State& state)
{
    const auto order = std::int32_t(state.range(0));
    FftwfReal& f = FftwfReal::of(order);
    for (auto _ : state) {
        std::memcpy(f.spectrum, f.savedSpectrum, f.spectrumBytes());
        fftwf_execute(f.inverse);
        benchmark::ClobberMemory();
    }
    setItems(state, order);
}

void fftwfRestore(benchmark::State& state)
{
    const auto order = std::int32_t(state.range(0));
    FftwfReal& f = FftwfReal::of(order);
    for (auto _ : state) {
        std::memcpy(f.spectrum, f.savedSpectrum, f.spectrumBytes());
        benchmark::ClobberMemory();
    }
    fft_bench::labelRun(state);
}

// Where the large blocks of each side start past a 64-byte line (both allocators hand out such
// blocks from fresh mappings, so every block of one size lands at the same offset): ours and
// memcpy run on simdMalloc blocks, fftwf on fftwf_alloc ones.
void stateAlignments()
{
    constexpr std::size_t kFloats = std::size_t{1} << 24;
    void* ours = simdMalloc(std::int32_t(4 * kFloats));
    float* peer = fftwf_alloc_real(kFloats);
    benchmark::AddCustomContext("simdMalloc_offset_in_line",
                                std::to_string(reinterpret_cast<std::uintptr_t>(ours) % 64));
    benchmark::AddCustomContext("fftwf_alloc_offset_in_line",
                                std::to_string(reinterpret_cast<std::uintptr_t>(peer) % 64));
    fftwf_free(peer);
    simdFree(ours);
}

template <typename Fn, typename... Args> void add(const std::string& name, Fn fn, Args... args)
{
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), fn, args...);
    for (std::int32_t order : kOrders)
        b->Arg(order);
}

} // namespace

int main(int argc, char** argv)
{
    for (int level : fft_bench::benchLevels()) {
        char forward[32], inverse[32];
        std::snprintf(forward, sizeof forward, "ours/forward/L%d", level);
        std::snprintf(inverse, sizeof inverse, "ours/inverse/L%d", level);
        add(forward, oursForward, level);
        add(inverse, oursInverse, level);
    }
    add("ours/restore", oursRestore);
    add("fftwf/forward", fftwfForward);
    add("fftwf/inverse", fftwfInverse);
    add("fftwf/restore", fftwfRestore);
    benchmark::RegisterBenchmark("memcpy", memcpyBlock)->Arg(20)->Arg(24);
    stateAlignments();
    // The peer's plans of the selected sizes, made before anything is timed.
    return fft_bench::fftBenchMain(argc, argv, [] {
        std::vector<std::int32_t> orders;
        for (std::int32_t order : kOrders)
            for (const char* op : {"forward", "inverse", "restore"})
                if (fft_bench::benchmarkSelected("fftwf/" + std::string(op) + "/" + std::to_string(order))) {
                    orders.push_back(order);
                    break;
                }
        if (!orders.empty())
            fft_bench::planFftwf(orders);
    });
}
