// The medium-order complex transforms and the pass routines of level 5 (AVX), on eight-float
// vectors.
//
// Decimation in time, in place in a work area of n points: the first stage (size 4) reads the
// input (permuting it, in the medium transforms) and leaves groups of four points in the blocked
// layout (four real parts, then four imaginary parts); the stage of size 16 turns them into
// groups of eight (eight real parts, then eight imaginary parts); every later stage works on
// whole groups of eight, each vector holding one part of eight neighbouring butterflies, so its
// lanes are never rearranged; the last stage of a medium transform writes interleaved points.
// From 4096 points the stages up to size 1024 or 2048 run on one block of 2048 points (16 KiB)
// after the other before the remaining stages sweep the whole area.
//
// The twiddle table holds, stage after stage, the rows W_L^(jk) (j = 1..r-1) of every group of
// butterflies split into real and imaginary parts, in the order the stages read them (the stage
// of size 16: groups of four, the later stages: groups of eight). Every product is rounded before
// it is added.
#include "signal/fft/ComplexMedium.h"

#include "signal/fft/FftLayout.h"
#include "signal/vecmath/Vec.h"

#include <bit>
#include <cstdint>
#include <immintrin.h>

#if SIMD_LEVEL != 5
#error "AVX kernels: level 5 only"
#endif

namespace simd::SIMD_LEVEL_NS {

namespace {

using F = F8;

// Eight points in split form: a group of eight, or the same lanes of several groups.
struct V
{
    F re, im;
};

SIMD_INLINE V operator+(V a, V b)
{
    return {a.re + b.re, a.im + b.im};
}
SIMD_INLINE V operator-(V a, V b)
{
    return {a.re - b.re, a.im - b.im};
}

// a - i b and a + i b.
SIMD_INLINE V minusI(V a, V b)
{
    return {a.re + b.im, a.im - b.re};
}
SIMD_INLINE V plusI(V a, V b)
{
    return {a.re - b.im, a.im + b.re};
}

// x times the table factor (c, s) = (cos, -sin), or by its conjugate for the inverse.
template <bool inverse> SIMD_INLINE V twiddle(V x, F c, F s)
{
    if constexpr (inverse)
        return {x.re * c + x.im * s, x.im * c - x.re * s};
    return {x.re * c - x.im * s, x.im * c + x.re * s};
}

// 0x3F3504F4: the eighth-turn factor of these transforms, one unit above the float nearest
// sqrt(1/2).
constexpr float kEighth = f32(0x3F3504F4u);

// Radix 4 over the twiddled legs t_j (j the subsequence, leg j of the butterfly): outputs q.
template <bool inverse> SIMD_INLINE void radix4(V t0, V t1, V t2, V t3, V* y)
{
    const V s0 = t0 + t2, r0 = t0 - t2, s1 = t1 + t3, r1 = t1 - t3;
    y[0] = s0 + s1;
    y[2] = s0 - s1;
    y[1] = inverse ? plusI(r0, r1) : minusI(r0, r1);
    y[3] = inverse ? minusI(r0, r1) : plusI(r0, r1);
}

// Radix 8 in three radix-2 levels; the eighth-turn rotations multiply each part before the parts
// are added.
template <bool inverse> SIMD_INLINE void radix8(const V* t, V* y)
{
    V a[4], b[4];
    for (int m = 0; m < 4; ++m) {
        a[m] = t[m] + t[m + 4];
        b[m] = t[m] - t[m + 4];
    }
    const V e0 = a[0] + a[2], e2 = a[0] - a[2];
    const V o0 = a[1] + a[3], o2 = a[1] - a[3];
    const V e1 = inverse ? plusI(b[0], b[2]) : minusI(b[0], b[2]);
    const V e3 = inverse ? minusI(b[0], b[2]) : plusI(b[0], b[2]);
    const V o1 = inverse ? plusI(b[1], b[3]) : minusI(b[1], b[3]);
    const V o3 = inverse ? minusI(b[1], b[3]) : plusI(b[1], b[3]);
    const F h = F{} + kEighth;
    const F p1 = o1.re * h, q1 = o1.im * h;
    const F p3 = o3.re * -h, q3 = o3.im * -h;
    V r1, r3;
    if constexpr (inverse) {
        r1 = {p1 - q1, p1 + q1};
        r3 = {p3 + q3, q3 - p3};
    } else {
        r1 = {p1 + q1, q1 - p1};
        r3 = {p3 - q3, q3 + p3};
    }
    y[0] = e0 + o0;
    y[4] = e0 - o0;
    y[1] = e1 + r1;
    y[5] = e1 - r1;
    // E_2 -+ i O_2.
    y[2] = inverse ? plusI(e2, o2) : minusI(e2, o2);
    y[6] = inverse ? minusI(e2, o2) : plusI(e2, o2);
    y[3] = e3 + r3;
    y[7] = e3 - r3;
}

// Groups of eight in the area (32-byte aligned): point p of a group at float 16 g + p (real) and
// 16 g + 8 + p (imaginary).
SIMD_INLINE V loadGroup(const float* p)
{
    return {F(_mm256_load_ps(p)), F(_mm256_load_ps(p + 8))};
}
SIMD_INLINE void storeGroup(float* p, V v)
{
    _mm256_store_ps(p, __m256(v.re));
    _mm256_store_ps(p + 8, __m256(v.im));
}
SIMD_INLINE void storeGroupUnaligned(float* p, V v)
{
    _mm256_storeu_ps(p, __m256(v.re));
    _mm256_storeu_ps(p + 8, __m256(v.im));
}
// A group of eight as eight interleaved points; p needs only float alignment.
SIMD_INLINE void storeInterleaved(float* p, V v)
{
    const __m256 low = _mm256_unpacklo_ps(__m256(v.re), __m256(v.im));  // points 0, 1 | 4, 5
    const __m256 high = _mm256_unpackhi_ps(__m256(v.re), __m256(v.im)); // points 2, 3 | 6, 7
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(low, high, 0x31));
}

// Four complex values per vector, interleaved as in memory.
using C = F8;

SIMD_INLINE C swapParts(C x)
{
    return __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6);
}

