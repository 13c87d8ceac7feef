#pragma once
// The double-precision oracle of the FFT tests (library signal_fft_oracle, which links FFTW's
// double transforms and exists only where FFTW is installed; the 32-bit build goes without).
//
//   fftOracleError(spec, op, input, output)   relative RMS distance of output, the result of op on
//                                             input, to FFTW's double transform of input
//   fftOracleBound(order)                     the distance every level's transforms stay within
//
// Inputs and outputs are in the op's packed layout (A for forward and inverse, B for the
// ascending operations); the op's scale (FftLevelSpec::scaleOf) applies to the oracle's result.

#include "signal/fft/FftTestSupport.h"

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace simd::testing {

// Bins 0..N/2 of a packed spectrum of N floats (the imaginary parts of bins 0 and N/2 are 0).
std::vector<std::complex<double>> fftBinsOf(std::span<const float> packed, bool ascending);

// FFTW's double r2c: bins 0..N/2 of the real block x, unnormalised.
std::vector<std::complex<double>> fftOracleSpectrum(std::span<const float> x);

// FFTW's double c2r of bins 0..N/2: N samples, unnormalised (inner bins count twice).
std::vector<double> fftOracleSamples(const std::vector<std::complex<double>>& bins);

double fftOracleError(const FftLevelSpec& spec, FftOp op, std::span<const float> input,
                      std::span<const float> output);

// 3 epsilon log2 N: the bound the level-0 transforms meet at every order (at least one epsilon).
double fftOracleBound(std::int32_t order);

} // namespace simd::testing
