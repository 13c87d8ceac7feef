/*
 * Applies the AVX exponential and hyperbolic tangent functions of SLEEF and libmvec to float
 * arrays, with each wrapper passing its library function to one shared eight-lane loop.
 */
#include "Peers.h"

#include <immintrin.h>

extern "C" {
__m256 Sleef_expf8_u10avx(__m256);
__m256 Sleef_tanhf8_u10avx(__m256);
__m256 Sleef_tanhf8_u35avx(__m256);
__m256 _ZGVcN8v_expf(__m256);
__m256 _ZGVcN8v_tanhf(__m256);
}

namespace peers {
namespace {

// Relies on n being a multiple of 8: n = 32 takes four calls, and there is no tail loop for
// leftover elements. Unaligned access lets the arrays start at any float.
template <__m256 (*f)(__m256)> void lanes8(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; i += 8)
        _mm256_storeu_ps(dst + i, f(_mm256_loadu_ps(src + i)));
}

} // namespace

void mvecExpfAvx(const float* s, float* d, std::int32_t n)
{
    lanes8<_ZGVcN8v_expf>(s, d, n);
}
void mvecTanhfAvx(const float* s, float* d, std::int32_t n)
{
    lanes8<_ZGVcN8v_tanhf>(s, d, n);
}
void sleefExpfU10Avx(const float* s, float* d, std::int32_t n)
{
    lanes8<Sleef_expf8_u10avx>(s, d, n);
}
void sleefTanhfU10Avx(const float* s, float* d, std::int32_t n)
{
    lanes8<Sleef_tanhf8_u10avx>(s, d, n);
}
void sleefTanhfU35Avx(const float* s, float* d, std::int32_t n)
{
    lanes8<Sleef_tanhf8_u35avx>(s, d, n);
}

} // namespace peers
