#include "FftBenchSupport.h"

#include "signal/dispatch/LevelDispatch.h"
#include "signal/fft/FftReal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string_view>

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

bool quickLook()
{
    static const bool quick = [] {
        const char* value = std::getenv("TENVOL_FFTW_QUICK");
        return value && value[0] == '1';
    }();
    return quick;
}

void labelRun(benchmark::State& state)
{
    if (quickLook())
        state.SetLabel("quick look, not a result");
}

void runOursTransforms(benchmark::State& state, std::int32_t order, int forwards, int inverses,
                       std::int64_t items)
{
    const std::int32_t points = std::int32_t(1) << order;
    FftRealSpec* spec = nullptr;
    simdFftRealCreate(&spec, order, simd::fftScaling::inverseByN, 1);
    std::int32_t workBytes = 0;
    simdFftRealBufferSize(spec, &workBytes);
    auto* work = static_cast<std::uint8_t*>(simdMalloc(std::max(workBytes, 32)));
    auto* real = static_cast<float*>(simdMalloc(4 * points));
    auto* spectrum = static_cast<float*>(simdMalloc(4 * points));
    fillRandom(real, std::size_t(points));
    for (auto _ : state) {
        for (int i = 0; i < forwards; ++i)
            simdFftRealForward(real, spectrum, spec, work);
        for (int i = 0; i < inverses; ++i)
            simdFftRealInverse(spectrum, real, spec, work);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * items);
    simdFree(spectrum);
    simdFree(real);
    simdFree(work);
    simdFftRealDestroy(spec);
}

void runFftwfTransforms(benchmark::State& state, std::int32_t order, int forwards, int inverses,
                        std::int64_t items)
{
    FftwfReal& f = FftwfReal::of(order);
    for (auto _ : state) {
        for (int i = 0; i < forwards; ++i)
            fftwf_execute(f.forward);
        for (int i = 0; i < inverses; ++i) {
            std::memcpy(f.spectrum, f.savedSpectrum, f.spectrumBytes());
            fftwf_execute(f.inverse);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * items);
    labelRun(state);
}

std::string fftwWisdomPath()
{
    if (const char* path = std::getenv("TENVOL_FFTW_WISDOM"))
        return path;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.cache/tenvol/fftwf-patient-" +
           std::to_string(int(kPatientSeconds)) + "s.wisdom";
}

bool benchmarkSelected(const std::string& name)
{
    // Google Benchmark's own reading of the filter: an extended regular expression searched
    // in the name, "all" or nothing for every benchmark, a leading '-' for the ones it misses.
    std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "all")
        return true;
    const bool negative = filter[0] == '-';
    if (negative)
        filter.erase(0, 1);
    try {
        return std::regex_search(name, std::regex(filter, std::regex::extended)) != negative;
    } catch (const std::regex_error&) {
        return true; // Google Benchmark reports the filter itself
    }
}

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string points(std::int32_t order)
{
    return order <= 16 ? std::to_string(1 << order) : "2^" + std::to_string(order);
}

std::string duration(double seconds)
{
    char text[32];
    if (seconds < 90)
        std::snprintf(text, sizeof text, "%.0f s", seconds < 1 ? 1.0 : seconds);
    else
        std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
    return text;
}

// Rough seconds to plan one direction of 2^order points without wisdom: the measured search
// grows with N log N (about 4 minutes at 2^24 on the machine of bench/README.md, under load), the
// patient one faster, up to its limit.
double expectedSeconds(std::int32_t order)
{
    const double work = double(std::size_t{1} << order) * order;
    const double measure = 6e-7 * work;
    if (quickLook())
        return std::min(measure, kQuickSeconds);
    return measure + std::min(1e-5 * work + 0.2, kPatientSeconds);
}

std::map<std::int32_t, std::unique_ptr<FftwfReal>>& planned()
{
    static std::map<std::int32_t, std::unique_ptr<FftwfReal>> plans;
    return plans;
}

// What each planned order reached, "r2c/c2r" rigour, for the run's context.
std::map<std::int32_t, std::string>& reached()
{
    static std::map<std::int32_t, std::string> rigours;
    return rigours;
}

std::string reachedRigours()
{
    std::string text;
    for (const auto& [order, rigour] : reached())
        text += (text.empty() ? "" : ", ") + points(order) + " " + rigour;
    return text;
}

