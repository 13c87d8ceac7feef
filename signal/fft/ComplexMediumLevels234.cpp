// Medium-order complex transform of levels 2, 3 and 4: one body, compiled once per level with that
// level's instruction-set flags; the three copies give the same bits.
//
// Decimation in time on 128-bit vectors. The first pass turns each four inputs into a radix-4
// butterfly and stores it as one block of the work area (4 real parts, then 4 imaginary parts);
// the stages of the plan follow (radix 4 while the bits left are not a multiple of 3, radix 8
// after), in place on the blocks; the last stage writes the destination. Every product is rounded
// before it is added, and the eighth-turn rotations multiply the two parts by sqrt(1/2) before
// they combine them. n is 64 to 131072.
#include "signal/fft/ComplexMedium.h"

#include "signal/fft/FftLayout.h"
#include "signal/fft/SplitBlockMath.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

namespace simd::SIMD_LEVEL_NS {

namespace {

using namespace split;

// 0x3F3504F4: the float one unit above the one nearest sqrt(1/2), the factor of the eighth turns.
inline __m128 halfRoot2()
{
    return _mm_castsi128_ps(_mm_set1_epi32(0x3F3504F4));
}

bool aligned16(const void* p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
}

// q - i v and q + i v, the products by -i and i folded into the sums (exact either way).
inline V minusI(V q, V v)
{
    return {_mm_add_ps(q.re, v.im), _mm_sub_ps(q.im, v.re)};
}
inline V plusI(V q, V v)
{
    return {_mm_sub_ps(q.re, v.im), _mm_add_ps(q.im, v.re)};
}
// q - i v forward, q + i v inverse: the rotation of the forward transform's -i.
template <bool inverse> inline V turnAdd(V q, V v)
{
    return inverse ? plusI(q, v) : minusI(q, v);
}
template <bool inverse> inline V turnSub(V q, V v)
{
    return inverse ? minusI(q, v) : plusI(q, v);
}

// Radix-4 butterfly of the subsequences t0..t3 (already multiplied by their twiddles).
template <bool inverse> struct Radix4
{
    V y0, y1, y2, y3;
    Radix4(V t0, V t1, V t2, V t3)
    {
        const V p = add(t0, t2), q = sub(t0, t2), u = add(t1, t3), v = sub(t1, t3);
        y0 = add(p, u);
        y2 = sub(p, u);
        y1 = turnAdd<inverse>(q, v);
        y3 = turnSub<inverse>(q, v);
    }
};

// x times the twiddle row at w (4 cosines, then 4 negated sines).
template <bool inverse> inline V times(V x, const float* w)
{
    return twiddle<inverse>(x, w);
}

// One stage of radix R over runs of R*S points of the blocked work area. The leg at offset q*S of
// a run holds subsequence rev(q) and takes twiddle row rev(q) of its group. Out decides where the
// results go: back into the area, or to the destination of the last stage.
template <int R, bool inverse, class Out>
const float* stage(float* area, std::size_t n, std::size_t span, const float* rows, Out out)
{
    const std::size_t groups = span / 4;
    for (std::size_t run = 0; run < n; run += R * span) {
        const float* w = rows;
        for (std::size_t g = 0; g < groups; ++g, w += 8 * (R - 1)) {
            const std::size_t at = 2 * (run + 4 * g); // float offset of leg 0
            const auto leg = [&](int q) { return load(area + at + 2 * q * span); };
            if constexpr (R == 4) {
                // Offsets 0, S, 2S, 3S hold subsequences 0, 2, 1, 3.
                const V t0 = leg(0), t2 = times<inverse>(leg(1), w + 8);
                const V t1 = times<inverse>(leg(2), w), t3 = times<inverse>(leg(3), w + 16);
                const Radix4<inverse> y(t0, t1, t2, t3);
                out(at, span, 0, y.y0);
                out(at, span, 1, y.y1);
                out(at, span, 2, y.y2);
                out(at, span, 3, y.y3);
            } else {
                // Offsets 0..7S hold subsequences 0, 4, 2, 6, 1, 5, 3, 7; rows j = 1..7 at w + 8(j-1).
                const __m128 h = halfRoot2();
                const V t0 = leg(0), t4 = times<inverse>(leg(1), w + 24);
                const V a0 = add(t0, t4), b0 = sub(t0, t4);
                const V t2 = times<inverse>(leg(2), w + 8), t6 = times<inverse>(leg(3), w + 40);
                const V a2 = add(t2, t6), b2 = sub(t2, t6);
                const V e0 = add(a0, a2), e2 = sub(a0, a2);
                const V e1 = turnAdd<inverse>(b0, b2), e3 = turnSub<inverse>(b0, b2);
                const V t1 = times<inverse>(leg(4), w), t5 = times<inverse>(leg(5), w + 32);
                const V a1 = add(t1, t5), b1 = sub(t1, t5);
                const V t3 = times<inverse>(leg(6), w + 16), t7 = times<inverse>(leg(7), w + 48);
                const V a3 = add(t3, t7), b3 = sub(t3, t7);
                const V o0 = add(a1, a3), o2 = sub(a1, a3);
                out(at, span, 0, add(e0, o0));
                out(at, span, 4, sub(e0, o0));
                out(at, span, 2, turnAdd<inverse>(e2, o2));
                out(at, span, 6, turnSub<inverse>(e2, o2));
                // Eighth turns: with P = re h and Q = im h, W O1 = (P + Q, Q - P) forward and
                // (P - Q, P + Q) inverse. O3 takes the factor -h, whose products are those of h
                // negated: the negation is folded into the sums that use them.
                const V o1 = turnAdd<inverse>(b1, b3), o3 = turnSub<inverse>(b1, b3);
                const __m128 p1 = _mm_mul_ps(o1.re, h), q1 = _mm_mul_ps(o1.im, h);
                const V w1 = inverse ? V{_mm_sub_ps(p1, q1), _mm_add_ps(p1, q1)}
                                     : V{_mm_add_ps(p1, q1), _mm_sub_ps(q1, p1)};
                out(at, span, 1, add(e1, w1));
                out(at, span, 5, sub(e1, w1));
                const __m128 p3 = _mm_mul_ps(o3.re, h), q3 = _mm_mul_ps(o3.im, h);
                if constexpr (inverse) {
                    // W^-3 O3 = (-(P + Q), P - Q)
                    const __m128 s3 = _mm_add_ps(p3, q3), d3 = _mm_sub_ps(p3, q3);
                    out(at, span, 3, V{_mm_sub_ps(e3.re, s3), _mm_add_ps(e3.im, d3)});
                    out(at, span, 7, V{_mm_add_ps(e3.re, s3), _mm_sub_ps(e3.im, d3)});
                } else {
                    // W^3 O3 = (Q - P, -(P + Q))
                    const __m128 s3 = _mm_add_ps(p3, q3), d3 = _mm_sub_ps(q3, p3);
                    out(at, span, 3, V{_mm_add_ps(e3.re, d3), _mm_sub_ps(e3.im, s3)});
                    out(at, span, 7, V{_mm_sub_ps(e3.re, d3), _mm_add_ps(e3.im, s3)});
                }
            }
        }
    }
    return rows + 2 * (R - 1) * span;
}

// Results of a stage that is not the last go back to the blocks they came from.
struct InPlace
{
    float* area;
    void operator()(std::size_t at, std::size_t span, int q, V v) const
    {
        store(area + at + 2 * q * span, v);
    }
};

// The last stage: interleaved points (times scale when it is not 1) or blocks, at the same
// point positions of dst.
template <bool interleaved, bool scaled> struct ToDestination
{
    float* dst;
    __m128 scale;
    void operator()(std::size_t at, std::size_t span, int q, V v) const
    {
        float* p = dst + at + 2 * q * span;
        if constexpr (scaled)
            v = {_mm_mul_ps(v.re, scale), _mm_mul_ps(v.im, scale)};
        if constexpr (interleaved) {
            storeInterleaved(p, v);
        } else {
            _mm_storeu_ps(p, v.re);
            _mm_storeu_ps(p + 4, v.im);
        }
    }
};

template <bool inverse, class Out>
const float* runStage(int radix, float* area, std::size_t n, std::size_t span, const float* rows, Out out)
{
    return radix == 8 ? stage<8, inverse>(area, n, span, rows, out)
                      : stage<4, inverse>(area, n, span, rows, out);
}

// The stages of the plan from 2^s points on; the last one writes dst (interleaved, or in blocks).
template <bool inverse>
void stagesFrom(std::int32_t s, float* area, std::size_t n, const float* rows, float* dst, bool interleaved,
                float scale)
{
    const FftLayout& layout = fftLayout(SIMD_LEVEL);
    const auto e = static_cast<std::int32_t>(std::countr_zero(n));
    while (s < e) {
        const std::int32_t radix = fftPassRadix(layout, e, s);
        const std::size_t span = std::size_t{1} << s;
        s += radix == 8 ? 3 : 2;
        if (s < e) {
            rows = runStage<inverse>(radix, area, n, span, rows, InPlace{area});
        } else if (!interleaved) {
            runStage<inverse>(radix, area, n, span, rows, ToDestination<false, false>{dst, {}});
        } else if (scale != 1.0f) {
            runStage<inverse>(radix, area, n, span, rows, ToDestination<true, true>{dst, _mm_set1_ps(scale)});
        } else {
            runStage<inverse>(radix, area, n, span, rows, ToDestination<true, false>{dst, {}});
        }
    }
}

// Radix-4 butterflies of two neighbouring points each: legs t_j hold (re, im, re, im) of the
// points i and i + 1 at offset j n/4. Returns the butterfly of point i as block b0 and that of
// point i + 1 as block b1.
template <bool inverse> inline void firstBlocks(const float* x, std::size_t quarter, V& b0, V& b1)
{
    // -i v forward, +i v inverse: exchange the parts of each point, then negate one of them.
    const __m128 signs = inverse ? _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN))
                                 : _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    const __m128 t0 = _mm_loadu_ps(x), t1 = _mm_loadu_ps(x + quarter);
    const __m128 t2 = _mm_loadu_ps(x + 2 * quarter), t3 = _mm_loadu_ps(x + 3 * quarter);
    const __m128 p = _mm_add_ps(t0, t2), q = _mm_sub_ps(t0, t2);
    const __m128 u = _mm_add_ps(t1, t3), v = _mm_sub_ps(t1, t3);
    const __m128 r = _mm_xor_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)), signs);
    __m128 y0 = _mm_add_ps(p, u), y1 = _mm_add_ps(q, r), y2 = _mm_sub_ps(p, u), y3 = _mm_sub_ps(q, r);
    _MM_TRANSPOSE4_PS(y0, y1, y2, y3); // real and imaginary parts of point i, then of point i + 1
    b0 = {y0, y1};
    b1 = {y2, y3};
}

