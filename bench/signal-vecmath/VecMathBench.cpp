// Our exponential and hyperbolic tangent at every level against glibc's scalar loop, libmvec
// and SLEEF, at n = 32, 256 and 1024 (the engine's slice sizes). Figures: bench/README.md.

#include "Peers.h"

#include "signal/dispatch/LevelDispatch.h"
#include "signal/dispatch/SimdDispatch.h"
#include "signal/vecmath/VectorMath.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Arguments of the kind the engine feeds: moderate, both signs, no special values.
std::vector<float> arguments(std::int32_t n)
{
    std::mt19937 random(12345);
    // The exponential of this range runs from about 4.5e-5 to 22026, so it neither overflows nor
    // becomes subnormal. The hyperbolic tangent rounds to 1 or -1 in float beyond about 9, so some
    // of its inputs lie in the flat part.
    std::uniform_real_distribution<float> values(-10.0f, 10.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = values(random);
    return v;
}

// Builds the input and output outside the timed loop, so only the calls to the peer are measured.
void runArray(benchmark::State& state, peers::ArrayFn* fn)
{
    const auto n = std::int32_t(state.range(0));
    const std::vector<float> src = arguments(n);
    std::vector<float> dst(n);
    for (auto _ : state) {
        fn(src.data(), dst.data(), n);
        // Together with the clobber this makes the output count as used, so the compiler can't
        // remove the work.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Ours through the public entry, with the level forced.
void runOurs(benchmark::State& state, std::int32_t (*op)(const float*, float*, std::int32_t), int level)
{
    std::uint64_t mask = 0;
    simdCpuFeatures(&mask, nullptr);
    // Must pass before simdLevel is changed: a level the processor lacks would run instructions it
    // can't execute.
    if (!simd::levelSupported(mask, level)) {
        state.SkipWithError("processor lacks this level");
        return;
    }
    // The setting is shared beyond this function, so it is saved here and restored after the loop;
    // otherwise the forced level would leak into later runs.
    const std::int32_t saved = simdLevel;
    simdLevel = level;
    const auto n = std::int32_t(state.range(0));
    const std::vector<float> src = arguments(n);
    std::vector<float> dst(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(src.data(), dst.data(), n));
        benchmark::ClobberMemory();
    }
    simdLevel = saved;
    // Elements per second, the same unit as in runArray, so our rows and the peers' can be
    // compared directly.
    state.SetItemsProcessed(state.iterations() * n);
}

// Differs from Peer in the return type: our functions return an int32, which runOurs keeps alive
// with DoNotOptimize.
struct Ours
{
    const char* name;
    std::int32_t (*op)(const float*, float*, std::int32_t);
};

struct Peer
{
    const char* name;
    peers::ArrayFn* fn;
};

// Initialized before main, so the benchmarks are registered by the time the library runs them. The
// stored value itself is never read.
const int registered = [] {
    const Ours ours[] = {
        {"simdExp32Fast", simdExp32Fast},
        {"simdExp32", simdExp32},
        {"simdExp32Precise", simdExp32Precise},
        {"simdTanh32Fast", simdTanh32Fast},
        {"simdTanh32", simdTanh32},
        {"simdTanh32Precise", simdTanh32Precise},
    };
    for (const Ours& o : ours) {
        // The level is the inner loop, so the levels of one function are listed together. Six
        // functions, five levels and three lengths give 90 runs, with names such as
        // simdExp32/L5/256.
        for (int level : {0, 2, 3, 4, 5}) {
            benchmark::RegisterBenchmark((std::string(o.name) + "/L" + std::to_string(level)).c_str(),
                                         runOurs, o.op, level)
                ->Arg(32)
                ->Arg(256)
                ->Arg(1024);
        }
    }
    const Peer others[] = {
        {"glibc_expf", peers::glibcExpf},
        {"glibc_tanhf", peers::glibcTanhf},
        {"libmvec_expf_sse", peers::mvecExpfSse},
        {"libmvec_tanhf_sse", peers::mvecTanhfSse},
        {"libmvec_expf_avx", peers::mvecExpfAvx},
        {"libmvec_tanhf_avx", peers::mvecTanhfAvx},
        {"sleef_expf_u10sse2", peers::sleefExpfU10Sse2},
        {"sleef_tanhf_u10sse2", peers::sleefTanhfU10Sse2},
        {"sleef_tanhf_u35sse2", peers::sleefTanhfU35Sse2},
        {"sleef_expf_u10avx", peers::sleefExpfU10Avx},
        {"sleef_tanhf_u10avx", peers::sleefTanhfU10Avx},
        {"sleef_tanhf_u35avx", peers::sleefTanhfU35Avx},
    };
    // The peers take no level, since the instruction set is fixed by the function and shown in its
    // name.
    for (const Peer& p : others) {
        benchmark::RegisterBenchmark(p.name, runArray, p.fn)->Arg(32)->Arg(256)->Arg(1024);
    }
    return 0;
}();

} // namespace