void importWisdomOnce()
{
    static const bool imported = [] {
        if (quickLook())
            return false;
        const std::string path = fftwWisdomPath();
        return fftwf_import_wisdom_from_filename(path.c_str()) != 0;
    }();
    (void)imported;
}

void exportWisdom()
{
    if (quickLook())
        return;
    const std::filesystem::path path = fftwWisdomPath();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (!fftwf_export_wisdom_to_filename(path.c_str()))
        std::fprintf(stderr, "fftwf: the wisdom could not be written to %s\n", path.c_str());
}

fftwf_plan makePlan(const FftwfReal& f, bool forward, unsigned flags)
{
    const int n = 1 << f.order;
    return forward ? fftwf_plan_dft_r2c_1d(n, f.real, f.spectrum, flags)
                   : fftwf_plan_dft_c2r_1d(n, f.spectrum, f.real, flags);
}

// The wisdom's plan of at least this rigour, or null (looked up, never searched). A plan made
// while another of the same size is alive shares its twiddle tables, which take FFTW about half a
// second to compute at 2^24: callers keep the plans they look up until the next one is made.
fftwf_plan lookUp(const FftwfReal& f, bool forward, unsigned rigour)
{
    fftwf_set_timelimit(FFTW_NO_TIMELIMIT);
    return makePlan(f, forward, rigour | FFTW_WISDOM_ONLY);
}

// One direction's plan, reported on the line that announced it; `known` is the measured plan the
// wisdom holds, or null. FFTW plans at rising rigour under a time limit and keeps the last rigour
// that finished in time.
fftwf_plan planDirection(const FftwfReal& f, bool forward, fftwf_plan known, bool report, std::string& rigour)
{
    fftwf_plan plan = nullptr;
    if (quickLook()) {
        const Clock::time_point start = Clock::now();
        fftwf_set_timelimit(kQuickSeconds);
        plan = makePlan(f, forward, FFTW_MEASURE);
        fftwf_plan measured = lookUp(f, forward, FFTW_MEASURE);
        rigour = measured ? "measured" : "estimated";
        fftwf_destroy_plan(measured);
        if (report)
            std::fprintf(stderr, "%s in %.1f s\n", rigour.c_str(), secondsSince(start));
    } else {
        // The measured plan first, whatever it takes: a patient search cut short then still
        // leaves the measured plan, never an estimated one.
        Clock::time_point start = Clock::now();
        fftwf_set_timelimit(FFTW_NO_TIMELIMIT);
        fftwf_plan measured = known ? known : makePlan(f, forward, FFTW_MEASURE);
        const double measuring = secondsSince(start);
        start = Clock::now();
        fftwf_set_timelimit(kPatientSeconds);
        plan = makePlan(f, forward, FFTW_PATIENT);
        const double patience = secondsSince(start);
        fftwf_plan patient = lookUp(f, forward, FFTW_PATIENT);
        rigour = patient ? "patient" : "measured";
        if (report)
            std::fprintf(stderr, "measure %.1f s, patient %.1f s: %s\n", measuring, patience,
                         patient ? "the patient plan"
                                 : ("the measured plan (the patient search does not finish within " +
                                    duration(kPatientSeconds) + ")")
                                       .c_str());
        fftwf_destroy_plan(patient);
        fftwf_destroy_plan(measured);
    }
    fftwf_set_timelimit(FFTW_NO_TIMELIMIT);
    if (!plan) {
        std::fprintf(stderr, "fftwf: no plan for %s points\n", points(f.order).c_str());
        std::abort();
    }
    return plan;
}

void recordContext()
{
    benchmark::AddCustomContext("fftwf_planning", quickLook()
                                                      ? "quick look, not a result: FFTW_MEASURE within " +
                                                            duration(kQuickSeconds) + " a plan, no wisdom"
                                                      : "FFTW_MEASURE, then FFTW_PATIENT within " +
                                                            duration(kPatientSeconds) + " a plan; wisdom " +
                                                            fftwWisdomPath());
    benchmark::AddCustomContext("fftwf_plans", reachedRigours());
}

} // namespace

