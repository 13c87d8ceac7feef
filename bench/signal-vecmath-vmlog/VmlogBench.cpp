// Our logarithms, arctangents and hyperbolic cosines and sines at every level against glibc's
// scalar loop, libmvec and SLEEF, at n = 32, 256 and 1024. Figures: bench/README.md.

#include "VmlogPeers.h"

#include "signal/dispatch/LevelDispatch.h"
#include "signal/dispatch/SimdDispatch.h"
#include "signal/vecmath/VectorMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

enum class Domain { positive, moderate };

// Positive arguments over six decades for the logarithms; moderate ones of both signs
// (-10 to 10) for the others. No special values.
std::vector<float> arguments(std::int32_t n, Domain domain)
{
    // The fixed seed gives every function of one domain the same array at a given n, so rows
    // differ by the code timed and not by the input.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> values(domain == Domain::positive ? -3.0f : -10.0f,
                                                 domain == Domain::positive ? 3.0f : 10.0f);
    std::vector<float> v(n);
    for (float& x : v) {
        x = values(random);
        // The draw is a decimal exponent, which spreads the arguments evenly over the decades: -3
        // becomes 0.001 and 2 becomes 100. A uniform draw up to 1000 would leave almost no values
        // below 1.
        if (domain == Domain::positive)
            x = std::pow(10.0f, x);
    }
    return v;
}

