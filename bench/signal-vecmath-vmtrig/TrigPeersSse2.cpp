/*
 * Provides the scalar and the 128-bit versions of the trigonometric peers. The glibc functions
 * loop over single elements; the libmvec and SLEEF wrappers bind their function to a loop of four
 * floats or two doubles. The signatures match those of the AVX wrappers, so the benchmark can run
 * them with the same code. No function here keeps state.
 */
#include "TrigPeers.h"

#include <cmath>
#include <emmintrin.h>

// Declared here rather than through sleef.h, which wants the AVX types in every file.
extern "C" {
__m128 Sleef_fastcosf4_u3500sse2(__m128);
__m128 Sleef_cosf4_u35sse2(__m128);
__m128 Sleef_cosf4_u10sse2(__m128);
__m128 Sleef_fastsinf4_u3500sse2(__m128);
__m128 Sleef_sinf4_u35sse2(__m128);
__m128 Sleef_sinf4_u10sse2(__m128);
__m128 Sleef_tanf4_u35sse2(__m128);
__m128 Sleef_tanf4_u10sse2(__m128);
__m128d Sleef_cosd2_u35sse2(__m128d);
__m128 _ZGVbN4v_cosf(__m128);
__m128 _ZGVbN4v_sinf(__m128);
__m128 _ZGVbN4v_tanf(__m128);
// In the vector ABI name b stands for SSE, N for unmasked, 2 for the lanes and v for a vector
// argument. The plain cos, without an f, is the double function.
__m128d _ZGVbN2v_cos(__m128d);
}

namespace trigpeers {
namespace {

// The library function is fixed at compile time, so the loop calls it directly and the timing
// holds no indirect call per vector. The unaligned loads and stores accept arrays at any float
// boundary.
template <__m128 (*f)(__m128)> void lanes4(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; i += 4)
        _mm_storeu_ps(dst + i, f(_mm_loadu_ps(src + i)));
}
// Two doubles per step, so n = 32 takes sixteen calls. The multiple of 8 that callers promise
// divides evenly here as well, which is why no tail is handled.
template <__m128d (*f)(__m128d)> void lanes2(const double* src, double* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; i += 2)
        _mm_storeu_pd(dst + i, f(_mm_loadu_pd(src + i)));
}

} // namespace

// std::cos has an overload for float, so a float element reaches the single-precision function.
// The same goes for the sine and tangent below.
void glibcCosf(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = std::cos(src[i]);
}
void glibcSinf(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = std::sin(src[i]);
}
void glibcTanf(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = std::tan(src[i]);
}
// The same call as in glibcCosf, but the double element selects the double overload.
void glibcCos(const double* src, double* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = std::cos(src[i]);
}
void mvecCosfSse(const float* s, float* d, std::int32_t n)
{
    lanes4<_ZGVbN4v_cosf>(s, d, n);
}
void mvecSinfSse(const float* s, float* d, std::int32_t n)
{
    lanes4<_ZGVbN4v_sinf>(s, d, n);
}
void mvecTanfSse(const float* s, float* d, std::int32_t n)
{
    lanes4<_ZGVbN4v_tanf>(s, d, n);
}
void mvecCosSse(const double* s, double* d, std::int32_t n)
{
    lanes2<_ZGVbN2v_cos>(s, d, n);
}
void sleefCosfFastSse2(const float* s, float* d, std::int32_t n)
{
    lanes4<Sleef_fastcosf4_u3500sse2>(s, d, n);
}
void sleefCosfU35Sse2(const float* s, float* d, std::int32_t n)
{
    lanes4<Sleef_cosf4_u35sse2>(s, d, n);
}
void sleefCosfU10Sse2(const float* s, float* d, std::int32_t n)
{
    lanes4<Sleef_cosf4_u10sse2>(s, d, n);
}
void sleefSinfFastSse2(const float* s, float* d, std::int32_t n)
{
    lanes4<Sleef_fastsinf4_u3500sse2>(s, d, n);
}
void sleefSinfU35Sse2(const float* s, float* d, std::int32_t n)
{
    lanes4<Sleef_sinf4_u35sse2>(s, d, n);
}
void sleefSinfU10Sse2(const float* s, float* d, std::int32_t n)
{
    lanes4<Sleef_sinf4_u10sse2>(s, d, n);
}
void sleefTanfU35Sse2(const float* s, float* d, std::int32_t n)
{
    lanes4<Sleef_tanf4_u35sse2>(s, d, n);
}
void sleefTanfU10Sse2(const float* s, float* d, std::int32_t n)
{
    lanes4<Sleef_tanf4_u10sse2>(s, d, n);
}
void sleefCosU35Sse2(const double* s, double* d, std::int32_t n)
{
    lanes2<Sleef_cosd2_u35sse2>(s, d, n);
}

} // namespace trigpeers
