#pragma once
// What the FFT benchmarks share (library signal_fft_bench_support, 64-bit builds with FFTW):
//
//   benchLevels()            the levels this machine runs (the ones it lacks are reported once)
//   BenchLevel(level)        forces simdLevel for a scope, so the public entries run that level
//   FftwfReal::of(order)     the peer: fftwf r2c and c2r of one size, one thread, planned once
//                            per process with FFTW_PATIENT (FFTW_MEASURE above 2^20 points); the
//                            wisdom is imported from and exported to fftwWisdomPath(), so every
//                            run times the same plans (TENVOL_FFTW_MEASURE=1: FFTW_MEASURE at every
//                            size where the wisdom has none)
//   fftBenchMain(argc, argv) Google Benchmark's main with this folder's defaults: 7 repetitions
//                            in random interleaving, aggregates only on the console; flags given
//                            on the command line override them
//
// fft_table.py turns a run's JSON output (--benchmark_out=run.json) into the median table and
// ratios recorded in bench/README.md.

#include <fftw3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fft_bench {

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

// $TENVOL_FFTW_WISDOM, else ~/.cache/tenvol/fftwf-patient.wisdom.
std::string fftwWisdomPath();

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

    // Planned on first use (outside the timed loop; slow the first time, when no wisdom exists
    // yet) and kept for the process; the wisdom file is rewritten after each new plan.
    static FftwfReal& of(std::int32_t order);
};

int fftBenchMain(int argc, char** argv);

} // namespace fft_bench
