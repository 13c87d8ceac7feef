// The small-order kernels of level 5 against the baseline's kernels of the same size (the level-0
// blocks of the kernel table), called as the transform bodies call them: out of place from a
// 32-byte aligned source, or with both pointers 8 bytes off that (the half-vector path of the
// level-5 complex kernels). The baseline has no 64-point kernel: its real order 7 runs the medium
// complex transform of 64 points, timed here with the tables of a level-0 spec of order 7.
// BM_transform* time the whole real transforms of the orders these kernels serve, through each
// level's dispatch entries: forward unscaled, inverse scaled by 1/N, out of place from the same
// block every time, with a work buffer. Levels the processor lacks are skipped with a message.
//
//   signal_fft_bench --benchmark_filter='BM_(real|complex|transform)' --benchmark_repetitions=7
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "signal/dispatch/LevelDispatch.h"
#include "signal/dispatch/SimdDispatch.h"
#include "signal/fft/ComplexMedium.h"
#include "signal/fft/FftDispatch.h"
#include "signal/fft/FftSetup.h"
#include "signal/fft/MemoryHelpers.h"
#include "signal/fft/SmallKernels.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>

namespace {

bool machineRuns(int level)
{
    std::uint64_t mask = 0;
    simdCpuFeatures(&mask, nullptr);
    return simd::levelSupported(mask, level);
}

struct Block
{
    float* src;
    float* dst;
    explicit Block(std::size_t offsetFloats)
    {
        src = static_cast<float*>(simdMalloc(1024)) + offsetFloats;
        dst = static_cast<float*>(simdMalloc(1024)) + offsetFloats;
        std::mt19937 gen(3);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (int i = 0; i < 128; ++i)
            src[i] = dist(gen);
    }
    ~Block()
    {
        simdFree(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(src) & ~std::uintptr_t{31}));
        simdFree(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(dst) & ~std::uintptr_t{31}));
    }
};

// One kernel of the table: level, direction, row (real or complex), order, scaled, and the
// offset of both pointers from a 32-byte boundary in floats.
struct KernelCase
{
    int level;
    bool inverse, complex;
    int order;
    bool scaled;
    std::size_t offset;
};

void runKernel(benchmark::State& state, KernelCase c)
{
    if (!machineRuns(c.level)) {
        state.SkipWithError(("level " + std::to_string(c.level) + " not supported here").c_str());
        return;
    }
    const simd::FftSmallKernelBlock& block =
        c.inverse ? simd::fftSmallInverseKernels[c.level] : simd::fftSmallForwardKernels[c.level];
    Block b(c.offset);
    if (c.scaled) {
        simd::FftScaledKernel* kernel = c.complex ? block.complexScaled[c.order] : block.realScaled[c.order];
        for (auto _ : state) {
            kernel(b.src, b.dst, 0.3f);
            benchmark::ClobberMemory();
        }
    } else {
        simd::FftKernel* kernel = c.complex ? block.complex[c.order] : block.real[c.order];
        for (auto _ : state) {
            kernel(b.src, b.dst);
            benchmark::ClobberMemory();
        }
    }
}

// The medium complex transform of 64 points that the baseline runs for real order 7.
void runBaselineMedium64(benchmark::State& state, bool inverse)
{
    FftRealSpec* spec = nullptr;
    simd::dispatch::fftRealCreate[0](&spec, 7, 8, 0);
    Block b(0);
    float* work = static_cast<float*>(simdMalloc(1024));
    const auto medium =
        inverse ? &simd::level0::fftComplexInverseMedium : &simd::level0::fftComplexForwardMedium;
    for (auto _ : state) {
        medium(b.src, b.dst, 64, spec->complexTwiddles, spec->permutation, work, 1.0f);
        benchmark::ClobberMemory();
    }
    simdFree(work);
    simd::dispatch::fftRealDestroy[0](spec);
}

// Real transform of 2^order points at one level: forward, or inverse of the forward's spectrum.
void runTransform(benchmark::State& state, int level, std::int32_t order, bool inverse)
{
    if (!machineRuns(level)) {
        state.SkipWithError(("level " + std::to_string(level) + " not supported here").c_str());
        return;
    }
    FftRealSpec* spec = nullptr;
    simd::dispatch::fftRealCreate[level](&spec, order, 2, 0);
    std::int32_t workBytes = 0;
    simd::dispatch::fftRealBufferSize[level](spec, &workBytes);
    auto* work = static_cast<std::uint8_t*>(simdMalloc(workBytes > 0 ? workBytes : 32));
    Block b(0);
    const auto forward = simd::dispatch::fftRealForward[level];
    const auto transform = inverse ? simd::dispatch::fftRealInverse[level] : forward;
    if (inverse) {
        forward(b.src, b.dst, spec, work);
        std::swap(b.src, b.dst);
    }
    for (auto _ : state) {
        transform(b.src, b.dst, spec, work);
        benchmark::ClobberMemory();
    }
    simdFree(work);
    simd::dispatch::fftRealDestroy[level](spec);
}

