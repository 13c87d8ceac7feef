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

// The four entries of one table group as first values and second values: the group holds them
// so (levels 0, 1 and 3) or as four (first, second) pairs (levels 2 and 4).
template <RealTwiddleArrangement arrangement> inline Twiddle loadGroup(const float* group)
{
    const __m128 a = _mm_load_ps(group), b = _mm_load_ps(group + 4);
    if constexpr (arrangement == RealTwiddleArrangement::pairs)
        return {_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
    return {a, b};
}

template <RealTwiddleArrangement arrangement>
inline Twiddle twoLevelTwiddle(const float* table, std::int32_t k)
{
    const std::int32_t j = (k - 1) / 1024, group = ((k - 1) % 1024) / 4;
    const auto [fr, fi] = loadGroup<arrangement>(table + 8 * group);
    const __m128 cr = _mm_set1_ps(table[2048 + 2 * j]), ci = _mm_set1_ps(table[2048 + 2 * j + 1]);
    return {_mm_sub_ps(_mm_mul_ps(cr, fr), _mm_mul_ps(ci, fi)),
            _mm_add_ps(_mm_mul_ps(fi, cr), _mm_mul_ps(fr, ci))};
}

template <RealTwiddleArrangement arrangement>
void postProcessTwoLevel(float* data, std::int32_t m, const float* table)
{
    const __m128 half = _mm_set1_ps(0.5f);
    for (std::int32_t k = 1; k <= m / 2; k += 4) {
        float* front = data + 2 * k;
        float* back = data + 2 * (m - k - 3);
        const Quad a = loadFront(front), b = loadBack(back);
        const Twiddle w = twoLevelTwiddle<arrangement>(table, k);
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

template <RealTwiddleArrangement arrangement>
void preProcessTwoLevel(const float* src, float* dst, std::int32_t m, const float* table)
{
    for (std::int32_t k = 1; k <= m / 2; k += 4) {
        const std::int32_t frontAt = 2 * k, backAt = 2 * (m - k - 3);
        const Quad a = loadFront(src + frontAt), b = loadBack(src + backAt);
        const Twiddle w = twoLevelTwiddle<arrangement>(table, k);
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

template <RealTwiddleArrangement arrangement>
void postProcess(float* data, std::int32_t m, const float* table)
{
    if (twoLevel(m)) {
        postProcessTwoLevel<arrangement>(data, m, table);
        return;
    }
    for (std::int32_t k = 1; k <= m / 2; k += 4, table += 8) {
        float* front = data + 2 * k;
        float* back = data + 2 * (m - k - 3);
        const Quad a = loadFront(front), b = loadBack(back);
        const auto [c, s] = loadGroup<arrangement>(table);
        const __m128 u = _mm_sub_ps(a.re, b.re);
        const __m128 t = _mm_add_ps(a.im, b.im);
        const __m128 v = _mm_add_ps(_mm_mul_ps(t, c), _mm_mul_ps(u, s));
        const __m128 w = _mm_sub_ps(_mm_mul_ps(t, s), _mm_mul_ps(u, c));
        // Back first: at bin M/2 the front's value is the one that stays.
        storeBack(back, {_mm_sub_ps(a.re, v), _mm_sub_ps(w, a.im)});
        storeFront(front, {_mm_add_ps(b.re, v), _mm_sub_ps(w, b.im)});
    }
}

template <RealTwiddleArrangement arrangement>
void preProcess(const float* src, float* dst, std::int32_t m, const float* table)
{
    if (twoLevel(m)) {
        preProcessTwoLevel<arrangement>(src, dst, m, table);
        return;
    }
    for (std::int32_t k = 1; k <= m / 2; k += 4, table += 8) {
        const std::int32_t frontAt = 2 * k, backAt = 2 * (m - k - 3);
        const Quad a = loadFront(src + frontAt), b = loadBack(src + backAt);
        const auto [c, s] = loadGroup<arrangement>(table);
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

bool pairs()
{
    return fftLayout(SIMD_LEVEL).realArrangement == RealTwiddleArrangement::pairs;
}

} // namespace

void fftRealPostProcessForward(float* data, std::int32_t m, const float* table)
{
    if (pairs()) {
        postProcess<RealTwiddleArrangement::pairs>(data, m, table);
    } else {
        postProcess<RealTwiddleArrangement::split>(data, m, table);
    }
}

void fftRealPreProcessInverse(const float* src, float* dst, std::int32_t m, const float* table)
{
    if (pairs()) {
        preProcess<RealTwiddleArrangement::pairs>(src, dst, m, table);
    } else {
        preProcess<RealTwiddleArrangement::split>(src, dst, m, table);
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
