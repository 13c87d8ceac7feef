// Our cosines, sines and tangents at every level against glibc's scalar loop, libmvec and
// SLEEF at the matching accuracy (A11 against SLEEF's fast functions where it has them, LA
// against u35, HA against u10), at n = 32, 256 and 1024. Figures: bench/README.md.

#include "TrigPeers.h"

#include "signal/dispatch/LevelDispatch.h"
#include "signal/dispatch/SimdDispatch.h"
#include "signal/vecmath/VectorMath.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Arguments of the kind the engine feeds: moderate, both signs, no special values.
template <class T> std::vector<T> arguments(std::int32_t n)
{
    // The fixed seed gives every function the same inputs in every run, so differences in time
    // don't come from the data. For one T a shorter array is also a prefix of a longer one.
    std::mt19937 random(12345);
    // The range spans about 1.6 periods of the sine and cosine on each side of zero, so most
    // arguments need range reduction. For the tangent it takes in the poles at odd multiples of
    // pi/2 up to 5 pi/2, about 7.85.
    std::uniform_real_distribution<T> values(T(-10), T(10));
    std::vector<T> v(n);
    for (T& x : v)
        x = values(random);
    return v;
}

// Times a peer on the array length given by Arg. The arrays are built before the loop, so neither
// the allocation nor the random numbers count towards the time.
template <class T> void runArray(benchmark::State& state, void (*fn)(const T*, T*, std::int32_t))
{
    const auto n = std::int32_t(state.range(0));
    const std::vector<T> src = arguments<T>(n);
    std::vector<T> dst(n);
    for (auto _ : state) {
        fn(src.data(), dst.data(), n);
        // Letting the pointer escape and then clobbering memory makes the compiler treat the
        // results as read. Without the pair it could drop stores that nothing uses.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Counts elements rather than calls, so the rates can be compared across lengths: 1000
    // iterations at n = 256 are 256000 items.
    state.SetItemsProcessed(state.iterations() * n);
}

// Ours through the public entry, with the level forced.
template <class T>
void runOurs(benchmark::State& state, std::int32_t (*op)(const T*, T*, std::int32_t), int level)
{
    // The check comes before the level is forced, because running instructions the processor lacks
    // would end the whole benchmark program.
    std::uint64_t mask = 0;
    simdCpuFeatures(&mask, nullptr);
    if (!simd::levelSupported(mask, level)) {
        state.SkipWithError("processor lacks this level");
        // SkipWithError only marks the run as skipped and doesn't leave the function, so the
        // return is needed.
        return;
    }
    // simdLevel outlives this run, so the old value is put back after the loop. Otherwise later
    // code would inherit the forced level. A return added in between must restore it too.
    const std::int32_t saved = simdLevel;
    simdLevel = level;
    const auto n = std::int32_t(state.range(0));
    const std::vector<T> src = arguments<T>(n);
    std::vector<T> dst(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(src.data(), dst.data(), n));
        benchmark::ClobberMemory();
    }
    simdLevel = saved;
    state.SetItemsProcessed(state.iterations() * n);
}

// Kept apart from Peer because our functions return an int32 and the peers return nothing, so
// their pointer types don't convert into each other.
template <class T> struct Entry
{
    const char* name;
    std::int32_t (*op)(const T*, T*, std::int32_t);
};
template <class T> struct Peer
{
    const char* name;
    void (*fn)(const T*, T*, std::int32_t);
};