// Where the first pass puts four consecutive blocks (one run of 16 points). When the plan's first
// stage is the radix-4 stage of 16 points, it runs on them at once (its six row vectors held for
// the whole pass); otherwise they are stored.
template <bool inverse, bool withStage16> class FirstRuns
{
public:
    explicit FirstRuns(const float* rows)
    {
        if constexpr (withStage16) {
            for (int j = 0; j < 3; ++j)
                w_[j] = {_mm_load_ps(rows + 8 * j), _mm_load_ps(rows + 8 * j + 4)};
        }
    }

    void operator()(float* out, V g0, V g1, V g2, V g3) const
    {
        if constexpr (withStage16) {
            // Blocks 0, 1, 2, 3 of the run hold subsequences 0, 2, 1, 3.
            const V t2 = mul<inverse>(g1, w_[1].re, w_[1].im), t1 = mul<inverse>(g2, w_[0].re, w_[0].im);
            const V t3 = mul<inverse>(g3, w_[2].re, w_[2].im);
            const Radix4<inverse> y(g0, t1, t2, t3);
            g0 = y.y0, g1 = y.y1, g2 = y.y2, g3 = y.y3;
        }
        store(out, g0);
        store(out + 8, g1);
        store(out + 16, g2);
        store(out + 24, g3);
    }

private:
    V w_[3];
};