void planFftwf(const std::vector<std::int32_t>& orders)
{
    importWisdomOnce();
    std::vector<std::int32_t> todo;
    for (std::int32_t order : orders)
        if (!planned().count(order) && std::find(todo.begin(), todo.end(), order) == todo.end())
            todo.push_back(order);
    if (todo.empty())
        return;

    // Buffers first: the wisdom is looked up on them to tell what is left to search.
    std::vector<std::unique_ptr<FftwfReal>> fresh;
    std::vector<fftwf_plan> known; // r2c and c2r of each order: the wisdom's measured plans
    int searches = 0;
    double expected = 0;
    for (std::int32_t order : todo) {
        const std::size_t n = std::size_t{1} << order;
        fresh.push_back(
            std::make_unique<FftwfReal>(FftwfReal{order, fftwf_alloc_real(n), fftwf_alloc_complex(n / 2 + 1),
                                                  fftwf_alloc_complex(n / 2 + 1), nullptr, nullptr}));
        for (bool forward : {true, false}) {
            known.push_back(quickLook() ? nullptr : lookUp(*fresh.back(), forward, FFTW_MEASURE));
            if (!known.back()) {
                ++searches;
                expected += expectedSeconds(order);
            }
        }
    }
    const int total = int(2 * todo.size());
    const std::string sizes =
        points(todo.front()) + (todo.size() > 1 ? " to " + points(todo.back()) : "") + " points";
    if (quickLook()) {
        std::fprintf(
            stderr,
            "fftwf: QUICK LOOK, not a result: planning %d plans (r2c and c2r at %s) with FFTW_MEASURE "
            "for at most %s a plan, without wisdom: about %s\n",
            total, sizes.c_str(), duration(kQuickSeconds).c_str(), duration(expected).c_str());
    } else if (searches > 0) {
        std::fprintf(
            stderr,
            "fftwf: planning %d of %d plans (r2c and c2r at %s) with FFTW_MEASURE, then FFTW_PATIENT for at "
            "most %s a plan: roughly %s, once; the wisdom goes to %s, and later runs read it at once\n",
            searches, total, sizes.c_str(), duration(kPatientSeconds).c_str(), duration(expected).c_str(),
            fftwWisdomPath().c_str());
    } else {
        std::fprintf(stderr, "fftwf: reading %d plans (r2c and c2r at %s) from the wisdom in %s\n", total,
                     sizes.c_str(), fftwWisdomPath().c_str());
    }

    // Plans read from the wisdom need no line each.
    const bool report = quickLook() || searches > 0;
    const Clock::time_point start = Clock::now();
    int index = 0;
    for (std::unique_ptr<FftwfReal>& f : fresh) {
        std::string rigours;
        for (bool forward : {true, false}) {
            std::string rigour;
            ++index;
            if (report) {
                const double expect = expectedSeconds(f->order);
                std::fprintf(stderr, "fftwf [%d/%d] %s points, %s%s: ", index, total,
                             points(f->order).c_str(), forward ? "r2c" : "c2r",
                             expect >= 10 ? (" (about " + duration(expect) + ")").c_str() : "");
                std::fflush(stderr);
            }
            (forward ? f->forward : f->inverse) =
                planDirection(*f, forward, known[index - 1], report, rigour);
            rigours += (forward ? "" : "/") + rigour;
        }
        // Planning overwrites the arrays: fill them afterwards.
        const std::size_t n = std::size_t{1} << f->order;
        fillRandom(f->real, n);
        fftwf_execute(f->forward);
        std::memcpy(f->savedSpectrum, f->spectrum, f->spectrumBytes());
        reached()[f->order] = rigours;
        planned()[f->order] = std::move(f);
        exportWisdom(); // after every size, so an interrupted run keeps what it planned
    }
    recordContext();
    std::fprintf(stderr, "fftwf: %d plans ready in %.1f s (r2c/c2r: %s)%s\n", total, secondsSince(start),
                 reachedRigours().c_str(),
                 quickLook() ? "; quick look: no figure of this run is a result" : "");
}

FftwfReal& FftwfReal::of(std::int32_t order)
{
    planFftwf({order});
    return *planned().at(order);
}

int fftBenchMain(int argc, char** argv, const std::function<void()>& beforeRun)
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
    // Listing the benchmarks times nothing, so it plans nothing either.
    const bool listing = std::any_of(argv + 1, argv + argc, [](const char* arg) {
        const std::string_view flag(arg);
        return flag == "--benchmark_list_tests" || flag == "--benchmark_list_tests=true" ||
               flag == "--benchmark_list_tests=1";
    });
    if (beforeRun && !listing)
        beforeRun();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace fft_bench
