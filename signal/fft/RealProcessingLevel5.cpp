// Real post- and pre-processing and scaling of level 5 (AVX): eight bins from the front and their
// eight mirrors from the back per step, as 256-bit vectors of four interleaved complex values.
//
// A step loads bins k..k+7 and M-k-7..M-k (k = 1, 9, 17, ...) and arranges them in the lane order of
// the twiddle groups, (k+1, k, k+3, k+2) then (k+5, k+4, k+7, k+6) at the front against
// (M-k-1, M-k, M-k-3, M-k-2) then (M-k-5, M-k-4, M-k-7, M-k-6) at the back, so the table (pairs of
// (first, second) values in that order) is read as it lies. All sixteen bins are read before any is
// written, so src may be dst. The last step meets at bin M/2, which both halves compute; the back
// result is stored last and is the one that stays.
//
// Every formula forms the same products, sums and differences as the level-0 bodies, one rounding
// each: where a formula adds in one part and subtracts in the other, both are formed and blended.
// So for the same table values the results are the bits of levels 2 to 4, which keep the back
// result at bin M/2 too, and the level-0 bits but at bin M/2, where level 0 keeps the front result
// (the two differ only in the sign of a zero real part on the single-table path, and in rounding on
// the two-level path). All accesses are unaligned: data may start at any float.
#include "signal/fft/RealProcessing.h"

#include "signal/fft/FftLayout.h"
#include "signal/fft/FftReal.h"
#include "signal/fft/MemoryHelpers.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#if SIMD_LEVEL != 5
#error "AVX kernels: level 5 only"
#endif

