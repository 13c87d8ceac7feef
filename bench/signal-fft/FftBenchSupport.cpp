#include "FftBenchSupport.h"

#include "signal/dispatch/LevelDispatch.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

namespace fft_bench {

const std::vector<int>& benchLevels()
{
    static const std::vector<int> levels = [] {
        std::uint64_t mask = 0;
        simdCpuFeatures(&mask, nullptr);
        std::vector<int> runs;
        for (int level = 0; level < simd::levelCount; ++level) {
            if (level == simd::levelSse3)
                continue; // level 1 runs the level-0 bodies
            if (simd::levelSupported(mask, level)) {
                runs.push_back(level);
            } else {
                std::fprintf(stderr, "level %d is not supported by this processor: not measured\n", level);
            }
        }
        return runs;
    }();
    return levels;
}

BenchLevel::BenchLevel(int level) : saved_(simdLevel)
{
    simdLevel = level;
}

BenchLevel::~BenchLevel()
{
    simdLevel = saved_;
}

void fillRandom(float* p, std::size_t n)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = dist(gen);
}

std::string fftwWisdomPath()
{
    if (const char* path = std::getenv("TENVOL_FFTW_WISDOM"))
        return path;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.cache/tenvol/fftwf-patient.wisdom";
}

namespace {

constexpr std::int32_t kLastPatientOrder = 20;

void importWisdomOnce()
{
    static const bool imported = [] {
        const std::string path = fftwWisdomPath();
        const bool ok = fftwf_import_wisdom_from_filename(path.c_str()) != 0;
        std::fprintf(stderr, "fftwf wisdom %s %s\n", ok ? "imported from" : "not found at", path.c_str());
        return ok;
    }();
    (void)imported;
}

void exportWisdom()
{
    const std::filesystem::path path = fftwWisdomPath();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (!fftwf_export_wisdom_to_filename(path.c_str()))
        std::fprintf(stderr, "fftwf wisdom could not be written to %s\n", path.c_str());
}

FftwfReal* plan(std::int32_t order)
{
    importWisdomOnce();
    const std::size_t n = std::size_t{1} << order;
    auto* f = new FftwfReal{
        order,  fftwf_alloc_real(n), fftwf_alloc_complex(n / 2 + 1), fftwf_alloc_complex(n / 2 + 1), nullptr,
        nullptr};
    // Planning overwrites the arrays: fill them afterwards. FFTW_PATIENT takes hours above 2^20
    // points on a shared machine, so those sizes are measured (kept in the wisdom all the same).
    // TENVOL_FFTW_MEASURE=1 plans every size with FFTW_MEASURE where the wisdom has no plan;
    // wisdom planned patiently still serves.
    const char* measure = std::getenv("TENVOL_FFTW_MEASURE");
    const bool measureOnly = measure && measure[0] == '1';
    const unsigned rigour = !measureOnly && order <= kLastPatientOrder ? FFTW_PATIENT : FFTW_MEASURE;
    f->forward = fftwf_plan_dft_r2c_1d(int(n), f->real, f->spectrum, rigour);
    f->inverse = fftwf_plan_dft_c2r_1d(int(n), f->spectrum, f->real, rigour);
    fillRandom(f->real, n);
    fftwf_execute(f->forward);
    std::memcpy(f->savedSpectrum, f->spectrum, f->spectrumBytes());
    return f;
}

} // namespace

FftwfReal& FftwfReal::of(std::int32_t order)
{
    // Kept for the process: the plans are the same object in every repetition.
    static std::map<std::int32_t, std::unique_ptr<FftwfReal>> planned;
    std::unique_ptr<FftwfReal>& slot = planned[order];
    if (!slot) {
        slot.reset(plan(order));
        exportWisdom();
    }
    return *slot;
}

int fftBenchMain(int argc, char** argv)
{
    // Defaults first: a flag given on the command line comes later and wins.
    static char repetitions[] = "--benchmark_repetitions=7";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    std::vector<char*> args{argv[0], repetitions, interleaving, aggregates};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace fft_bench
