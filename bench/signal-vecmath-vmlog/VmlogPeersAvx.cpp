/*
 * Runs the eight-lane AVX functions of SLEEF and libmvec over float arrays, behind one common
 * array signature. Each public wrapper only names a library function and passes its arguments on
 * to a shared loop, which loads eight floats, calls the function and stores the eight results.
 * Nothing is kept between calls. The build has to enable AVX for this code, and the processor that
 * runs it must have AVX.
 */
#include "VmlogPeers.h"

#include <immintrin.h>

// Declared here rather than through sleef.h, which wants the AVX types in every file.
extern "C" {
__m256 Sleef_logf8_u10avx(__m256);
__m256 Sleef_logf8_u35avx(__m256);
__m256 Sleef_log10f8_u10avx(__m256);
__m256 Sleef_atanf8_u10avx(__m256);
__m256 Sleef_atanf8_u35avx(__m256);
__m256 Sleef_coshf8_u10avx(__m256);
__m256 Sleef_coshf8_u35avx(__m256);
__m256 Sleef_sinhf8_u10avx(__m256);
__m256 Sleef_sinhf8_u35avx(__m256);
// In these vector ABI names c stands for AVX, N for an unmasked call, 8 for the lane count and v
// for a vector argument. The linker finds the libmvec functions by exactly this spelling.
__m256 _ZGVcN8v_logf(__m256);
__m256 _ZGVcN8v_log10f(__m256);
__m256 _ZGVcN8v_atanf(__m256);
__m256 _ZGVcN8v_coshf(__m256);
__m256 _ZGVcN8v_sinhf(__m256);
}

namespace vmlog_peers {
namespace {

// The function is a template argument, so each wrapper gets its own loop with a direct call rather
// than one through a pointer. There is no remainder loop: n = 16 takes two calls, while n = 12
// would also touch elements 12 to 15.
template <__m256 (*f)(__m256)> void lanes(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; i += 8)
        _mm256_storeu_ps(dst + i, f(_mm256_loadu_ps(src + i)));
}

} // namespace

void mvecLogfAvx(const float* s, float* d, std::int32_t n)
{
    lanes<_ZGVcN8v_logf>(s, d, n);
}
void mvecLog10fAvx(const float* s, float* d, std::int32_t n)
{
    lanes<_ZGVcN8v_log10f>(s, d, n);
}
void mvecAtanfAvx(const float* s, float* d, std::int32_t n)
{
    lanes<_ZGVcN8v_atanf>(s, d, n);
}
void mvecCoshfAvx(const float* s, float* d, std::int32_t n)
{
    lanes<_ZGVcN8v_coshf>(s, d, n);
}
void mvecSinhfAvx(const float* s, float* d, std::int32_t n)
{
    lanes<_ZGVcN8v_sinhf>(s, d, n);
}
void sleefLogfU10Avx(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_logf8_u10avx>(s, d, n);
}
void sleefLogfU35Avx(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_logf8_u35avx>(s, d, n);
}
void sleefLog10fU10Avx(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_log10f8_u10avx>(s, d, n);
}
void sleefAtanfU10Avx(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_atanf8_u10avx>(s, d, n);
}
void sleefAtanfU35Avx(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_atanf8_u35avx>(s, d, n);
}
void sleefCoshfU10Avx(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_coshf8_u10avx>(s, d, n);
}
void sleefCoshfU35Avx(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_coshf8_u35avx>(s, d, n);
}
void sleefSinhfU10Avx(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_sinhf8_u10avx>(s, d, n);
}
void sleefSinhfU35Avx(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_sinhf8_u35avx>(s, d, n);
}

} // namespace vmlog_peers