namespace simd::SIMD_LEVEL_NS {

namespace {

using V = __m256;

// Blend mask of the imaginary lanes.
constexpr int kImaginary = 0b10101010;

// (x.re + y.re, x.im - y.im) per complex lane.
inline V addConj(V x, V y)
{
    return _mm256_blend_ps(_mm256_add_ps(x, y), _mm256_sub_ps(x, y), kImaginary);
}

// (x.re - y.re, y.im - x.im) per complex lane.
inline V subConj(V x, V y)
{
    return _mm256_blend_ps(_mm256_sub_ps(x, y), _mm256_sub_ps(y, x), kImaginary);
}

// (re, im) to (im, re) in every lane.
inline V swapParts(V x)
{
    return _mm256_permute_ps(x, _MM_SHUFFLE(2, 3, 0, 1));
}

// Bins k..k+3 from float offset 2k, in the order (k+1, k, k+3, k+2); the same permutation stores
// them back.
inline V loadFront(const float* p)
{
    return _mm256_permute_ps(_mm256_loadu_ps(p), _MM_SHUFFLE(1, 0, 3, 2));
}
inline void storeFront(float* p, V x)
{
    _mm256_storeu_ps(p, _mm256_permute_ps(x, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Bins M-k-3..M-k from float offset 2(M-k-3), in the order (M-k-1, M-k, M-k-3, M-k-2); the same
// exchange of halves stores them back.
inline V loadBack(const float* p)
{
    const V x = _mm256_loadu_ps(p);
    return _mm256_permute2f128_ps(x, x, 0x01);
}
inline void storeBack(float* p, V x)
{
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(x, x, 0x01));
}

// Sixteen bins of one step: a[i] the front quads, b[i] their mirrors.
struct Step
{
    V a[2], b[2];
};

inline Step loadStep(const float* data, std::int32_t m, std::int32_t k)
{
    const float* front = data + 2 * k;
    const float* back = data + 2 * (m - k - 7);
    return {{loadFront(front), loadFront(front + 8)}, {loadBack(back + 8), loadBack(back)}};
}

// Front results first, back results last: at bin M/2 the back one stays.
inline void storeStep(float* data, std::int32_t m, std::int32_t k, const V* front, const V* back)
{
    float* f = data + 2 * k;
    float* b = data + 2 * (m - k - 7);
    storeFront(f, front[0]);
    storeFront(f + 8, front[1]);
    storeBack(b + 8, back[0]);
    storeBack(b, back[1]);
}

// The twiddles of bins k..k+7 on the two-level path: coarse value (k-1)/1024 times the fine
// values of (k-1) mod 1024, as (c.re f.re - c.im f.im, c.re f.im + c.im f.re).
inline void twoLevelTwiddles(const float* table, std::int32_t k, V* w)
{
    const std::int32_t j = (k - 1) / 1024, fine = 2 * ((k - 1) % 1024);
    const V cr = _mm256_broadcast_ss(table + 2048 + 2 * j),
            ci = _mm256_broadcast_ss(table + 2048 + 2 * j + 1);
    for (int i = 0; i < 2; ++i) {
        const V f = _mm256_loadu_ps(table + fine + 8 * i);
        w[i] = _mm256_addsub_ps(_mm256_mul_ps(cr, f), _mm256_mul_ps(ci, swapParts(f)));
    }
}

// -i w d: (w.im d.re + w.re d.im, w.im d.im - w.re d.re).
inline V minusITimes(V w, V d)
{
    const V p = _mm256_mul_ps(_mm256_movehdup_ps(w), d);
    const V q = _mm256_mul_ps(_mm256_moveldup_ps(w), swapParts(d));
    return addConj(p, q);
}

// i conj(w) d: (w.im d.re - w.re d.im, w.im d.im + w.re d.re).
inline V iConjTimes(V w, V d)
{
    const V p = _mm256_mul_ps(_mm256_movehdup_ps(w), d);
    const V q = _mm256_mul_ps(_mm256_moveldup_ps(w), swapParts(d));
    return _mm256_addsub_ps(p, q);
}

bool twoLevel(std::int32_t m)
{
    return m >= std::int32_t{1} << (fftLayout(5).twoLevelRealOrder - 1);
}

} // namespace

void fftRealPostProcessForward(float* data, std::int32_t m, const float* table)
{
    if (twoLevel(m)) {
        const V half = _mm256_set1_ps(0.5f);
        for (std::int32_t k = 1; k <= m / 2; k += 8) {
            const Step s = loadStep(data, m, k);
            V w[2], front[2], back[2];
            twoLevelTwiddles(table, k, w);
            for (int i = 0; i < 2; ++i) {
                const V a = _mm256_mul_ps(half, s.a[i]), b = _mm256_mul_ps(half, s.b[i]);
                const V sum = addConj(a, b);                           // A + conj B
                const V v = minusITimes(w[i], _mm256_addsub_ps(a, b)); // -i W (A - conj B)
                front[i] = _mm256_add_ps(sum, v);
                back[i] = subConj(sum, v);
            }
            storeStep(data, m, k, front, back);
        }
        return;
    }
    for (std::int32_t k = 1; k <= m / 2; k += 8, table += 16) {
        const Step s = loadStep(data, m, k);
        V front[2], back[2];
        for (int i = 0; i < 2; ++i) {
            const V w = minusITimes(_mm256_loadu_ps(table + 8 * i), _mm256_addsub_ps(s.a[i], s.b[i]));
            front[i] = addConj(w, s.b[i]); // (B.re + w.re, w.im - B.im)
            back[i] = subConj(s.a[i], w);  // (A.re - w.re, w.im - A.im)
        }
        storeStep(data, m, k, front, back);
    }
}

void fftRealPreProcessInverse(const float* src, float* dst, std::int32_t m, const float* table)
{
    const bool split = twoLevel(m);
    for (std::int32_t k = 1; k <= m / 2; k += 8) {
        const Step s = loadStep(src, m, k);
        V w[2];
        if (split) {
            twoLevelTwiddles(table, k, w);
        } else {
            w[0] = _mm256_loadu_ps(table + 16 * ((k - 1) / 8));
            w[1] = _mm256_loadu_ps(table + 16 * ((k - 1) / 8) + 8);
        }
        V front[2], back[2];
        for (int i = 0; i < 2; ++i) {
            const V sum = addConj(s.a[i], s.b[i]);                          // A + conj B
            const V v = iConjTimes(w[i], _mm256_addsub_ps(s.a[i], s.b[i])); // i conj(w) (A - conj B)
            front[i] = _mm256_add_ps(sum, v);
            back[i] = subConj(sum, v);
        }
        storeStep(dst, m, k, front, back);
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
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    if (address % 4 != 0) {
        // Not a float boundary: each float is moved through a copy.
        auto* bytes = reinterpret_cast<unsigned char*>(data);
        for (std::int32_t i = 0; i < n; ++i) {
            float x;
            std::memcpy(&x, bytes + 4 * std::size_t(i), 4);
            x *= factor;
            std::memcpy(bytes + 4 * std::size_t(i), &x, 4);
        }
        return status::done;
    }
    std::int32_t i = 0;
    const auto head = static_cast<std::int32_t>((32 - address % 32) % 32 / 4);
    for (; i < n && i < head; ++i)
        data[i] *= factor;
    const V f = _mm256_set1_ps(factor);
    for (const std::int32_t end = i + (n - i) / 16 * 16; i < end; i += 16) {
        _mm256_store_ps(data + i, _mm256_mul_ps(_mm256_load_ps(data + i), f));
        _mm256_store_ps(data + i + 8, _mm256_mul_ps(_mm256_load_ps(data + i + 8), f));
    }
    for (; i < n; ++i)
        data[i] *= factor;
    return status::done;
}

} // namespace simd::SIMD_LEVEL_NS
