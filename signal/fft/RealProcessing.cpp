// Real post- and pre-processing and scaling of one processor level (compiled once per level).
#include "signal/fft/RealProcessing.h"

#include "signal/fft/FftLayout.h"
#include "signal/fft/FftReal.h"
#include "signal/fft/MemoryHelpers.h"

#include <emmintrin.h>

namespace simd::SIMD_LEVEL_NS {

namespace {

// Four bins in the lane order of the twiddle groups: bins k+1, k, k+3, k+2 at the front and
// their mirrors M-k-1, M-k, M-k-3, M-k-2 at the back.
struct Quad
{
    __m128 re, im;
};

// Bins k..k+3 from float offset 2k.
inline Quad loadFront(const float* p)
{
    const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(0, 2, 0, 2)), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 3, 1, 3))};
}

// Bins M-k-3..M-k from float offset 2(M-k-3).
inline Quad loadBack(const float* p)
{
    const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
    return {_mm_shuffle_ps(hi, lo, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(hi, lo, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline void storeFront(float* p, Quad q)
{
    const __m128 lo = _mm_unpacklo_ps(q.re, q.im), hi = _mm_unpackhi_ps(q.re, q.im);
    _mm_storeu_ps(p, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
    _mm_storeu_ps(p + 4, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
}

inline void storeBack(float* p, Quad q)
{
    _mm_storeu_ps(p + 4, _mm_unpacklo_ps(q.re, q.im));
    _mm_storeu_ps(p, _mm_unpackhi_ps(q.re, q.im));
}

// The two-level tables of the largest orders: a fine part of 1024 bins (256 groups) and a
// coarse pair per 1024 bins; the twiddle of bin 1024 j + f is coarse j times fine f.
bool twoLevel(std::int32_t m)
{
    return m >= std::int32_t{1} << (fftLayout(SIMD_LEVEL).twoLevelRealOrder - 1);
}

struct Twiddle
{
    __m128 re, im;
};

inline Twiddle twoLevelTwiddle(const float* table, std::int32_t k)
{
    const std::int32_t j = (k - 1) / 1024, group = ((k - 1) % 1024) / 4;
    const __m128 fr = _mm_load_ps(table + 8 * group), fi = _mm_load_ps(table + 8 * group + 4);
    const __m128 cr = _mm_set1_ps(table[2048 + 2 * j]), ci = _mm_set1_ps(table[2048 + 2 * j + 1]);
    return {_mm_sub_ps(_mm_mul_ps(cr, fr), _mm_mul_ps(ci, fi)),
            _mm_add_ps(_mm_mul_ps(fi, cr), _mm_mul_ps(fr, ci))};
}

void postProcessTwoLevel(float* data, std::int32_t m, const float* table)
{
    const __m128 half = _mm_set1_ps(0.5f);
    for (std::int32_t k = 1; k <= m / 2; k += 4) {
        float* front = data + 2 * k;
        float* back = data + 2 * (m - k - 3);
        const Quad a = loadFront(front), b = loadBack(back);
        const Twiddle w = twoLevelTwiddle(table, k);
        const __m128 ra = _mm_mul_ps(half, a.re), rb = _mm_mul_ps(half, b.re);
        const __m128 ia = _mm_mul_ps(half, a.im), ib = _mm_mul_ps(half, b.im);
        const __m128 g = _mm_add_ps(ia, ib), e = _mm_sub_ps(ra, rb);
        const __m128 t = _mm_sub_ps(_mm_mul_ps(g, w.im), _mm_mul_ps(e, w.re));
        const __m128 u = _mm_sub_ps(ia, ib);
        const __m128 v = _mm_add_ps(ra, rb);
        const __m128 y = _mm_add_ps(_mm_mul_ps(g, w.re), _mm_mul_ps(e, w.im));
        storeBack(back, {_mm_sub_ps(v, y), _mm_sub_ps(t, u)});
        storeFront(front, {_mm_add_ps(v, y), _mm_add_ps(t, u)});
    }
}

void preProcessTwoLevel(const float* src, float* dst, std::int32_t m, const float* table)
{
    for (std::int32_t k = 1; k <= m / 2; k += 4) {
        const std::int32_t frontAt = 2 * k, backAt = 2 * (m - k - 3);
        const Quad a = loadFront(src + frontAt), b = loadBack(src + backAt);
        const Twiddle w = twoLevelTwiddle(table, k);
        const __m128 p = _mm_add_ps(a.re, b.re);
        const __m128 q = _mm_sub_ps(a.im, b.im);
        const __m128 u = _mm_sub_ps(a.re, b.re);
        const __m128 t = _mm_add_ps(a.im, b.im);
        const __m128 er = _mm_sub_ps(_mm_mul_ps(w.im, u), _mm_mul_ps(w.re, t));
        const __m128 ei = _mm_add_ps(_mm_mul_ps(w.im, t), _mm_mul_ps(w.re, u));
        storeBack(dst + backAt, {_mm_sub_ps(p, er), _mm_sub_ps(ei, q)});
        storeFront(dst + frontAt, {_mm_add_ps(p, er), _mm_add_ps(q, ei)});
    }
}

} // namespace

void fftRealPostProcessForward(float* data, std::int32_t m, const float* table)
{
    if (twoLevel(m)) {
        postProcessTwoLevel(data, m, table);
        return;
    }
    for (std::int32_t k = 1; k <= m / 2; k += 4, table += 8) {
        float* front = data + 2 * k;
        float* back = data + 2 * (m - k - 3);
        const Quad a = loadFront(front), b = loadBack(back);
        const __m128 c = _mm_load_ps(table), s = _mm_load_ps(table + 4);
        const __m128 u = _mm_sub_ps(a.re, b.re);
        const __m128 t = _mm_add_ps(a.im, b.im);
        const __m128 v = _mm_add_ps(_mm_mul_ps(t, c), _mm_mul_ps(u, s));
        const __m128 w = _mm_sub_ps(_mm_mul_ps(t, s), _mm_mul_ps(u, c));
        // Back first: at bin M/2 the front's value is the one that stays.
        storeBack(back, {_mm_sub_ps(a.re, v), _mm_sub_ps(w, a.im)});
        storeFront(front, {_mm_add_ps(b.re, v), _mm_sub_ps(w, b.im)});
    }
}

void fftRealPreProcessInverse(const float* src, float* dst, std::int32_t m, const float* table)
{
    if (twoLevel(m)) {
        preProcessTwoLevel(src, dst, m, table);
        return;
    }
    for (std::int32_t k = 1; k <= m / 2; k += 4, table += 8) {
        const std::int32_t frontAt = 2 * k, backAt = 2 * (m - k - 3);
        const Quad a = loadFront(src + frontAt), b = loadBack(src + backAt);
        const __m128 c = _mm_load_ps(table), s = _mm_load_ps(table + 4);
        const __m128 p = _mm_add_ps(a.re, b.re);
        const __m128 q = _mm_sub_ps(a.im, b.im);
        const __m128 u = _mm_sub_ps(a.re, b.re);
        const __m128 t = _mm_add_ps(a.im, b.im);
        const __m128 er = _mm_sub_ps(_mm_mul_ps(s, u), _mm_mul_ps(c, t));
        const __m128 ei = _mm_add_ps(_mm_mul_ps(s, t), _mm_mul_ps(c, u));
        storeBack(dst + backAt, {_mm_sub_ps(p, er), _mm_sub_ps(ei, q)});
        storeFront(dst + frontAt, {_mm_add_ps(p, er), _mm_add_ps(q, ei)});
    }
}

std::int32_t fftScale(float factor, float* data, std::int32_t n)
{
    if (!data)
        return status::nullPointer;
    if (n < 1)
        return status::badLength;
    if (factor == 1.0f)
        return status::done;
    if (factor == 0.0f)
        return simdZero(data, n);
    simdScaleInPlace(factor, data, n);
    return status::done;
}

} // namespace simd::SIMD_LEVEL_NS
