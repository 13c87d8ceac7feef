// Real post- and pre-processing and scaling of one processor level (compiled once per level).
#include "signal/fft/RealProcessing.h"

#include "signal/fft/FftLayout.h"
#include "signal/fft/FftReal.h"
#include "signal/fft/MemoryHelpers.h"

#include <emmintrin.h>
#include <pmmintrin.h>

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

// Which result stays at bin M/2, where the last step's front and back halves meet: level 0 keeps
// the front one (stored last), levels 2 to 4 the back one, as level 5 does, so that they give
// level 5's bits where they use the same table form. On the single table the two differ only in
// the sign of a zero real part (the back one is conj(Z[M/2]) exactly), on the two-level table in
// rounding.
constexpr bool kBackLast = SIMD_LEVEL != 0;

// Runs the stores of one step in the order that leaves the chosen result at bin M/2.
template <class Front, class Back> inline void storeStep(Front front, Back back)
{
    if constexpr (kBackLast) {
        front();
        back();
    } else {
        back();
        front();
    }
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
        storeStep(
            [&] {
                storeFront(front, {_mm_add_ps(v, y), _mm_add_ps(t, u)});
            },
            [&] {
                storeBack(back, {_mm_sub_ps(v, y), _mm_sub_ps(t, u)});
            });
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
        storeStep(
            [&] {
                storeFront(dst + frontAt, {_mm_add_ps(p, er), _mm_add_ps(q, ei)});
            },
            [&] {
                storeBack(dst + backAt, {_mm_sub_ps(p, er), _mm_sub_ps(ei, q)});
            });
    }
}

// The real twiddles of this level: in groups of split parts (levels 0, 1 and 3) or of pairs.
constexpr RealTwiddleArrangement kArrangement = fftRealArrangement(SIMD_LEVEL);

// Single table, split groups: the four bins of a step and their mirrors in vectors of real and of
// imaginary parts.
void postProcessSplit(float* data, std::int32_t m, const float* table)
{
    for (std::int32_t k = 1; k <= m / 2; k += 4, table += 8) {
        float* front = data + 2 * k;
        float* back = data + 2 * (m - k - 3);
        const Quad a = loadFront(front), b = loadBack(back);
        const __m128 c = _mm_load_ps(table), s = _mm_load_ps(table + 4);
        const __m128 u = _mm_sub_ps(a.re, b.re);
        const __m128 t = _mm_add_ps(a.im, b.im);
        const __m128 v = _mm_add_ps(_mm_mul_ps(t, c), _mm_mul_ps(u, s));
        const __m128 w = _mm_sub_ps(_mm_mul_ps(t, s), _mm_mul_ps(u, c));
        storeStep(
            [&] {
                storeFront(front, {_mm_add_ps(b.re, v), _mm_sub_ps(w, b.im)});
            },
            [&] {
                storeBack(back, {_mm_sub_ps(a.re, v), _mm_sub_ps(w, a.im)});
            });
    }
}

void preProcessSplit(const float* src, float* dst, std::int32_t m, const float* table)
{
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
        storeStep(
            [&] {
                storeFront(dst + frontAt, {_mm_add_ps(p, er), _mm_add_ps(q, ei)});
            },
            [&] {
                storeBack(dst + backAt, {_mm_sub_ps(p, er), _mm_sub_ps(ei, q)});
            });
    }
}

#ifdef __SSE3__
// Single table, pairs: the values stay interleaved. A step takes two sets of two bins in the
// table's lane order, bins (k + 1, k) and (k + 3, k + 2): the front pairs exchange their two
// points, the mirrors load in that order already. The products and sums are those of the split
// routine, operand for operand (x - y formed as x + -y where a lane needs it, which is exact).
struct PairSet
{
    __m128 a, b, t; // front points, their mirrors, the two table entries
};

inline __m128 exchangePoints(__m128 x)
{
    return _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2));
}
inline __m128 exchangeParts(__m128 x)
{
    return _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
}
inline __m128 conjugate(__m128 x)
{
    return _mm_xor_ps(x, _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0)));
}

inline PairSet loadSet(const float* src, std::int32_t m, std::int32_t k, const float* entries)
{
    return {exchangePoints(_mm_loadu_ps(src + 2 * k)), _mm_loadu_ps(src + 2 * (m - k - 1)),
            _mm_load_ps(entries)};
}