// Radix 4 on interleaved vectors: the first stage.
template <bool inverse> SIMD_INLINE void radix4Interleaved(C t0, C t1, C t2, C t3, C* y)
{
    const C s0 = t0 + t2, r0 = t0 - t2, s1 = t1 + t3, r1 = t1 - t3;
    y[0] = s0 + s1;
    y[2] = s0 - s1;
    // r0 -+ i r1: with r1 = (x, y) in a lane, i r1 = (-y, x).
    const C swapped = swapParts(r1);
    const C minus = F(_mm256_addsub_ps(__m256(r0), __m256(-swapped))); // (r0 + y, r0i - x)
    const C plus = F(_mm256_addsub_ps(__m256(r0), __m256(swapped)));   // (r0 - y, r0i + x)
    y[1] = inverse ? plus : minus;
    y[3] = inverse ? minus : plus;
}

// Four interleaved vectors y_q (lane l: output q of butterfly l, l = 0..3) as four groups of four
// in the blocked layout, group l = outputs 0..3 of butterfly l, each stored at out[l].
SIMD_INLINE void storeGroupsOfFour(const C* y, float* const* out)
{
    const __m256 a = _mm256_unpacklo_ps(__m256(y[0]), __m256(y[1])); // re0 re1 im0 im1 of l = 0 | 2
    const __m256 b = _mm256_unpackhi_ps(__m256(y[0]), __m256(y[1])); // of l = 1 | 3
    const __m256 c = _mm256_unpacklo_ps(__m256(y[2]), __m256(y[3]));
    const __m256 d = _mm256_unpackhi_ps(__m256(y[2]), __m256(y[3]));
    const __m256 re02 = _mm256_shuffle_ps(a, c, 0x44), im02 = _mm256_shuffle_ps(a, c, 0xEE);
    const __m256 re13 = _mm256_shuffle_ps(b, d, 0x44), im13 = _mm256_shuffle_ps(b, d, 0xEE);
    _mm256_store_ps(out[0], _mm256_permute2f128_ps(re02, im02, 0x20));
    _mm256_store_ps(out[2], _mm256_permute2f128_ps(re02, im02, 0x31));
    _mm256_store_ps(out[1], _mm256_permute2f128_ps(re13, im13, 0x20));
    _mm256_store_ps(out[3], _mm256_permute2f128_ps(re13, im13, 0x31));
}

