#pragma once
// The peers of the logarithm, arctangent and hyperbolic benchmark, wrapped as array
// functions like ours: dst[i] = f(src[i]) for i < n (n a multiple of 8).

#include <cstdint>

namespace vmlog_peers {

using ArrayFn = void(const float* src, float* dst, std::int32_t n);

// glibc's scalar functions in a loop.
ArrayFn glibcLogf, glibcLog10f, glibcAtanf, glibcCoshf, glibcSinhf;
// libmvec, 4 lanes (SSE) and 8 lanes (AVX).
ArrayFn mvecLogfSse, mvecLog10fSse, mvecAtanfSse, mvecCoshfSse, mvecSinhfSse;
ArrayFn mvecLogfAvx, mvecLog10fAvx, mvecAtanfAvx, mvecCoshfAvx, mvecSinhfAvx;
// SLEEF, u10 (1.0 ulp, against HA) and u35 (3.5 ulp, against LA and A11); log10f has u10 only.
ArrayFn sleefLogfU10Sse2, sleefLogfU35Sse2, sleefLog10fU10Sse2, sleefAtanfU10Sse2, sleefAtanfU35Sse2,
    sleefCoshfU10Sse2, sleefCoshfU35Sse2, sleefSinhfU10Sse2, sleefSinhfU35Sse2;
ArrayFn sleefLogfU10Avx, sleefLogfU35Avx, sleefLog10fU10Avx, sleefAtanfU10Avx, sleefAtanfU35Avx,
    sleefCoshfU10Avx, sleefCoshfU35Avx, sleefSinhfU10Avx, sleefSinhfU35Avx;

} // namespace vmlog_peers
