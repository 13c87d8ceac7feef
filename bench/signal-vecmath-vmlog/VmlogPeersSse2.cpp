/*
 * Provides the scalar and the four-lane versions of the logarithm, arctangent and hyperbolic
 * peers. The glibc functions walk the array one element at a time, while the libmvec and SLEEF
 * wrappers pass their library function to a shared loop over 128-bit vectors. Both kinds have the
 * same signature and keep no state, so a caller can swap one for another and compare only the
 * arithmetic.
 */
#include "VmlogPeers.h"

#include <cmath>
#include <emmintrin.h>

// Declared here rather than through sleef.h, which wants the AVX types in every file.
extern "C" {
// C linkage leaves the types out of the symbol name, so a wrong parameter or return type here
// would still link and then fail at run time. Check a new declaration against the library's own
// header.
__m128 Sleef_logf4_u10sse2(__m128);
__m128 Sleef_logf4_u35sse2(__m128);
__m128 Sleef_log10f4_u10sse2(__m128);
__m128 Sleef_atanf4_u10sse2(__m128);
__m128 Sleef_atanf4_u35sse2(__m128);
__m128 Sleef_coshf4_u10sse2(__m128);
__m128 Sleef_coshf4_u35sse2(__m128);
__m128 Sleef_sinhf4_u10sse2(__m128);
__m128 Sleef_sinhf4_u35sse2(__m128);
// Here b stands for SSE and 4 for the lane count; the rest of the name reads as in the AVX
// variants.
__m128 _ZGVbN4v_logf(__m128);
__m128 _ZGVbN4v_log10f(__m128);
__m128 _ZGVbN4v_atanf(__m128);
__m128 _ZGVbN4v_coshf(__m128);
__m128 _ZGVbN4v_sinhf(__m128);
}

namespace vmlog_peers {
namespace {

// Steps by four, so the promised multiple of 8 always ends on a whole vector: n = 8 takes two
// calls. The loads and stores are the unaligned forms, so the arrays need no 16-byte alignment.
template <__m128 (*f)(__m128)> void lanes(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; i += 4)
        _mm_storeu_ps(dst + i, f(_mm_loadu_ps(src + i)));
}

} // namespace

// The float argument selects the float overload of std::log, so this times the single-precision
// function and not the double one with a conversion. The same holds for the four loops below. With
// a step of one they accept any n, and do nothing for n = 0.
void glibcLogf(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = std::log(src[i]);
}
void glibcLog10f(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = std::log10(src[i]);
}
void glibcAtanf(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = std::atan(src[i]);
}
void glibcCoshf(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = std::cosh(src[i]);
}
void glibcSinhf(const float* src, float* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = std::sinh(src[i]);
}
void mvecLogfSse(const float* s, float* d, std::int32_t n)
{
    lanes<_ZGVbN4v_logf>(s, d, n);
}
void mvecLog10fSse(const float* s, float* d, std::int32_t n)
{
    lanes<_ZGVbN4v_log10f>(s, d, n);
}
void mvecAtanfSse(const float* s, float* d, std::int32_t n)
{
    lanes<_ZGVbN4v_atanf>(s, d, n);
}
void mvecCoshfSse(const float* s, float* d, std::int32_t n)
{
    lanes<_ZGVbN4v_coshf>(s, d, n);
}
void mvecSinhfSse(const float* s, float* d, std::int32_t n)
{
    lanes<_ZGVbN4v_sinhf>(s, d, n);
}
void sleefLogfU10Sse2(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_logf4_u10sse2>(s, d, n);
}
void sleefLogfU35Sse2(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_logf4_u35sse2>(s, d, n);
}
void sleefLog10fU10Sse2(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_log10f4_u10sse2>(s, d, n);
}
void sleefAtanfU10Sse2(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_atanf4_u10sse2>(s, d, n);
}
void sleefAtanfU35Sse2(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_atanf4_u35sse2>(s, d, n);
}
void sleefCoshfU10Sse2(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_coshf4_u10sse2>(s, d, n);
}
void sleefCoshfU35Sse2(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_coshf4_u35sse2>(s, d, n);
}
void sleefSinhfU10Sse2(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_sinhf4_u10sse2>(s, d, n);
}
void sleefSinhfU35Sse2(const float* s, float* d, std::int32_t n)
{
    lanes<Sleef_sinhf4_u35sse2>(s, d, n);
}

} // namespace vmlog_peers
