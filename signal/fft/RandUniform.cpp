// Uniform random fill bodies of one processor level (compiled once per level).
#include "signal/fft/RandUniform.h"

#include "signal/fft/FftReal.h"

#include <emmintrin.h>

#include <bit>

namespace simd::SIMD_LEVEL_NS {

namespace {

constexpr std::uint32_t lcgMultiplier = 69069;
constexpr std::uint32_t lcgIncrement = 1013904243;
constexpr std::uint32_t lcgFirst = 2061989128; // w(1), whatever the state
// 2^-32 * (1 + 7 * 2^-52): maps v in [-2^31, 2^31) just inside half the range.
constexpr double rangeFactor = std::bit_cast<double>(std::uint64_t{0x3DF0000000000007});

// The subtract-with-borrow sequence u: holds u(k-3), u(k-2), u(k-1) and the borrow b(k-1).
struct Lagged
{
    std::uint32_t back3, back2, back1, borrow;

    // The difference of the values two and three back, less the borrow, modulo 2^32. From state 0
    // the first call gives 1013904243 - 924302730 - 1 = 89601512 and clears the borrow.
    std::uint32_t next()
    {
        const std::uint32_t t = back2 - back3 - borrow;
        // The borrow follows the sign bit of the wrapped difference, not an unsigned comparison.
        // The second call from state 0 takes 0 - 1013904243, so the borrow is set and u =
        // 3281063053 - 18 = 3281063035.
        borrow = static_cast<std::int32_t>(t) < 0 ? 1 : 0;
        const std::uint32_t u = borrow ? t - 18 : t;
        back3 = back2;
        back2 = back1;
        back1 = u;
        return u;
    }
};

} // namespace

void simdRandUniformKernel(float* dst, std::int32_t count, float low, float high, std::uint32_t* seedState)
{
    // v spans 2^32 steps, so the scale takes all of high - low: bounds -1 and 1 give just above
    // 2^-31. Equal bounds give zero, leaving the centre alone.
    const float halfSpan = high - low;
    const float sum = low + high;
    const __m128d scale = _mm_set1_pd(static_cast<double>(halfSpan) * rangeFactor);
    const __m128d centre = _mm_set1_pd(static_cast<double>(sum) * 0.5);

    const std::uint32_t s = *seedState;
    const std::uint32_t seed1 = lcgMultiplier * s + lcgIncrement;
    const std::uint32_t seed2 = lcgMultiplier * seed1 + lcgIncrement;
    Lagged u{seed2, seed1, s, 1};

    // w in two lanes, each advancing two places per step.
    constexpr std::uint32_t lcgMultiplier2 = lcgMultiplier * lcgMultiplier;     // 475559465
    // Two steps in one: a(aw + c) + c = a^2 w + c(a + 1), modulo 2^32.
    constexpr std::uint32_t lcgIncrement2 = lcgIncrement * (lcgMultiplier + 1); // 924302730
    std::uint32_t w0 = lcgFirst;
    std::uint32_t w1 = lcgMultiplier * lcgFirst + lcgIncrement;

    std::int32_t k = 0;
    for (; k + 2 <= count; k += 2) {
        // Each next() changes u, so v0 must draw before v1. The sum wraps as unsigned before it is
        // read as signed.
        const std::int32_t v0 = static_cast<std::int32_t>(u.next() + w0);
        const std::int32_t v1 = static_cast<std::int32_t>(u.next() + w1);
        const __m128d v = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, v1, v0));
        const __m128 out = _mm_cvtpd_ps(_mm_add_pd(centre, _mm_mul_pd(scale, v)));
        _mm_storel_pi(reinterpret_cast<__m64*>(dst + k), out);
        w0 = lcgMultiplier2 * w0 + lcgIncrement2;
        w1 = lcgMultiplier2 * w1 + lcgIncrement2;
    }
    // The last value of an odd count uses the same formula in one lane. It draws from u once only,
    // since an extra draw would change the state handed back.
    if (k < count) {
        const std::int32_t v0 = static_cast<std::int32_t>(u.next() + w0);
        const __m128d v = _mm_cvtsi32_sd(_mm_setzero_pd(), v0);
        dst[k] = _mm_cvtss_f32(_mm_cvtpd_ps(_mm_add_sd(centre, _mm_mul_sd(scale, v))));
    }
    *seedState = u.back1;
}

std::int32_t randUniform(float* dst, std::int32_t count, float low, float high, std::uint32_t* seedState)
{
    // Pointers come before the length, so a null dst with count 0 reports nullPointer.
    if (!dst || !seedState)
        return status::nullPointer;
    if (count < 1)
        return status::badLength;
    simdRandUniformKernel(dst, count, low, high, seedState);
    return status::done;
}

} // namespace simd::SIMD_LEVEL_NS