// Reversal of 2 and 3 bits: leg j of a radix-4 or radix-8 butterfly (subsequence j) lies at
// position rev(j) of its run.
constexpr int kRev2[4] = {0, 2, 1, 3};
constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The first stage of the medium transforms, the permutation fused in: iteration k reads runs of
// eight points at base + m n/8 (m = 0..7, base = 8 rev(k) from every 16th table entry) and writes
// points 8k..8k+7 of every eighth of the area as groups of four.
template <bool inverse>
void firstStagePermuted(const float* src, float* area, std::size_t n, const std::int32_t* permutation)
{
    const std::size_t eighth = n / 8;
    for (std::size_t k = 0; k < n / 64; ++k) {
        const float* x = src + 8 * std::size_t(permutation[16 * k]);
        for (int half = 0; half < 2; ++half) { // l = 0..3, then 4..7
            const float* run = x + 8 * half;
            C in[8];
            for (int m = 0; m < 8; ++m)
                in[m] = F(_mm256_loadu_ps(run + 2 * m * eighth));
            for (int h = 0; h < 2; ++h) {
                C y[4];
                radix4Interleaved<inverse>(in[h], in[h + 2], in[h + 4], in[h + 6], y);
                float* out[4];
                for (int l = 0; l < 4; ++l)
                    out[l] = area + 2 * (std::size_t(kRev3[4 * half + l]) * eighth + 8 * k + 4 * h);
                storeGroupsOfFour(y, out);
            }
        }
    }
}

// Four complex values per vector to four values of one point per vector: lane l of vector q
// becomes lane q of vector l.
SIMD_INLINE void transpose(C* v)
{
    const __m256d a = _mm256_castps_pd(__m256(v[0])), b = _mm256_castps_pd(__m256(v[1]));
    const __m256d c = _mm256_castps_pd(__m256(v[2])), d = _mm256_castps_pd(__m256(v[3]));
    const __m256d ab02 = _mm256_unpacklo_pd(a, b), ab13 = _mm256_unpackhi_pd(a, b);
    const __m256d cd02 = _mm256_unpacklo_pd(c, d), cd13 = _mm256_unpackhi_pd(c, d);
    v[0] = F(_mm256_castpd_ps(_mm256_permute2f128_pd(ab02, cd02, 0x20)));
    v[1] = F(_mm256_castpd_ps(_mm256_permute2f128_pd(ab13, cd13, 0x20)));
    v[2] = F(_mm256_castpd_ps(_mm256_permute2f128_pd(ab02, cd02, 0x31)));
    v[3] = F(_mm256_castpd_ps(_mm256_permute2f128_pd(ab13, cd13, 0x31)));
}

