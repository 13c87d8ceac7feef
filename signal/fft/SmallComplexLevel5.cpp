// The complex kernels of 16, 32 and 64 points of level 5 (AVX): four complex values per 256-bit
// vector, interleaved (real, imaginary) as in memory.
//
// A transform of M = 4R or 8R points runs as column transforms over the lanes of whole vectors
// (source vector i holds points 4i..4i+3, so lane j of every other vector, or of every fourth,
// is one column), twiddle products, 4 x 4 transpositions of complex values, and row transforms
// over the lanes again, whose output vectors hold consecutive points: natural order without a
// permutation. Column 0's factors are 1 and its lanes are kept as they are, not multiplied.
//
// The 16- and 32-point kernels run the operations of the level-0 kernels in the same order with
// the same constants, so they give the level-0 bits: radix 4 then radix 4 for 16 points; radix 4,
// then an 8-point row transform of radix 4 and 2 with its own twiddle products for 32 points. The
// 64-point kernels run radix 8 then radix 8. Scaled: the 16-point kernels multiply each output,
// the 32- and 64-point ones each input as it is loaded.
//
// All loads come before the first store, so src may equal dst. Both pointers 32-byte aligned:
// whole-vector loads and stores; otherwise each vector moves as two 128-bit halves, with the
// same arithmetic and so the same bits.
#include "signal/fft/SmallKernels.h"
#include "signal/fft/SmallTwiddles.h"
#include "signal/vecmath/Vec.h"

#include <cstdint>
#include <immintrin.h>

#if SIMD_LEVEL != 5
#error "AVX kernels: level 5 only"
#endif

