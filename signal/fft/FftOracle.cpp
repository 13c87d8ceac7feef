/*
 * Computes reference transforms in double precision with FFTW and measures how far a float
 * transform lies from them. fftOracleError chooses the direction from the operation, unpacks the
 * spectrum side through fftBinsOf, applies the spec's scale to the unscaled reference and returns
 * a relative RMS distance, meant to be held against fftOracleBound.
 */
#include "signal/fft/FftOracle.h"

#include <fftw3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace simd::testing {

std::vector<std::complex<double>> fftBinsOf(std::span<const float> packed, bool ascending)
{
    const std::size_t n = packed.size();
    std::vector<std::complex<double>> bins(n / 2 + 1);
    bins[0] = packed[0];
    // A single point has no N/2 bin, and packed[1] would be out of range.
    if (n == 1)
        return bins;
    bins[n / 2] = ascending ? packed[n - 1] : packed[1];
    // With n = 8, bin 1 starts at index 1 when ascending and at 2 otherwise, where the N/2 bin
    // takes index 1.
    const std::size_t first = ascending ? 1 : 2;
    for (std::size_t k = 1; k < n / 2; ++k)
        bins[k] = {packed[first + 2 * (k - 1)], packed[first + 2 * (k - 1) + 1]};
    return bins;
}

std::vector<std::complex<double>> fftOracleSpectrum(std::span<const float> x)
{
    const std::size_t n = x.size();
    std::vector<double> in(x.begin(), x.end());
    std::vector<std::complex<double>> out(n / 2 + 1);
    // FFTW_ESTIMATE leaves the arrays untouched while planning, so the input may be filled
    // beforehand.
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(int(n), in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

std::vector<double> fftOracleSamples(const std::vector<std::complex<double>>& bins)
{
    // Five bins give 8 samples; one bin gives 1 rather than 0.
    const std::size_t n = 2 * (bins.size() - 1) + (bins.size() == 1 ? 1 : 0);
    std::vector<std::complex<double>> in = bins; // c2r destroys its input
    std::vector<double> out(n);
    fftw_plan plan =
        fftw_plan_dft_c2r_1d(int(n), reinterpret_cast<fftw_complex*>(in.data()), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

double fftOracleError(const FftLevelSpec& spec, FftOp op, std::span<const float> input,
                      std::span<const float> output)
{
    const double scale = spec.scaleOf(op);
    double err = 0, norm = 0;
    if (fftIsInverse(op)) {
        const std::vector<double> oracle = fftOracleSamples(fftBinsOf(input, fftIsAscending(op)));
        for (std::size_t i = 0; i < oracle.size(); ++i) {
            const double want = scale * oracle[i];
            err += (output[i] - want) * (output[i] - want);
            norm += want * want;
        }
    } else {
        const std::vector<std::complex<double>> oracle = fftOracleSpectrum(input);
        const std::vector<std::complex<double>> got = fftBinsOf(output, fftIsAscending(op));
        for (std::size_t k = 0; k < oracle.size(); ++k) {
            err += std::norm(scale * oracle[k] - got[k]);
            norm += std::norm(scale * oracle[k]);
        }
    }
    // An all-zero reference falls back to the absolute error, avoiding a division by zero.
    return norm > 0 ? std::sqrt(err / norm) : std::sqrt(err);
}

double fftOracleBound(std::int32_t order)
{
    // Order 0 counts as 1, since a zero bound would fail a strict less-than even on exact results.
    return 3 * FLT_EPSILON * std::max(order, 1);
}

} // namespace simd::testing