// First pass of the medium transform: the butterfly of x_i, x_(i+n/4), x_(i+n/2), x_(i+3n/4)
// becomes block rev(i) of the area (rev over the e - 2 low bits). Two visiting orders give the
// same area: pairs of neighbouring points from any source, or four neighbours at once (32 bytes
// from each eighth of the source) from a 16-byte aligned one of 1024 points or more. Each step
// takes two table entries, so that it completes runs of four blocks.
template <bool inverse, bool withStage16>
void firstPassPermuted(const float* src, float* area, std::size_t n, const std::int32_t* permutation,
                       const float* rows)
{
    const FirstRuns<inverse, withStage16> runs(rows);
    const std::size_t quarter = n / 2; // floats
    const std::size_t eighth = n / 4;
    V a0, a1, b0, b1, c0, c1, d0, d1;
    if (!aligned16(src) || n < 1024) {
        // Step k (even): bases T[4k] and T[4k + 4]; the points base + l + h n/8 (l, h = 0, 1) go
        // to blocks 2k + h (+ 2 for the second base) of each half.
        for (std::size_t k = 0;; k += 2) {
            const std::size_t base0 = k == 0 ? 0 : static_cast<std::size_t>(permutation[4 * k]);
            if (k > 0 && base0 == 0)
                break;
            const std::size_t base1 = static_cast<std::size_t>(permutation[4 * k + 4]);
            firstBlocks<inverse>(src + 2 * base0, quarter, a0, a1);
            firstBlocks<inverse>(src + 2 * base0 + eighth, quarter, b0, b1);
            firstBlocks<inverse>(src + 2 * base1, quarter, c0, c1);
            firstBlocks<inverse>(src + 2 * base1 + eighth, quarter, d0, d1);
            runs(area + 16 * k, a0, b0, c0, d0);
            runs(area + 16 * k + n, a1, b1, c1, d1);
        }
        return;
    }
    // Step k (even): bases 2 T[8k] and 2 T[8k + 8]; the points base + l + h n/8 (l = 0..3,
    // h = 0, 1) go to blocks 2k + h (+ 2 for the second base) of quarters 0, 2, 1, 3 by l.
    for (std::size_t k = 0;; k += 2) {
        const std::size_t base0 = k == 0 ? 0 : 2 * static_cast<std::size_t>(permutation[8 * k]);
        if (k > 0 && base0 == 0)
            break;
        const std::size_t base1 = 2 * static_cast<std::size_t>(permutation[8 * k + 8]);
        for (std::size_t l = 0; l < 4; l += 2) {
            firstBlocks<inverse>(src + 2 * base0 + 2 * l, quarter, a0, a1);
            firstBlocks<inverse>(src + 2 * base0 + 2 * l + eighth, quarter, b0, b1);
            firstBlocks<inverse>(src + 2 * base1 + 2 * l, quarter, c0, c1);
            firstBlocks<inverse>(src + 2 * base1 + 2 * l + eighth, quarter, d0, d1);
            float* out = area + 16 * k + l * n / 4; // quarter 0 (l = 0) or 1 (l = 2)
            runs(out, a0, b0, c0, d0);
            runs(out + n, a1, b1, c1, d1); // quarter 2 or 3
        }
    }
}