namespace simd::SIMD_LEVEL_NS {

namespace {

using V = F8;

constexpr V broadcast(float x)
{
    return V{x, x, x, x, x, x, x, x};
}

// Factors e^(-+i theta) of the four complex lanes of a vector, as the two vectors the product
// reads: (cos, cos) and (sin, -sin) per lane.
struct Twiddle
{
    V cos, sin;
};

// The factors of angles 2 pi e_j / m, m dividing 64, in lanes j = 0..3.
template <int m> constexpr Twiddle twiddleOf(int e0, int e1, int e2, int e3)
{
    constexpr int step = 64 / m;
    const float c0 = cos64(e0 * step), c1 = cos64(e1 * step), c2 = cos64(e2 * step), c3 = cos64(e3 * step);
    const float s0 = sin64(e0 * step), s1 = sin64(e1 * step), s2 = sin64(e2 * step), s3 = sin64(e3 * step);
    return {V{c0, c0, c1, c1, c2, c2, c3, c3}, V{s0, -s0, s1, -s1, s2, -s2, s3, -s3}};
}

// Factors W_m^(j k) of row k (1 <= k < rows) for the columns firstColumn..firstColumn + 3.
template <int m, int rows> constexpr auto rowTwiddles(int firstColumn)
{
    struct Rows
    {
        Twiddle row[rows - 1];
    } t{};
    for (int k = 1; k < rows; ++k) {
        const int j = firstColumn;
        t.row[k - 1] = twiddleOf<m>(j * k, (j + 1) * k, (j + 2) * k, (j + 3) * k);
    }
    return t;
}

constexpr auto kTwiddles16 = rowTwiddles<16, 4>(0);
constexpr auto kTwiddles32Low = rowTwiddles<32, 4>(0);
constexpr auto kTwiddles32High = rowTwiddles<32, 4>(4);
constexpr Twiddle kTwiddles8[3] = {twiddleOf<8>(1, 1, 1, 1), twiddleOf<8>(2, 2, 2, 2),
                                   twiddleOf<8>(3, 3, 3, 3)};
constexpr auto kTwiddles64Low = rowTwiddles<64, 8>(0);
constexpr auto kTwiddles64High = rowTwiddles<64, 8>(4);
constexpr V kHalfRoot2 = broadcast(0.70710677f);
constexpr V kNegateImaginary = {0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f};
constexpr V kNegateReal = {-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f};

SIMD_INLINE V swapParts(V x)
{
    return __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6);
}

SIMD_INLINE V flipSigns(V x, V signs)
{
    return V(_mm256_xor_ps(__m256(x), __m256(signs)));
}

// x times sign i: exact, the parts exchanged and one negated.
template <int sign> SIMD_INLINE V timesI(V x)
{
    return flipSigns(swapParts(x), sign > 0 ? kNegateReal : kNegateImaginary);
}

// x times the conjugate (forward, sign -1) or the factor itself (inverse) of cos + i sin:
// two rounded products, then one rounded sum, per part.
template <int sign> SIMD_INLINE V rotate(V x, const Twiddle& t)
{
    if constexpr (sign < 0) {
        return x * t.cos + swapParts(x) * t.sin;
    } else {
        return x * t.cos - swapParts(x) * t.sin;
    }
}

// The same with lane 0 (column 0, factor 1) left as it is.
template <int sign> SIMD_INLINE V rotateBesideColumn0(V x, const Twiddle& t)
{
    return V(_mm256_blend_ps(__m256(rotate<sign>(x, t)), __m256(x), 0x03));
}

// Radix 4 lane by lane: y_k = sum of t_n e^(sign 2 pi i n k / 4).
template <int sign> SIMD_INLINE void radix4(V t0, V t1, V t2, V t3, V* y)
{
    const V p = t0 + t2, q = t0 - t2, r = t1 + t3, d = timesI<sign>(t1 - t3);
    y[0] = p + r;
    y[1] = q + d;
    y[2] = p - r;
    y[3] = q - d;
}

// Radix 8 lane by lane: y_k = sum of t_n e^(sign 2 pi i n k / 8). The factor sqrt(1/2)
// multiplies differences of inputs, never sums of products.
template <int sign> SIMD_INLINE void radix8(V t0, V t1, V t2, V t3, V t4, V t5, V t6, V t7, V* y)
{
    if constexpr (sign < 0) {
        const V a = t0 + t4, b = t2 + t6, g = t3 + t7, h = t1 + t5;
        const V e = t0 - t4, f = t6 - t2, p = t1 - t5, q = t7 - t3;
        const V qs = q * kHalfRoot2, ps = p * kHalfRoot2;
        const V u = qs + ps, v = qs - ps;
        const V sum = a + b, difference = a - b, gh = g + h, rotatedGh = timesI<1>(g - h);
        y[0] = sum + gh;
        y[4] = sum - gh;
        y[2] = difference + rotatedGh;
        y[6] = difference - rotatedGh;
        const V ePlusU = e + u, eMinusU = e - u, fv = timesI<1>(f + v), vf = timesI<1>(v - f);
        y[1] = ePlusU + fv;
        y[7] = ePlusU - fv;
        y[3] = eMinusU + vf;
        y[5] = eMinusU - vf;
    } else {
        const V s0 = t0 + t4, s1 = t1 + t5, s2 = t2 + t6, s3 = t3 + t7;
        const V e0 = t0 - t4, e1 = t1 - t5, e2 = t2 - t6, e3 = t3 - t7;
        const V u = e1 * kHalfRoot2, v = e3 * kHalfRoot2;
        const V even = s0 + s2, evenDifference = s0 - s2, odd = s1 + s3, rotatedOdd = timesI<1>(s1 - s3);
        y[0] = even + odd;
        y[4] = even - odd;
        y[2] = evenDifference + rotatedOdd;
        y[6] = evenDifference - rotatedOdd;
        const V uv = u - v, a = e0 + uv, b = e0 - uv;
        const V f = timesI<1>(e2 + (u + v)), g = timesI<1>(e2 - (u + v));
        y[1] = a + f;
        y[7] = a - f;
        y[5] = b + g;
        y[3] = b - g;
    }
}

// Four vectors of four complex values each, transposed: lane k of vector j becomes lane j of
// vector k.
SIMD_INLINE void transpose(V* v)
{
    const __m256d a = _mm256_castps_pd(__m256(v[0])), b = _mm256_castps_pd(__m256(v[1]));
    const __m256d c = _mm256_castps_pd(__m256(v[2])), d = _mm256_castps_pd(__m256(v[3]));
    const __m256d ab02 = _mm256_unpacklo_pd(a, b), ab13 = _mm256_unpackhi_pd(a, b);
    const __m256d cd02 = _mm256_unpacklo_pd(c, d), cd13 = _mm256_unpackhi_pd(c, d);
    v[0] = V(_mm256_castpd_ps(_mm256_permute2f128_pd(ab02, cd02, 0x20)));
    v[1] = V(_mm256_castpd_ps(_mm256_permute2f128_pd(ab13, cd13, 0x20)));
    v[2] = V(_mm256_castpd_ps(_mm256_permute2f128_pd(ab02, cd02, 0x31)));
    v[3] = V(_mm256_castpd_ps(_mm256_permute2f128_pd(ab13, cd13, 0x31)));
}

struct WholeVectors
{
    static SIMD_INLINE V load(const float* p) { return V(_mm256_load_ps(p)); }
    static SIMD_INLINE void store(float* p, V v) { _mm256_store_ps(p, __m256(v)); }
};

struct HalfVectors
{
    static SIMD_INLINE V load(const float* p)
    {
        return V(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 4), 1));
    }
    static SIMD_INLINE void store(float* p, V v)
    {
        _mm_storeu_ps(p, _mm256_castps256_ps128(__m256(v)));
        _mm_storeu_ps(p + 4, _mm256_extractf128_ps(__m256(v), 1));
    }
};

