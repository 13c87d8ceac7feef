#pragma once
// What the FFT benchmarks share (library signal_fft_bench_support, 64-bit builds with FFTW):
//
//   benchLevels()            the levels this machine runs (the ones it lacks are reported once)
//   BenchLevel(level)        forces simdLevel for a scope, so the public entries run that level
//   planFftwf(orders)        plans the peer for these orders before anything is timed, saying
//                            what it plans, where the wisdom goes, about how long it takes, and
//                            how far each plan got
//   FftwfReal::of(order)     the peer: fftwf r2c and c2r of one size, one thread, out of place
//   fftBenchMain(...)        Google Benchmark's main with this folder's defaults: 7 repetitions
//                            in random interleaving, aggregates only on the console; flags given
//                            on the command line override them
//
// The peer's planning is part of its configuration and the same in every recorded run: each plan
// is searched with FFTW_MEASURE, then with FFTW_PATIENT for at most kPatientSeconds (FFTW keeps
// the measured plan where the patient search does not finish in time), and the wisdom is kept in
// fftwWisdomPath(), so the first run plans once and every later run reads the same plans at once.
// TENVOL_FFTW_QUICK=1 is a quick look: FFTW_MEASURE for at most kQuickSeconds a plan, no wisdom
// read or written; every figure of such a run is labelled and none is a result.
//
// fft_table.py turns a run's JSON output (--benchmark_out=run.json) into the median table and
// ratios recorded in bench/README.md.

#include <fftw3.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fft_bench {

// Seconds FFTW_PATIENT may search for one plan, once FFTW_MEASURE has found one. The patient
// search finishes within it up to 65536 points on the machine of bench/README.md and is cut at
// 2^20 and above, where it would take hours.
inline constexpr double kPatientSeconds = 30.0;
inline constexpr double kQuickSeconds = 5.0;

const std::vector<int>& benchLevels();

class BenchLevel
{
public:
    explicit BenchLevel(int level);
    ~BenchLevel();
    BenchLevel(const BenchLevel&) = delete;
    BenchLevel& operator=(const BenchLevel&) = delete;

private:
    std::int32_t saved_;
};

// Uniform floats in [-1, 1) from a fixed seed: the input every timed transform starts from.
void fillRandom(float* p, std::size_t n);

// TENVOL_FFTW_QUICK=1: the peer planned for a quick look, not for a result.
bool quickLook();

// Labels a benchmark's figures as a quick look's when the run is one.
void labelRun(benchmark::State& state);

// $TENVOL_FFTW_WISDOM, else ~/.cache/tenvol/fftwf-patient-30s.wisdom (named after the patient
// limit: wisdom made under another limit would give other plans).
std::string fftwWisdomPath();

// Whether Google Benchmark's --benchmark_filter selects a benchmark of this name.
bool benchmarkSelected(const std::string& name);

// Plans every order not planned yet, reporting on stderr, and records the planning and each
// plan's rigour in the run's context. Without wisdom this takes minutes (the measured search at
// 2^24 is most of it); with it, milliseconds.
void planFftwf(const std::vector<std::int32_t>& orders);

// fftwf's real transforms of 2^order points on fftwf_alloc'd buffers, out of place. `spectrum`
// holds the forward transform of `real`, and `savedSpectrum` a copy of it: c2r destroys its
// input, so an inverse iteration restores `spectrum` from the copy first.
struct FftwfReal
{
    std::int32_t order;
    float* real;
    fftwf_complex* spectrum;
    fftwf_complex* savedSpectrum;
    fftwf_plan forward;
    fftwf_plan inverse;

    std::size_t spectrumBytes() const { return sizeof(fftwf_complex) * ((std::size_t{1} << order) / 2 + 1); }

    // The plans of planFftwf, kept for the process (planned here if they were not).
    static FftwfReal& of(std::int32_t order);
};

// The transforms of an FFT convolution alone, per iteration forwards forward and inverses inverse
// real transforms of 2^order points (inverse scaled by 1/N): ours at the running level, and
// fftwf's r2c and c2r (the c2r input restored from the copy each time, as a convolution makes
// its products afresh). items: what one iteration stands for (frames of a block).
void runOursTransforms(benchmark::State& state, std::int32_t order, int forwards, int inverses,
                       std::int64_t items);
void runFftwfTransforms(benchmark::State& state, std::int32_t order, int forwards, int inverses,
                        std::int64_t items);

// beforeRun runs after the command line is read and before anything is timed.
int fftBenchMain(int argc, char** argv, const std::function<void()>& beforeRun = {});

} // namespace fft_bench