// Blocks (4 real parts, 4 imaginary parts) of the first-stage butterflies of points 4g .. 4g + 3
// of the bit-reversed input, which are (t_0, t_2, t_1, t_3).
template <bool inverse> inline V inOrderBlock(const float* x)
{
    // Lane signs of the sums that give the real parts (a + c, b + d.im, a - c, b - d.im) and the
    // imaginary parts (a + c, b - d.re, a - c, b + d.re) forward; the inverse swaps the signs of
    // the d terms.
    const __m128 reSigns = inverse ? _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, INT32_MIN, 0))
                                   : _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, INT32_MIN, 0, 0));
    const __m128 imSigns = inverse ? _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, INT32_MIN, 0, 0))
                                   : _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, INT32_MIN, 0));
    const __m128 lo = _mm_loadu_ps(x), hi = _mm_loadu_ps(x + 4);         // p0 p1, p2 p3
    const __m128 even = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 0, 1, 0)); // p0 p2
    const __m128 odd = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 2, 3, 2));  // p1 p3
    const __m128 s = _mm_add_ps(even, odd);                              // a = p0 + p1, c = p2 + p3
    const __m128 d = _mm_sub_ps(even, odd);                              // b = p0 - p1, d = p2 - p3
    const __m128 ab = _mm_unpacklo_ps(s, d);                             // ar br ai bi
    const __m128 cd = _mm_unpackhi_ps(s, d);                             // cr dr ci di
    return {_mm_add_ps(_mm_movelh_ps(ab, ab),
                       _mm_xor_ps(_mm_shuffle_ps(cd, cd, _MM_SHUFFLE(3, 0, 3, 0)), reSigns)),
            _mm_add_ps(_mm_movehl_ps(ab, ab),
                       _mm_xor_ps(_mm_shuffle_ps(cd, cd, _MM_SHUFFLE(1, 2, 1, 2)), imSigns))};
}