// Vector i of the source (points 4i..4i+3), multiplied by the scale when scaled. Each vector is
// loaded where the arithmetic takes it: copied into an array first, the loads could be merged
// into a block copy through the stack.
template <class Memory, bool scaled> struct Source
{
    const float* p;
    float scale;
    SIMD_INLINE V operator[](int i) const
    {
        V v = Memory::load(p + 8 * i);
        if constexpr (scaled)
            v *= scale;
        return v;
    }
};

template <int sign, bool scaled, class Memory>
SIMD_INLINE void transform16(const float* src, float* dst, float scale)
{
    const Source<Memory, false> in{src, scale};
    V y[4], v[4];
    radix4<sign>(in[0], in[1], in[2], in[3], y);
    for (int k = 1; k < 4; ++k)
        y[k] = rotateBesideColumn0<sign>(y[k], kTwiddles16.row[k - 1]);
    transpose(y);
    radix4<sign>(y[0], y[1], y[2], y[3], v);
    for (int k = 0; k < 4; ++k) {
        if constexpr (scaled)
            v[k] *= scale;
        Memory::store(dst + 8 * k, v[k]);
    }
}

template <int sign, bool scaled, class Memory>
SIMD_INLINE void transform32(const float* src, float* dst, float scale)
{
    const Source<Memory, scaled> in{src, scale};
    V low[4], high[4];
    radix4<sign>(in[0], in[2], in[4], in[6], low);
    radix4<sign>(in[1], in[3], in[5], in[7], high);
    for (int k = 1; k < 4; ++k) {
        low[k] = rotateBesideColumn0<sign>(low[k], kTwiddles32Low.row[k - 1]);
        high[k] = rotate<sign>(high[k], kTwiddles32High.row[k - 1]);
    }
    transpose(low);
    transpose(high);
    // Rows of 8 points over the lanes: radix 4 on the even and the odd points, the odd ones
    // turned by W_8^k, then radix 2.
    V even[4], odd[4];
    radix4<sign>(low[0], low[2], high[0], high[2], even);
    radix4<sign>(low[1], low[3], high[1], high[3], odd);
    for (int k = 1; k < 4; ++k)
        odd[k] = rotate<sign>(odd[k], kTwiddles8[k - 1]);
    for (int k = 0; k < 4; ++k) {
        Memory::store(dst + 8 * k, even[k] + odd[k]);
        Memory::store(dst + 8 * (k + 4), even[k] - odd[k]);
    }
}