// Times a peer as it stands: fn takes the whole array, so its own loop is part of the figure, and
// simdLevel plays no part.
void runArray(benchmark::State& state, vmlog_peers::ArrayFn* fn, Domain domain)
{
    const auto n = std::int32_t(state.range(0));
    const std::vector<float> src = arguments(n, domain);
    std::vector<float> dst(n);
    for (auto _ : state) {
        fn(src.data(), dst.data(), n);
        // Exposing the pointer lets ClobberMemory count the array as read, so the stores cannot be
        // dropped as unused.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Ours through the public entry, with the level forced.
void runOurs(benchmark::State& state, std::int32_t (*op)(const float*, float*, std::int32_t), int level,
             Domain domain)
{
    std::uint64_t mask = 0;
    simdCpuFeatures(&mask, nullptr);
    // Checked before the level is forced, since running it on a processor without those
    // instructions would fault. Returning here leaves simdLevel untouched.
    if (!simd::levelSupported(mask, level)) {
        state.SkipWithError("processor lacks this level");
        return;
    }
    // simdLevel is shared by the whole process, so the old value is kept and put back after the
    // loop; otherwise the next benchmark would inherit this level.
    const std::int32_t saved = simdLevel;
    simdLevel = level;
    const auto n = std::int32_t(state.range(0));
    const std::vector<float> src = arguments(n, domain);
    std::vector<float> dst(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(src.data(), dst.data(), n));
        benchmark::ClobberMemory();
    }
    simdLevel = saved;
    // Items are array elements, so rows of different n compare as elements per second.
    state.SetItemsProcessed(state.iterations() * n);
}

// One public function with the inputs it is timed on; it is registered once per level.
struct Ours
{
    const char* name;
    std::int32_t (*op)(const float*, float*, std::int32_t);
    Domain domain;
};

// Unlike Ours, a peer has no level: its instruction set is fixed by the function chosen, so it
// gets a single registration.
struct Peer
{
    const char* name;
    vmlog_peers::ArrayFn* fn;
    Domain domain;
};

// The initialiser of this constant does the registering, so the benchmarks exist before main runs.
// The int only gives the lambda a value to initialise.
const int registered = [] {
    using enum Domain;
    // The domain has to fit the function: a logarithm given moderate arguments would meet negative
    // ones and be timed producing NaN.
    const Ours ours[] = {
        {"simdLn32Fast", simdLn32Fast, positive},
        {"simdLn32", simdLn32, positive},
        {"simdLn32Precise", simdLn32Precise, positive},
        {"simdLog10_32Fast", simdLog10_32Fast, positive},
        {"simdLog10_32", simdLog10_32, positive},
        {"simdLog10_32Precise", simdLog10_32Precise, positive},
        {"simdAtan32Fast", simdAtan32Fast, moderate},
        {"simdAtan32", simdAtan32, moderate},
        {"simdAtan32Precise", simdAtan32Precise, moderate},
        {"simdCosh32Fast", simdCosh32Fast, moderate},
        {"simdCosh32", simdCosh32, moderate},
        {"simdCosh32Precise", simdCosh32Precise, moderate},
        {"simdSinh32Fast", simdSinh32Fast, moderate},
        {"simdSinh32", simdSinh32, moderate},
        {"simdSinh32Precise", simdSinh32Precise, moderate},
    };
    for (const Ours& o : ours) {
        // Levels the processor lacks are registered too and skipped when run. The 15 functions at
        // 5 levels and 3 sizes make 225 rows.
        for (int level : {0, 2, 3, 4, 5}) {
            // The size is appended by the library, so a full name reads simdLn32/L5/256, which is
            // what a filter matches.
            benchmark::RegisterBenchmark((std::string(o.name) + "/L" + std::to_string(level)).c_str(),
                                         runOurs, o.op, level, o.domain)
                ->Arg(32)
                ->Arg(256)
                ->Arg(1024);
        }
    }
    using namespace vmlog_peers;
    // In SLEEF's naming u10 and u35 are error bounds of 1.0 and 3.5 ULP, so accuracy matters as
    // well as speed when reading these rows against ours.
    const Peer others[] = {
        {"glibc_logf", glibcLogf, positive},
        {"glibc_log10f", glibcLog10f, positive},
        {"glibc_atanf", glibcAtanf, moderate},
        {"glibc_coshf", glibcCoshf, moderate},
        {"glibc_sinhf", glibcSinhf, moderate},
        {"libmvec_logf_sse", mvecLogfSse, positive},
        {"libmvec_log10f_sse", mvecLog10fSse, positive},
        {"libmvec_atanf_sse", mvecAtanfSse, moderate},
        {"libmvec_coshf_sse", mvecCoshfSse, moderate},
        {"libmvec_sinhf_sse", mvecSinhfSse, moderate},
        {"libmvec_logf_avx", mvecLogfAvx, positive},
        {"libmvec_log10f_avx", mvecLog10fAvx, positive},
        {"libmvec_atanf_avx", mvecAtanfAvx, moderate},
        {"libmvec_coshf_avx", mvecCoshfAvx, moderate},
        {"libmvec_sinhf_avx", mvecSinhfAvx, moderate},
        {"sleef_logf_u10sse2", sleefLogfU10Sse2, positive},
        {"sleef_logf_u35sse2", sleefLogfU35Sse2, positive},
        {"sleef_log10f_u10sse2", sleefLog10fU10Sse2, positive},
        {"sleef_atanf_u10sse2", sleefAtanfU10Sse2, moderate},
        {"sleef_atanf_u35sse2", sleefAtanfU35Sse2, moderate},
        {"sleef_coshf_u10sse2", sleefCoshfU10Sse2, moderate},
        {"sleef_coshf_u35sse2", sleefCoshfU35Sse2, moderate},
        {"sleef_sinhf_u10sse2", sleefSinhfU10Sse2, moderate},
        {"sleef_sinhf_u35sse2", sleefSinhfU35Sse2, moderate},
        {"sleef_logf_u10avx", sleefLogfU10Avx, positive},
        {"sleef_logf_u35avx", sleefLogfU35Avx, positive},
        {"sleef_log10f_u10avx", sleefLog10fU10Avx, positive},
        {"sleef_atanf_u10avx", sleefAtanfU10Avx, moderate},
        {"sleef_atanf_u35avx", sleefAtanfU35Avx, moderate},
        {"sleef_coshf_u10avx", sleefCoshfU10Avx, moderate},
        {"sleef_coshf_u35avx", sleefCoshfU35Avx, moderate},
        {"sleef_sinhf_u10avx", sleefSinhfU10Avx, moderate},
        {"sleef_sinhf_u35avx", sleefSinhfU35Avx, moderate},
    };
    for (const Peer& p : others) {
        benchmark::RegisterBenchmark(p.name, runArray, p.fn, p.domain)->Arg(32)->Arg(256)->Arg(1024);
    }
    return 0;
}();

} // namespace
