/*
 * Runs the 256-bit sine, cosine and tangent functions of SLEEF and libmvec over arrays. The float
 * wrappers go through a loop of eight lanes and the double cosines through one of four, since a
 * double takes twice the room. Each wrapper only binds a library function to the loop of its
 * element type, and nothing is kept between calls. The code needs AVX, both enabled in the build
 * and present in the processor.
 */
#include "TrigPeers.h"

#include <immintrin.h>

extern "C" {
__m256 Sleef_fastcosf8_u3500avx(__m256);
__m256 Sleef_cosf8_u35avx(__m256);
__m256 Sleef_cosf8_u10avx(__m256);
__m256 Sleef_fastsinf8_u3500avx(__m256);
__m256 Sleef_sinf8_u35avx(__m256);
__m256 Sleef_sinf8_u10avx(__m256);
__m256 Sleef_tanf8_u35avx(__m256);
__m256 Sleef_tanf8_u10avx(__m256);
// The double functions take __m256d, not __m256. The symbol carries no types, so the linker
// wouldn't notice a mix-up in this declaration.
__m256d Sleef_cosd4_u35avx(__m256d);
__m256 _ZGVcN8v_cosf(__m256);
__m256 _ZGVcN8v_sinf(__m256);
__m256 _ZGVcN8v_tanf(__m256);
__m256d _ZGVcN4v_cos(__m256d);
}

namespace trigpeers {
namespace {

// Loads a whole block before storing it, so src and dst may be the same array. An n that isn't a
// multiple of 8 would run past the end in the last step.
template <__m256 (*f)(__m256)> void lanes8(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; i += 8)
        _mm256_storeu_ps(dst + i, f(_mm256_loadu_ps(src + i)));
}
// Four doubles fill the vector, so n = 32 takes eight calls, against four in lanes8.
template <__m256d (*f)(__m256d)> void lanes4(const double* src, double* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; i += 4)
        _mm256_storeu_pd(dst + i, f(_mm256_loadu_pd(src + i)));
}

} // namespace

void mvecCosfAvx(const float* s, float* d, std::int32_t n)
{
    lanes8<_ZGVcN8v_cosf>(s, d, n);
}
void mvecSinfAvx(const float* s, float* d, std::int32_t n)
{
    lanes8<_ZGVcN8v_sinf>(s, d, n);
}
void mvecTanfAvx(const float* s, float* d, std::int32_t n)
{
    lanes8<_ZGVcN8v_tanf>(s, d, n);
}
void mvecCosAvx(const double* s, double* d, std::int32_t n)
{
    lanes4<_ZGVcN4v_cos>(s, d, n);
}
void sleefCosfFastAvx(const float* s, float* d, std::int32_t n)
{
    lanes8<Sleef_fastcosf8_u3500avx>(s, d, n);
}
void sleefCosfU35Avx(const float* s, float* d, std::int32_t n)
{
    lanes8<Sleef_cosf8_u35avx>(s, d, n);
}
void sleefCosfU10Avx(const float* s, float* d, std::int32_t n)
{
    lanes8<Sleef_cosf8_u10avx>(s, d, n);
}
void sleefSinfFastAvx(const float* s, float* d, std::int32_t n)
{
    lanes8<Sleef_fastsinf8_u3500avx>(s, d, n);
}
void sleefSinfU35Avx(const float* s, float* d, std::int32_t n)
{
    lanes8<Sleef_sinf8_u35avx>(s, d, n);
}
void sleefSinfU10Avx(const float* s, float* d, std::int32_t n)
{
    lanes8<Sleef_sinf8_u10avx>(s, d, n);
}
void sleefTanfU35Avx(const float* s, float* d, std::int32_t n)
{
    lanes8<Sleef_tanf8_u35avx>(s, d, n);
}
void sleefTanfU10Avx(const float* s, float* d, std::int32_t n)
{
    lanes8<Sleef_tanf8_u10avx>(s, d, n);
}
void sleefCosU35Avx(const double* s, double* d, std::int32_t n)
{
    lanes4<Sleef_cosd4_u35avx>(s, d, n);
}

} // namespace trigpeers
