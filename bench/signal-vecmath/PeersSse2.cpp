/*
 * Provides the exponential and hyperbolic tangent peers as glibc scalar loops and as four-lane
 * calls into libmvec and SLEEF, the latter through one shared loop over 128-bit vectors.
 */
#include "Peers.h"

#include <cmath>
#include <emmintrin.h>

// Declared here rather than through sleef.h, which wants the AVX types in every file.
extern "C" {
__m128 Sleef_expf4_u10sse2(__m128);
__m128 Sleef_tanhf4_u10sse2(__m128);
__m128 Sleef_tanhf4_u35sse2(__m128);
__m128 _ZGVbN4v_expf(__m128);
__m128 _ZGVbN4v_tanhf(__m128);
}

namespace peers {
namespace {

// Each instantiation calls its library function directly. n = 32 takes eight calls, twice as many
// as the AVX loop.
template <__m128 (*f)(__m128)> void lanes4(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; i += 4)
        _mm_storeu_ps(dst + i, f(_mm_loadu_ps(src + i)));
}

} // namespace

// The float element selects the float overload of std::exp, so the single-precision function is
// what gets timed. glibcTanhf depends on the same rule.
void glibcExpf(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = std::exp(src[i]);
}
void glibcTanhf(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = std::tanh(src[i]);
}
void mvecExpfSse(const float* s, float* d, std::int32_t n)
{
    lanes4<_ZGVbN4v_expf>(s, d, n);
}
void mvecTanhfSse(const float* s, float* d, std::int32_t n)
{
    lanes4<_ZGVbN4v_tanhf>(s, d, n);
}
void sleefExpfU10Sse2(const float* s, float* d, std::int32_t n)
{
    lanes4<Sleef_expf4_u10sse2>(s, d, n);
}
void sleefTanhfU10Sse2(const float* s, float* d, std::int32_t n)
{
    lanes4<Sleef_tanhf4_u10sse2>(s, d, n);
}
void sleefTanhfU35Sse2(const float* s, float* d, std::int32_t n)
{
    lanes4<Sleef_tanhf4_u35sse2>(s, d, n);
}

} // namespace peers