// The initializer runs before main, which puts the benchmarks on the library's list in time for
// its run. The int exists only to make that happen; nothing reads it.
const int registered = [] {
    using namespace trigpeers;
    const Entry<float> ours[] = {
        {"simdCos32Fast", simdCos32Fast}, {"simdCos32", simdCos32}, {"simdCos32Precise", simdCos32Precise},
        {"simdSin32Fast", simdSin32Fast}, {"simdSin32", simdSin32}, {"simdSin32Precise", simdSin32Precise},
        {"simdTan32Fast", simdTan32Fast}, {"simdTan32", simdTan32}, {"simdTan32Precise", simdTan32Precise},
    };
    // Registers without looking at the processor; a level it lacks shows up as skipped when
    // runOurs is called. The ten functions, five levels and three lengths make 150 runs, with
    // names such as simdCos32/L5/256.
    for (int level : {0, 2, 3, 4, 5}) {
        // The arguments after the runner are handed to it behind the state on each call. The
        // runner's type has to be spelled out, since it can't be deduced here.
        benchmark::RegisterBenchmark(("simdCos64/L" + std::to_string(level)).c_str(), runOurs<double>,
                                     simdCos64, level)
            ->Arg(32)
            ->Arg(256)
            ->Arg(1024);
        for (const auto& o : ours) {
            benchmark::RegisterBenchmark((std::string(o.name) + "/L" + std::to_string(level)).c_str(),
                                         runOurs<float>, o.op, level)
                ->Arg(32)
                ->Arg(256)
                ->Arg(1024);
        }
    }
    // The SLEEF suffix gives the error bound in tenths of an ulp: u10 is 1.0, u35 is 3.5 and u3500
    // is 350. The tangent has no fast row, so u35 is its loosest SLEEF peer.
    const Peer<float> others[] = {
        {"glibc_cosf", glibcCosf},
        {"glibc_sinf", glibcSinf},
        {"glibc_tanf", glibcTanf},
        {"libmvec_cosf_sse", mvecCosfSse},
        {"libmvec_sinf_sse", mvecSinfSse},
        {"libmvec_tanf_sse", mvecTanfSse},
        {"libmvec_cosf_avx", mvecCosfAvx},
        {"libmvec_sinf_avx", mvecSinfAvx},
        {"libmvec_tanf_avx", mvecTanfAvx},
        {"sleef_fastcosf_u3500sse2", sleefCosfFastSse2},
        {"sleef_cosf_u35sse2", sleefCosfU35Sse2},
        {"sleef_cosf_u10sse2", sleefCosfU10Sse2},
        {"sleef_fastsinf_u3500sse2", sleefSinfFastSse2},
        {"sleef_sinf_u35sse2", sleefSinfU35Sse2},
        {"sleef_sinf_u10sse2", sleefSinfU10Sse2},
        {"sleef_tanf_u35sse2", sleefTanfU35Sse2},
        {"sleef_tanf_u10sse2", sleefTanfU10Sse2},
        {"sleef_fastcosf_u3500avx", sleefCosfFastAvx},
        {"sleef_cosf_u35avx", sleefCosfU35Avx},
        {"sleef_cosf_u10avx", sleefCosfU10Avx},
        {"sleef_fastsinf_u3500avx", sleefSinfFastAvx},
        {"sleef_sinf_u35avx", sleefSinfU35Avx},
        {"sleef_sinf_u10avx", sleefSinfU10Avx},
        {"sleef_tanf_u35avx", sleefTanfU35Avx},
        {"sleef_tanf_u10avx", sleefTanfU10Avx},
    };
    for (const auto& p : others) {
        benchmark::RegisterBenchmark(p.name, runArray<float>, p.fn)->Arg(32)->Arg(256)->Arg(1024);
    }
    // The double peers need their own table because the element type is part of the function
    // pointer. A vector holds half as many doubles as floats, so compare these rates with
    // simdCos64 only.
    const Peer<double> doubles[] = {
        {"glibc_cos", glibcCos},
        {"libmvec_cos_sse", mvecCosSse},
        {"libmvec_cos_avx", mvecCosAvx},
        {"sleef_cosd_u35sse2", sleefCosU35Sse2},
        {"sleef_cosd_u35avx", sleefCosU35Avx},
    };
    for (const auto& p : doubles) {
        benchmark::RegisterBenchmark(p.name, runArray<double>, p.fn)->Arg(32)->Arg(256)->Arg(1024);
    }
    return 0;
}();

} // namespace
