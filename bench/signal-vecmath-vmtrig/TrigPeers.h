#pragma once
// The peers of the trigonometric benchmark, wrapped as array functions like ours:
// dst[i] = f(src[i]) for i < n (n a multiple of 8).

#include <cstdint>

namespace trigpeers {

using ArrayFn = void(const float* src, float* dst, std::int32_t n);
using ArrayFn64 = void(const double* src, double* dst, std::int32_t n);

ArrayFn glibcCosf, glibcSinf, glibcTanf; // scalar loops
ArrayFn64 glibcCos;
// libmvec: 4 float or 2 double lanes (SSE), 8 or 4 (AVX).
ArrayFn mvecCosfSse, mvecSinfSse, mvecTanfSse, mvecCosfAvx, mvecSinfAvx, mvecTanfAvx;
ArrayFn64 mvecCosSse, mvecCosAvx;
// SLEEF by accuracy: fast (u3500), u35 and u10.
ArrayFn sleefCosfFastSse2, sleefCosfU35Sse2, sleefCosfU10Sse2;
ArrayFn sleefSinfFastSse2, sleefSinfU35Sse2, sleefSinfU10Sse2;
ArrayFn sleefTanfU35Sse2, sleefTanfU10Sse2;
ArrayFn sleefCosfFastAvx, sleefCosfU35Avx, sleefCosfU10Avx;
ArrayFn sleefSinfFastAvx, sleefSinfU35Avx, sleefSinfU10Avx;
ArrayFn sleefTanfU35Avx, sleefTanfU10Avx;
ArrayFn64 sleefCosU35Sse2, sleefCosU35Avx;

} // namespace trigpeers