template <int sign, bool scaled, class Memory>
SIMD_INLINE void transform64(const float* src, float* dst, float scale)
{
    const Source<Memory, scaled> in{src, scale};
    V low[8], high[8];
    radix8<sign>(in[0], in[2], in[4], in[6], in[8], in[10], in[12], in[14], low);
    radix8<sign>(in[1], in[3], in[5], in[7], in[9], in[11], in[13], in[15], high);
    for (int k = 1; k < 8; ++k) {
        low[k] = rotateBesideColumn0<sign>(low[k], kTwiddles64Low.row[k - 1]);
        high[k] = rotate<sign>(high[k], kTwiddles64High.row[k - 1]);
    }
    // Rows 0..3 and 4..7 of the 8 x 8 results, each as eight vectors of four rows.
    V rows[2][8];
    for (int half = 0; half < 2; ++half) {
        for (int j = 0; j < 4; ++j) {
            rows[half][j] = low[4 * half + j];
            rows[half][4 + j] = high[4 * half + j];
        }
        transpose(rows[half]);
        transpose(rows[half] + 4);
    }
    for (int half = 0; half < 2; ++half) {
        const V* t = rows[half];
        V z[8];
        radix8<sign>(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], z);
        for (int k = 0; k < 8; ++k)
            Memory::store(dst + 16 * k + 8 * half, z[k]);
    }
}

template <int points, int sign, bool scaled, class Memory>
SIMD_INLINE void transform(const float* src, float* dst, float scale)
{
    if constexpr (points == 16) {
        transform16<sign, scaled, Memory>(src, dst, scale);
    } else if constexpr (points == 32) {
        transform32<sign, scaled, Memory>(src, dst, scale);
    } else {
        transform64<sign, scaled, Memory>(src, dst, scale);
    }
}

template <int points, int sign, bool scaled> void run(const float* src, float* dst, float scale)
{
    if (((reinterpret_cast<std::uintptr_t>(src) | reinterpret_cast<std::uintptr_t>(dst)) & 31) == 0) {
        transform<points, sign, scaled, WholeVectors>(src, dst, scale);
    } else {
        transform<points, sign, scaled, HalfVectors>(src, dst, scale);
    }
}

} // namespace

void fftSmallComplexForward16(const float* src, float* dst)
{
    run<16, -1, false>(src, dst, 1.0f);
}
void fftSmallComplexForwardScaled16(const float* src, float* dst, float scale)
{
    run<16, -1, true>(src, dst, scale);
}
void fftSmallComplexForward32(const float* src, float* dst)
{
    run<32, -1, false>(src, dst, 1.0f);
}
void fftSmallComplexForwardScaled32(const float* src, float* dst, float scale)
{
    run<32, -1, true>(src, dst, scale);
}
void fftSmallComplexForward64(const float* src, float* dst)
{
    run<64, -1, false>(src, dst, 1.0f);
}
void fftSmallComplexForwardScaled64(const float* src, float* dst, float scale)
{
    run<64, -1, true>(src, dst, scale);
}

void fftSmallComplexInverse16(const float* src, float* dst)
{
    run<16, 1, false>(src, dst, 1.0f);
}
void fftSmallComplexInverseScaled16(const float* src, float* dst, float scale)
{
    run<16, 1, true>(src, dst, scale);
}
void fftSmallComplexInverse32(const float* src, float* dst)
{
    run<32, 1, false>(src, dst, 1.0f);
}
void fftSmallComplexInverseScaled32(const float* src, float* dst, float scale)
{
    run<32, 1, true>(src, dst, scale);
}
void fftSmallComplexInverse64(const float* src, float* dst)
{
    run<64, 1, false>(src, dst, 1.0f);
}
void fftSmallComplexInverseScaled64(const float* src, float* dst, float scale)
{
    run<64, 1, true>(src, dst, scale);
}

} // namespace simd::SIMD_LEVEL_NS