// (v, w) of each bin: v = t c + u s, w = t s - u c, with (u, t) = a - conj(b) and (c, s) the entry.
inline __m128 rotated(const PairSet& p)
{
    const __m128 d = _mm_addsub_ps(p.a, p.b);
    const __m128 x = _mm_mul_ps(_mm_movehdup_ps(d), p.t);
    const __m128 y = _mm_mul_ps(conjugate(_mm_moveldup_ps(d)), exchangeParts(p.t));
    return _mm_add_ps(x, y);
}

void postProcessPairs(float* data, std::int32_t m, const float* table)
{
    for (std::int32_t k = 1; k <= m / 2; k += 4, table += 8) {
        const PairSet p0 = loadSet(data, m, k, table), p1 = loadSet(data, m, k + 2, table + 4);
        const __m128 v0 = rotated(p0), v1 = rotated(p1);
        storeStep(
            [&] {
                _mm_storeu_ps(data + 2 * k, exchangePoints(_mm_add_ps(v0, conjugate(p0.b))));
                _mm_storeu_ps(data + 2 * k + 4, exchangePoints(_mm_add_ps(v1, conjugate(p1.b))));
            },
            [&] {
                _mm_storeu_ps(data + 2 * (m - k - 1), _mm_addsub_ps(conjugate(p0.a), v0));
                _mm_storeu_ps(data + 2 * (m - k - 3), _mm_addsub_ps(conjugate(p1.a), v1));
            });
    }
}

// (er, ei) of each bin: er = s u - c t, ei = s t + c u; and (p, q) = a + conj(b).
inline void unrotated(const PairSet& s, __m128& e, __m128& pq)
{
    const __m128 d = _mm_addsub_ps(s.a, s.b);
    e = _mm_addsub_ps(_mm_mul_ps(_mm_moveldup_ps(d), exchangeParts(s.t)),
                      _mm_mul_ps(_mm_movehdup_ps(d), s.t));
    pq = _mm_add_ps(s.a, conjugate(s.b));
}

void preProcessPairs(const float* src, float* dst, std::int32_t m, const float* table)
{
    for (std::int32_t k = 1; k <= m / 2; k += 4, table += 8) {
        const PairSet s0 = loadSet(src, m, k, table), s1 = loadSet(src, m, k + 2, table + 4);
        __m128 e0, pq0, e1, pq1;
        unrotated(s0, e0, pq0);
        unrotated(s1, e1, pq1);
        storeStep(
            [&] {
                _mm_storeu_ps(dst + 2 * k, exchangePoints(_mm_add_ps(pq0, e0)));
                _mm_storeu_ps(dst + 2 * k + 4, exchangePoints(_mm_add_ps(pq1, e1)));
            },
            [&] {
                _mm_storeu_ps(dst + 2 * (m - k - 1), _mm_addsub_ps(conjugate(pq0), e0));
                _mm_storeu_ps(dst + 2 * (m - k - 3), _mm_addsub_ps(conjugate(pq1), e1));
            });
    }
}
#endif

} // namespace

void fftRealPostProcessForward(float* data, std::int32_t m, const float* table)
{
    if (twoLevel(m)) {
        postProcessTwoLevel<kArrangement>(data, m, table);
        return;
    }
#ifdef __SSE3__
    if constexpr (kArrangement == RealTwiddleArrangement::pairs) {
        postProcessPairs(data, m, table);
        return;
    }
#endif
    postProcessSplit(data, m, table);
}

void fftRealPreProcessInverse(const float* src, float* dst, std::int32_t m, const float* table)
{
    if (twoLevel(m)) {
        preProcessTwoLevel<kArrangement>(src, dst, m, table);
        return;
    }
#ifdef __SSE3__
    if constexpr (kArrangement == RealTwiddleArrangement::pairs) {
        preProcessPairs(src, dst, m, table);
        return;
    }
#endif
    preProcessSplit(src, dst, m, table);
}

#if SIMD_LEVEL == 0 || SIMD_LEVEL == 3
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
#endif

} // namespace simd::SIMD_LEVEL_NS