// The first stage of the pass routines on one block of points in bit-reversed order: the points
// 4g..4g+3 give the radix-4 butterfly of (4g, 4g + 2, 4g + 1, 4g + 3), 16 points per step, as
// groups of four in the area (which may be data itself).
template <bool inverse> void firstStageInOrder(const float* data, float* area, std::size_t points)
{
    for (std::size_t i = 0; i < 2 * points; i += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(data + i) + 512, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(data + i) + 576, _MM_HINT_T0);
        C v[4];
        for (int g = 0; g < 4; ++g)
            v[g] = F(_mm256_loadu_ps(data + i + 8 * g));
        transpose(v); // v[q]: point q of the four groups
        C y[4];
        radix4Interleaved<inverse>(v[0], v[2], v[1], v[3], y);
        float* out[4] = {area + i, area + i + 8, area + i + 16, area + i + 24};
        storeGroupsOfFour(y, out);
    }
}

// The stage of size 16 over `points` points of the area: groups of four in, groups of eight out,
// two runs of 16 per step with the rows of the table's first 24 floats in both halves.
template <bool inverse> void stage16(float* area, std::size_t points, const float* table)
{
    F c[3], s[3];
    for (int j = 0; j < 3; ++j) {
        c[j] = F(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(table + 8 * j)));
        s[j] = F(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(table + 8 * j + 4)));
    }
    for (std::size_t i = 0; i < 2 * points; i += 64) {
        float* a = area + i;
        // The group of four at offset o of both runs: run one in the low half, run two in the high.
        const auto leg = [&](int o) {
            const float* p = a + 2 * o;
            return V{
                F(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(p)), _mm_load_ps(p + 32), 1)),
                F(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(p + 4)), _mm_load_ps(p + 36), 1))};
        };
        // Offsets 0, 4, 8, 12 hold subsequences 0, 2, 1, 3.
        const V t0 = leg(0);
        const V t1 = twiddle<inverse>(leg(8), c[0], s[0]);
        const V t2 = twiddle<inverse>(leg(4), c[1], s[1]);
        const V t3 = twiddle<inverse>(leg(12), c[2], s[2]);
        V y[4];
        radix4<inverse>(t0, t1, t2, t3, y);
        // Outputs q of both runs: points 4q..4q+3 of each. Points 0..7 of run one are the low
        // halves of y0 and y1.
        for (int pair = 0; pair < 2; ++pair) {
            const V lo = y[2 * pair], hi = y[2 * pair + 1];
            storeGroup(a + 16 * pair, {F(_mm256_permute2f128_ps(__m256(lo.re), __m256(hi.re), 0x20)),
                                       F(_mm256_permute2f128_ps(__m256(lo.im), __m256(hi.im), 0x20))});
            storeGroup(a + 32 + 16 * pair, {F(_mm256_permute2f128_ps(__m256(lo.re), __m256(hi.re), 0x31)),
                                            F(_mm256_permute2f128_ps(__m256(lo.im), __m256(hi.im), 0x31))});
        }
    }
}

// How a stage hands on its results: in place as groups of eight, to the destination as
// interleaved points, or to the destination as groups of eight.
enum class Output { area, interleaved, groups };

// One stage of radix R and span S (size R S) over `points` points of the area, on groups of eight.
// Returns the end of the stage's rows.
template <int R, bool inverse, Output output>
const float* stage(float* area, std::size_t points, std::size_t span, const float* table, float* out,
                   float scale)
{
    constexpr const int* rev = R == 4 ? kRev2 : kRev3;
    const std::size_t groups = span / 8;
    const F factor = F{} + scale;
    for (std::size_t run = 0; run < points; run += R * span) {
        const float* w = table;
        for (std::size_t g = 0; g < groups; ++g, w += 16 * (R - 1)) {
            const std::size_t first = 2 * (run + 8 * g);
            V t[R];
            for (int j = 0; j < R; ++j) {
                const V x = loadGroup(area + first + 2 * rev[j] * span);
                t[j] = j == 0 ? x
                              : twiddle<inverse>(x, F(_mm256_load_ps(w + 16 * (j - 1))),
                                                 F(_mm256_load_ps(w + 16 * (j - 1) + 8)));
            }
            V y[R];
            if constexpr (R == 4) {
                radix4<inverse>(t[0], t[1], t[2], t[3], y);
            } else {
                radix8<inverse>(t, y);
            }
            for (int q = 0; q < R; ++q) {
                const std::size_t at = first + 2 * q * span;
                if constexpr (output == Output::area) {
                    storeGroup(area + at, y[q]);
                } else if constexpr (output == Output::groups) {
                    storeGroupUnaligned(out + at, y[q]);
                } else {
                    storeInterleaved(out + at, scale == 1.0f ? y[q] : V{y[q].re * factor, y[q].im * factor});
                }
            }
        }
    }
    return table + 16 * (R - 1) * groups;
}