// First stage of the pass routines: points 4g .. 4g + 3 become block g, a run of four blocks per
// step, prefetching 256 bytes ahead. In place when area is data: a step reads its 128 bytes before
// it writes them.
template <bool inverse, bool withStage16>
void firstPassInOrder(const float* data, float* area, std::size_t n, const float* rows)
{
    const FirstRuns<inverse, withStage16> runs(rows);
    for (std::size_t i = 0; i < 2 * n; i += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(data + i) + 256, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(data + i) + 320, _MM_HINT_T0);
        const V g0 = inOrderBlock<inverse>(data + i), g1 = inOrderBlock<inverse>(data + i + 8);
        const V g2 = inOrderBlock<inverse>(data + i + 16), g3 = inOrderBlock<inverse>(data + i + 24);
        runs(area + i, g0, g1, g2, g3);
    }
}

// Whether the plan's first stage is the radix-4 stage of 16 points (e - 2 bits left not a multiple
// of 3); the first pass then runs it too.
bool startsWithStage16(std::size_t n)
{
    return fftPassRadix(fftLayout(SIMD_LEVEL), static_cast<std::int32_t>(std::countr_zero(n)), 2) == 4;
}

template <bool inverse>
void medium(const float* src, float* dst, std::size_t n, const float* twiddles,
            const std::int32_t* permutation, float* work, float scale)
{
    float* area = src != dst && aligned16(dst) ? dst : work;
    if (startsWithStage16(n)) {
        firstPassPermuted<inverse, true>(src, area, n, permutation, twiddles);
        stagesFrom<inverse>(4, area, n, twiddles + 24, dst, true, scale);
    } else {
        firstPassPermuted<inverse, false>(src, area, n, permutation, twiddles);
        stagesFrom<inverse>(2, area, n, twiddles, dst, true, scale);
    }
}

template <bool inverse>
void passes(float* data, std::size_t n, const float* twiddles, float* work, std::int32_t interleavedOutput,
            float scale)
{
    float* area = aligned16(data) ? data : work;
    const bool interleaved = interleavedOutput == 1;
    if (startsWithStage16(n)) {
        firstPassInOrder<inverse, true>(data, area, n, twiddles);
        stagesFrom<inverse>(4, area, n, twiddles + 24, data, interleaved, scale);
    } else {
        firstPassInOrder<inverse, false>(data, area, n, twiddles);
        stagesFrom<inverse>(2, area, n, twiddles, data, interleaved, scale);
    }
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
                             std::int32_t interleavedOutput, float scale)
{
    passes<false>(data, n, twiddles, work, interleavedOutput, scale);
}

void fftComplexInversePasses(float* data, std::size_t n, const float* twiddles, float* work,
                             std::int32_t interleavedOutput, float scale)
{
    passes<true>(data, n, twiddles, work, interleavedOutput, scale);
}

} // namespace simd::SIMD_LEVEL_NS