// A spec of real order laid out for level (its create body, or the layout's initialisation for
// a level whose create body is not the dispatched one yet).
struct LevelSpec
{
    FftRealSpec* spec = nullptr;
    void* block = nullptr;
    LevelSpec(int level, std::int32_t order)
    {
        const simd::FftLayout& layout = simd::fftLayout(level);
        std::int32_t bytes = 0, scratchBytes = 0, work = 0;
        simd::fftRealSpecSize(layout, order, 2, 0, &bytes, &scratchBytes, &work);
        block = simdMalloc(bytes);
        void* scratch = scratchBytes > 0 ? simdMalloc(scratchBytes) : nullptr;
        simd::fftRealSpecInit(layout, &simd::level0::simdZeroBytes, &spec, order, 2, 0, block, scratch);
        simdFree(scratch);
    }
    ~LevelSpec() { simdFree(block); }
};

// The medium complex transform of n = 2^m points of level 0 or 5, out of place between aligned
// arrays, with the tables of that level's spec of real order m + 1.
void runMedium(benchmark::State& state, int level, std::int32_t m, bool inverse)
{
    if (!machineRuns(level)) {
        state.SkipWithError(("level " + std::to_string(level) + " not supported here").c_str());
        return;
    }
    const std::size_t n = std::size_t{1} << m;
    const LevelSpec s(level, m + 1);
    auto* src = static_cast<float*>(simdMalloc(std::int32_t(8 * n)));
    auto* dst = static_cast<float*>(simdMalloc(std::int32_t(8 * n)));
    auto* work = static_cast<float*>(simdMalloc(std::int32_t(8 * n)));
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (std::size_t i = 0; i < 2 * n; ++i)
        src[i] = dist(gen);
    using Medium = decltype(&simd::level0::fftComplexForwardMedium);
    const Medium medium =
        level == 5
            ? (inverse ? &simd::level5::fftComplexInverseMedium : &simd::level5::fftComplexForwardMedium)
            : (inverse ? &simd::level0::fftComplexInverseMedium : &simd::level0::fftComplexForwardMedium);
    for (auto _ : state) {
        medium(src, dst, n, s.spec->complexTwiddles, s.spec->permutation, work, 1.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(n));
    simdFree(work);
    simdFree(dst);
    simdFree(src);
}

void registerAll()
{
    for (bool inverse : {false, true}) {
        const std::string direction = inverse ? "Inverse" : "Forward";
        for (int order = 1; order <= 4; ++order) {
            for (bool scaled : {false, true}) {
                for (int level : {0, 5}) {
                    const std::string name = "BM_real" + direction + (scaled ? "Scaled" : "") + "/" +
                                             std::to_string(1 << order) + "/level" + std::to_string(level);
                    benchmark::RegisterBenchmark(name.c_str(), runKernel,
                                                 KernelCase{level, inverse, false, order, scaled, 0});
                }
            }
        }
        for (int log = 4; log <= 6; ++log) {
            for (bool scaled : {false, true}) {
                for (std::size_t offset : {0, 2}) {
                    for (int level : {0, 5}) {
                        if (log == 6 && level == 0)
                            continue;
                        const std::string name = "BM_complex" + direction + (scaled ? "Scaled" : "") + "/" +
                                                 std::to_string(1 << log) +
                                                 (offset ? "/unaligned" : "/aligned") + "/level" +
                                                 std::to_string(level);
                        benchmark::RegisterBenchmark(name.c_str(), runKernel,
                                                     KernelCase{level, inverse, true, log, scaled, offset});
                    }
                }
            }
        }
        benchmark::RegisterBenchmark(("BM_complex" + direction + "/64/aligned/level0Medium").c_str(),
                                     runBaselineMedium64, inverse);
        for (std::int32_t m : {7, 8, 9, 10, 12, 15, 17, 18}) {
            for (int level : {0, 5}) {
                const std::string name =
                    "BM_medium" + direction + "/" + std::to_string(1 << m) + "/level" + std::to_string(level);
                benchmark::RegisterBenchmark(name.c_str(), runMedium, level, m, inverse);
            }
        }
        for (std::int32_t order = 1; order <= 7; ++order) {
            for (int level : {0, 5}) {
                const std::string name = "BM_transform" + direction + "/" + std::to_string(1 << order) +
                                         "/level" + std::to_string(level);
                benchmark::RegisterBenchmark(name.c_str(), runTransform, level, order, inverse);
            }
        }
    }
}

const int kRegistered = (registerAll(), 0);

} // namespace