template <bool inverse>
const float* runStage(std::int32_t radix, float* area, std::size_t points, std::size_t span,
                      const float* table, Output output, float* out, float scale)
{
    const auto pick = [&]<int R>() {
        if (output == Output::area)
            return stage<R, inverse, Output::area>(area, points, span, table, out, scale);
        if (output == Output::interleaved)
            return stage<R, inverse, Output::interleaved>(area, points, span, table, out, scale);
        return stage<R, inverse, Output::groups>(area, points, span, table, out, scale);
    };
    return radix == 8 ? pick.template operator()<8>() : pick.template operator()<4>();
}

constexpr std::size_t kBlockPoints = 2048;

// The stages after the first over the area of n points, the stage of size 16 included: up to
// 2048 points all in turn; from 4096 the stages of span up to 512 block by block, then the rest.
// The last stage hands on its results as `last` says, to out.
template <bool inverse, class FirstStage>
void stages(float* area, std::size_t n, const float* twiddles, FirstStage firstStage, Output last, float* out,
            float scale)
{
    const FftLayout& layout = fftLayout(5);
    const std::int32_t e = std::countr_zero(n);
    const std::size_t block = n <= kBlockPoints ? n : kBlockPoints;
    const float* sweep = twiddles;
    std::int32_t off = 2;
    for (std::size_t b = 0; b < n; b += block) {
        firstStage(b, block);
        stage16<inverse>(area + 2 * b, block, twiddles);
        const float* table = twiddles + 24;
        off = 4;
        while (off < e && (n <= kBlockPoints || off <= 9)) {
            const std::int32_t radix = fftPassRadix(layout, e, off);
            const std::int32_t bits = radix == 8 ? 3 : 2;
            const bool final = off + bits == e;
            table = runStage<inverse>(radix, area + 2 * b, block, std::size_t{1} << off, table,
                                      final ? last : Output::area, out + 2 * b, scale);
            off += bits;
        }
        sweep = table;
    }
    while (off < e) {
        const std::int32_t radix = fftPassRadix(layout, e, off);
        const std::int32_t bits = radix == 8 ? 3 : 2;
        const bool final = off + bits == e;
        sweep = runStage<inverse>(radix, area, n, std::size_t{1} << off, sweep, final ? last : Output::area,
                                  out, scale);
        off += bits;
    }
}

bool aligned32(const void* p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 31) == 0;
}

template <bool inverse>
void medium(const float* src, float* dst, std::size_t n, const float* twiddles,
            const std::int32_t* permutation, float* work, float scale)
{
    float* area = src != dst && aligned32(dst) ? dst : work;
    firstStagePermuted<inverse>(src, area, n, permutation);
    stages<inverse>(
        area, n, twiddles, [](std::size_t, std::size_t) {}, Output::interleaved, dst, scale);
}

template <bool inverse>
void passes(float* data, std::size_t n, const float* twiddles, float* work, std::int32_t finalLayout,
            float scale)
{
    float* area = aligned32(data) ? data : work;
    const auto first = [&](std::size_t b, std::size_t points) {
        firstStageInOrder<inverse>(data + 2 * b, area + 2 * b, points);
    };
    stages<inverse>(area, n, twiddles, first, finalLayout == 1 ? Output::interleaved : Output::groups, data,
                    scale);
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
