// Medium-order complex transform of one processor level (compiled once per level).
#include "signal/fft/ComplexMedium.h"

#include "signal/fft/FftLayout.h"
#include "signal/fft/SplitBlockMath.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

namespace simd::SIMD_LEVEL_NS {

namespace {

using namespace split;

// 0x3F3504F4: the radix-8 factor of the medium passes (one unit above the float nearest sqrt(2)/2).
inline __m128 halfRoot2()
{
    return _mm_castsi128_ps(_mm_set1_epi32(0x3F3504F4));
}

// One pass of radix R and span S over the split blocks of area (n points). Input p of
// butterfly k, point q + pS + k, is multiplied by twiddle rev(p) of its block. The final pass
// writes interleaved points to out (which may be area), each multiplied by scale when scaled.
// Returns the end of the pass's section.
template <int R, bool inverse, bool last, bool scaled>
const float* runPass(float* area, std::size_t n, std::size_t span, const float* section, float* out,
                     float scale)
{
    constexpr const int* rev = R == 4 ? kRev4 : kRev8;
    const std::size_t blocks = span / 4;
    const __m128 factor = _mm_set1_ps(scale);
    for (std::size_t q = 0; q < n; q += R * span) {
        const float* w = section;
        for (std::size_t b = 0; b < blocks; ++b, w += 8 * (R - 1)) {
            const std::size_t first = 2 * (q + 4 * b);
            const auto fetch = [&](int i) {
                const V x = load(area + first + 2 * i * span);
                return i == 0 ? x : twiddle<inverse>(x, w + 8 * (rev[i] - 1));
            };
            const auto emit = [&](int t, V v) {
                if constexpr (!last) {
                    store(area + first + 2 * t * span, v);
                } else if constexpr (scaled) {
                    storeInterleaved(out + first + 2 * t * span,
                                     {_mm_mul_ps(v.re, factor), _mm_mul_ps(v.im, factor)});
                } else {
                    storeInterleaved(out + first + 2 * t * span, v);
                }
            };
            if constexpr (R == 4) {
                butterfly4<inverse>(fetch, emit);
            } else {
                butterfly8<inverse>(fetch, emit, halfRoot2());
            }
        }
    }
    return section + 8 * (R - 1) * blocks;
}

template <int R, bool inverse>
const float* runPassOf(float* area, std::size_t n, std::size_t span, const float* section, bool last,
                       float* out, float scale)
{
    if (!last)
        return runPass<R, inverse, false, false>(area, n, span, section, out, scale);
    if (scale != 1.0f)
        return runPass<R, inverse, true, true>(area, n, span, section, out, scale);
    return runPass<R, inverse, true, false>(area, n, span, section, out, scale);
}

// Every pass of the level's plan after the first; the last writes out interleaved (and scaled)
// when interleave is set, else in split blocks in place.
template <bool inverse>
void runPasses(float* area, std::size_t n, const float* twiddles, bool interleave, float* out, float scale)
{
    const FftLayout& layout = fftLayout(SIMD_LEVEL);
    const std::int32_t logN = std::countr_zero(n);
    const float* section = twiddles;
    for (std::int32_t off = 2; off < logN;) {
        const std::int32_t radix = fftPassRadix(layout, logN, off);
        const std::int32_t bits = radix == 8 ? 3 : 2;
        const bool last = off + bits >= logN && interleave;
        const std::size_t span = std::size_t{1} << off;
        section = radix == 8 ? runPassOf<8, inverse>(area, n, span, section, last, out, scale)
                             : runPassOf<4, inverse>(area, n, span, section, last, out, scale);
        off += bits;
    }
}

// First pass of the Medium operations, two points per load: group g reads x[j], x[j + n/2],
// x[j + n/4], x[j + 3n/4] and their successors (j = the L-bit reversal of 4g) and writes the
// split blocks of points 4g and n/2 + 4g.
template <bool inverse>
void firstPassPermuted(const float* src, float* area, std::size_t n, const std::int32_t* permutation)
{
    const std::size_t quarter = n / 4;
    const __m128 oddSigns = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    const __m128 evenSigns = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
    for (std::size_t g = 0; g < n / 8; ++g) {
        const float* x = src + 2 * static_cast<std::size_t>(permutation[2 * g]);
        const __m128 a = _mm_loadu_ps(x), c = _mm_loadu_ps(x + 2 * quarter);
        const __m128 b = _mm_loadu_ps(x + 4 * quarter), d = _mm_loadu_ps(x + 6 * quarter);
        const __m128 s0 = _mm_add_ps(a, b), d0 = _mm_sub_ps(a, b);
        const __m128 s1 = _mm_add_ps(c, d), d1 = _mm_sub_ps(c, d);
        // -i (c - d) forward, +i (c - d) inverse: swap re/im within each point, then flip a sign.
        const __m128 swapped = _mm_shuffle_ps(d1, d1, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 r = _mm_xor_ps(swapped, inverse ? evenSigns : oddSigns);
        __m128 x0 = _mm_add_ps(s0, s1), x1 = _mm_add_ps(d0, r);
        __m128 x2 = _mm_sub_ps(s0, s1), x3 = _mm_sub_ps(d0, r);
        _MM_TRANSPOSE4_PS(x0, x1, x2, x3); // re and im of the first point, then of the second
        float* first = area + 8 * g;
        _mm_store_ps(first, x0);
        _mm_store_ps(first + 4, x1);
        _mm_store_ps(first + n, x2);
        _mm_store_ps(first + n + 4, x3);
    }
}

// First pass of the Passes operations: each 4 consecutive points become one split block.
template <bool inverse> void firstPassInOrder(const float* data, float* area, std::size_t n)
{
    for (std::size_t i = 0; i < 2 * n; i += 8) {
        float p[8];
        std::memcpy(p, data + i, sizeof p);
        const float ar = p[0] + p[2], ai = p[1] + p[3], br = p[0] - p[2], bi = p[1] - p[3];
        const float cr = p[4] + p[6], ci = p[5] + p[7], dr = p[4] - p[6], di = p[5] - p[7];
        // d rotated by -i (forward) or +i (inverse).
        const float rr = inverse ? -di : di, ri = inverse ? dr : -dr;
        const float out[8] = {ar + cr, br + rr, ar - cr, br - rr, ai + ci, bi + ri, ai - ci, bi - ri};
        std::memcpy(area + i, out, sizeof out);
    }
}

bool aligned16(const void* p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
}

// n = 8 straight from src to dst: a radix-8 butterfly of the points in bit-reversed order.
template <bool inverse> void transform8(const float* src, float* dst, float scale)
{
    float re[8], im[8];
    for (int i = 0; i < 8; ++i) {
        re[i] = src[2 * kRev8[i]];
        im[i] = src[2 * kRev8[i] + 1];
    }
    // Lane 0 of each vector carries the point; the other lanes are idle.
    V p[8];
    for (int i = 0; i < 8; ++i)
        p[i] = {_mm_set_ss(re[i]), _mm_set_ss(im[i])};
    butterfly8<inverse>(p, halfRoot2());
    for (int t = 0; t < 8; ++t) {
        dst[2 * t] = _mm_cvtss_f32(p[t].re);
        dst[2 * t + 1] = _mm_cvtss_f32(p[t].im);
    }
    if (scale != 1.0f) {
        for (int i = 0; i < 16; ++i)
            dst[i] *= scale;
    }
}

template <bool inverse>
void medium(const float* src, float* dst, std::size_t n, const float* twiddles,
            const std::int32_t* permutation, float* work, float scale)
{
    if (n == 8) {
        transform8<inverse>(src, dst, scale);
        return;
    }
    float* area = dst != src && aligned16(dst) ? dst : work;
    firstPassPermuted<inverse>(src, area, n, permutation);
    runPasses<inverse>(area, n, twiddles, true, dst, scale);
}

template <bool inverse>
void passes(float* data, std::size_t n, const float* twiddles, float* work, std::int32_t finalLayout,
            float scale)
{
    float* area = aligned16(data) ? data : work;
    firstPassInOrder<inverse>(data, area, n);
    const bool interleave = finalLayout == 1;
    runPasses<inverse>(area, n, twiddles, interleave, data, scale);
    if (!interleave && area != data)
        std::memcpy(data, area, 8 * n);
}

} // namespace

void fftComplexForwardMedium(const float* src, float* dst, std::size_t n, const float* twiddles,
                             const std::int32_t* permutation, float* work, float scale)
{
    medium<false>(src, dst, n, twiddles, permutation, work, scale);
}

void fftComplexInverseMedium(const float* src, float* dst, std::size_t n, const float* twiddles,
                             const std::int32_t* permutation, float* work, float scale)
{
    medium<true>(src, dst, n, twiddles, permutation, work, scale);
}

void fftComplexForwardPasses(float* data, std::size_t n, const float* twiddles, float* work,
                             std::int32_t finalLayout, float scale)
{
    passes<false>(data, n, twiddles, work, finalLayout, scale);
}

void fftComplexInversePasses(float* data, std::size_t n, const float* twiddles, float* work,
                             std::int32_t finalLayout, float scale)
{
    passes<true>(data, n, twiddles, work, finalLayout, scale);
}

} // namespace simd::SIMD_LEVEL_NS
