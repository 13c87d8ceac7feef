// Small-order kernels of one processor level (compiled once per level).
//
// The networks are written once as templates over the size and unrolled by the compiler (the
// real ones in full, so that their twiddle factors are constants): each kernel reads its input
// into locals or the network's first stage, which writes only locals, and stores last, so
// in-place calls are safe.
#include "signal/fft/SmallKernels.h"

#include "signal/fft/SmallTwiddles.h"

#include <cstring>

namespace simd::SIMD_LEVEL_NS {

namespace {

#define SIMD_FFT_UNROLLED _Pragma("GCC unroll 32")

struct Cpx
{
    float re, im;
};

// x times e^(sign 2 pi i j / n), n a power of two up to 32; exact for j = 0.
template <int n, int sign> inline Cpx rotate(Cpx x, int j)
{
    if (j % n == 0)
        return x;
    const int k = j * (32 / n);
    const float c = cos32(k);
    const float s = sign * sin32(k);
    return {x.re * c - x.im * s, x.re * s + x.im * c};
}

inline Cpx add(Cpx a, Cpx b)
{
    return {a.re + b.re, a.im + b.im};
}
inline Cpx sub(Cpx a, Cpx b)
{
    return {a.re - b.re, a.im - b.im};
}
inline Cpx mul(Cpx a, float s)
{
    return {a.re * s, a.im * s};
}
// x times sign i.
template <int sign> inline Cpx timesI(Cpx x)
{
    return sign > 0 ? Cpx{-x.im, x.re} : Cpx{x.im, -x.re};
}

// 4-point transform with exponent sign; scaleLast multiplies the operands of the last additions.
template <int sign, bool scaleLast> inline void dft4(Cpx z0, Cpx z1, Cpx z2, Cpx z3, Cpx* out, float scale)
{
    Cpx a = add(z0, z2), b = sub(z0, z2), c = add(z1, z3), d = timesI<sign>(sub(z1, z3));
    if constexpr (scaleLast) {
        a = mul(a, scale);
        b = mul(b, scale);
        c = mul(c, scale);
        d = mul(d, scale);
    }
    out[0] = add(a, c);
    out[1] = add(b, d);
    out[2] = sub(a, c);
    out[3] = sub(b, d);
}

// Complex transform of m points (2..32) from z into out, natural order both sides: a radix-4
// pass with twiddles, then m/4-point transforms; output j of sub-transform k is point k + 4j.
template <int m, int sign, bool scaleLast = false>
void complexNetwork(const Cpx* z, Cpx* out, float scale = 1.0f)
{
    if constexpr (m == 2) {
        out[0] = add(z[0], z[1]);
        out[1] = sub(z[0], z[1]);
    } else if constexpr (m == 4) {
        dft4<sign, scaleLast>(z[0], z[1], z[2], z[3], out, scale);
    } else {
        constexpr int q = m / 4;
        Cpx columns[4][q];
        for (int n = 0; n < q; ++n) {
            Cpx y[4];
            dft4<sign, false>(z[n], z[n + q], z[n + 2 * q], z[n + 3 * q], y, 1.0f);
            for (int k = 0; k < 4; ++k)
                columns[k][n] = rotate<m, sign>(y[k], n * k);
        }
        for (int k = 0; k < 4; ++k) {
            Cpx part[q];
            complexNetwork<q, sign, scaleLast>(columns[k], part, scale);
            for (int j = 0; j < q; ++j)
                out[k + 4 * j] = part[j];
        }
    }
}

template <int m> inline void loadComplex(const float* src, Cpx* z)
{
    for (int i = 0; i < m; ++i)
        z[i] = {src[2 * i], src[2 * i + 1]};
}

template <int m> inline void storeComplex(const Cpx* z, float* dst)
{
    for (int i = 0; i < m; ++i) {
        dst[2 * i] = z[i].re;
        dst[2 * i + 1] = z[i].im;
    }
}

template <int m> inline void storeComplexScaled(const Cpx* z, float* dst, float scale)
{
    for (int i = 0; i < m; ++i) {
        dst[2 * i] = z[i].re * scale;
        dst[2 * i + 1] = z[i].im * scale;
    }
}

// The 16-point kernels scale inside the network (last layer); 4, 8 and 32 points at the store.
template <int m, int sign, bool scaled> void complexKernel(const float* src, float* dst, float scale)
{
    Cpx z[m], out[m];
    loadComplex<m>(src, z);
    if constexpr (scaled && m == 16) {
        complexNetwork<m, sign, true>(z, out, scale);
        storeComplex<m>(out, dst);
    } else {
        complexNetwork<m, sign>(z, out);
        if constexpr (scaled) {
            storeComplexScaled<m>(out, dst, scale);
        } else {
            storeComplex<m>(out, dst);
        }
    }
}

// The networks read their input where the caller has it and write a local array, which this
// stores (a block copy through the stack instead would cost more than the arithmetic).
template <int n> inline void storeReal(const float* out, float* dst)
{
    SIMD_FFT_UNROLLED
    for (int i = 0; i < n; ++i)
        dst[i] = out[i];
}

// Real forward of n points (4..32) from x into the paired packed layout. Decimation in
// frequency: s = x[i] + x[i + n/2] gives the even bins as an n/2-point real transform, d =
// x[i] - x[i + n/2] the odd bins; the first stage is multiplied by scale when scaled.
template <int n, bool scaled> void realForwardNetwork(const float* x, float* out, float scale)
{
    if constexpr (n == 4) {
        float a = x[0] + x[2], b = x[0] - x[2], c = x[3] + x[1], d = x[3] - x[1];
        if constexpr (scaled) {
            a *= scale;
            b *= scale;
            c *= scale;
            d *= scale;
        }
        out[0] = a + c;
        out[1] = a - c;
        out[2] = b;
        out[3] = d;
    } else {
        constexpr int h = n / 2;
        float s[h], d[h];
        SIMD_FFT_UNROLLED
        for (int i = 0; i < h; ++i) {
            s[i] = x[i] + x[i + h];
            d[i] = x[i] - x[i + h];
            if constexpr (scaled) {
                s[i] *= scale;
                d[i] *= scale;
            }
        }
        float even[h];
        realForwardNetwork<h, false>(s, even, 1.0f);
        out[0] = even[0];
        out[1] = even[1];
        SIMD_FFT_UNROLLED
        for (int k = 1; k < h / 2; ++k) {
            out[4 * k] = even[2 * k];
            out[4 * k + 1] = even[2 * k + 1];
        }
        // Odd bin 2j + 1: the sum of d[i] e^(-2 pi i i (2j + 1) / n).
        SIMD_FFT_UNROLLED
        for (int j = 0; j < h / 2; ++j) {
            const int bin = 2 * j + 1;
            float re = d[0];
            float im = 0.0f;
            SIMD_FFT_UNROLLED
            for (int i = 1; i < h; ++i) {
                const int k = (i * bin % n) * (32 / n);
                re += d[i] * cos32(k);
                im -= d[i] * sin32(k);
            }
            out[2 * bin] = re;
            out[2 * bin + 1] = im;
        }
    }
}

// Real inverse of n points (4..32) from the paired packed layout. The even samples are the
// n/2-point real inverse of S[k] = X[k] + conj X[n/2 - k], the odd samples that of
// D[k] = (X[k] - conj X[n/2 - k]) e^(2 pi i k / n); the first stage is scaled when scaled.
template <int n, bool scaled> void realInverseNetwork(const float* X, float* x, float scale)
{
    if constexpr (n == 4) {
        float a = X[0] + X[1], b = X[0] - X[1], c = X[2] + X[2], d = X[3] + X[3];
        if constexpr (scaled) {
            a *= scale;
            b *= scale;
            c *= scale;
            d *= scale;
        }
        x[0] = a + c;
        x[1] = b - d;
        x[2] = a - c;
        x[3] = b + d;
    } else {
        constexpr int h = n / 2;
        constexpr int quarter = n / 4;
        float sum[h], diff[h]; // packed inputs of the two half transforms
        float s0 = X[0] + X[1], d0 = X[0] - X[1];
        float midRe = X[2 * quarter] + X[2 * quarter], midIm = X[2 * quarter + 1] + X[2 * quarter + 1];
        if constexpr (scaled) {
            s0 *= scale;
            d0 *= scale;
            midRe *= scale;
            midIm *= scale;
        }
        sum[0] = s0;
        sum[1] = midRe;
        diff[0] = d0;
        diff[1] = -midIm;
        SIMD_FFT_UNROLLED
        for (int k = 1; k < quarter; ++k) {
            const float ar = X[2 * k], ai = X[2 * k + 1];
            const float br = X[2 * (h - k)], bi = X[2 * (h - k) + 1];
            Cpx s{ar + br, ai - bi};
            Cpx d{ar - br, ai + bi};
            if constexpr (scaled) {
                s = mul(s, scale);
                d = mul(d, scale);
            }
            d = rotate<n, 1>(d, k);
            sum[2 * k] = s.re;
            sum[2 * k + 1] = s.im;
            diff[2 * k] = d.re;
            diff[2 * k + 1] = d.im;
        }
        float even[h], odd[h];
        realInverseNetwork<h, false>(sum, even, 1.0f);
        realInverseNetwork<h, false>(diff, odd, 1.0f);
        SIMD_FFT_UNROLLED
        for (int i = 0; i < h; ++i) {
            x[2 * i] = even[i];
            x[2 * i + 1] = odd[i];
        }
    }
}

template <int n, bool scaled> void realForwardKernel(const float* src, float* dst, float scale)
{
    float out[n];
    realForwardNetwork<n, scaled>(src, out, scale);
    storeReal<n>(out, dst);
}

template <int n, bool scaled> void realInverseKernel(const float* src, float* dst, float scale)
{
    float out[n];
    realInverseNetwork<n, scaled>(src, out, scale);
    storeReal<n>(out, dst);
}

#undef SIMD_FFT_UNROLLED

} // namespace

void fftSmallRealCopy1(const float* src, float* dst)
{
    std::memmove(dst, src, sizeof(float));
}

void fftSmallRealScaled1(const float* src, float* dst, float scale)
{
    dst[0] = src[0] * scale;
}

void fftSmallRealButterfly2(const float* src, float* dst)
{
    const float a = src[0], b = src[1];
    dst[0] = a + b;
    dst[1] = a - b;
}

void fftSmallRealButterflyScaled2(const float* src, float* dst, float scale)
{
    const float a = src[0], b = src[1];
    dst[0] = (a + b) * scale;
    dst[1] = (a - b) * scale;
}

void fftSmallRealForward4(const float* src, float* dst)
{
    realForwardKernel<4, false>(src, dst, 1.0f);
}
void fftSmallRealForwardScaled4(const float* src, float* dst, float scale)
{
    realForwardKernel<4, true>(src, dst, scale);
}
void fftSmallRealForward8(const float* src, float* dst)
{
    realForwardKernel<8, false>(src, dst, 1.0f);
}
void fftSmallRealForwardScaled8(const float* src, float* dst, float scale)
{
    realForwardKernel<8, true>(src, dst, scale);
}
void fftSmallRealForward16(const float* src, float* dst)
{
    realForwardKernel<16, false>(src, dst, 1.0f);
}
void fftSmallRealForwardScaled16(const float* src, float* dst, float scale)
{
    realForwardKernel<16, true>(src, dst, scale);
}
void fftSmallRealForward32(const float* src, float* dst)
{
    realForwardKernel<32, false>(src, dst, 1.0f);
}
void fftSmallRealForwardScaled32(const float* src, float* dst, float scale)
{
    realForwardKernel<32, true>(src, dst, scale);
}

void fftSmallRealInverse4(const float* src, float* dst)
{
    realInverseKernel<4, false>(src, dst, 1.0f);
}
void fftSmallRealInverseScaled4(const float* src, float* dst, float scale)
{
    realInverseKernel<4, true>(src, dst, scale);
}
void fftSmallRealInverse8(const float* src, float* dst)
{
    realInverseKernel<8, false>(src, dst, 1.0f);
}
void fftSmallRealInverseScaled8(const float* src, float* dst, float scale)
{
    realInverseKernel<8, true>(src, dst, scale);
}
void fftSmallRealInverse16(const float* src, float* dst)
{
    realInverseKernel<16, false>(src, dst, 1.0f);
}
void fftSmallRealInverseScaled16(const float* src, float* dst, float scale)
{
    realInverseKernel<16, true>(src, dst, scale);
}
void fftSmallRealInverse32(const float* src, float* dst)
{
    realInverseKernel<32, false>(src, dst, 1.0f);
}
void fftSmallRealInverseScaled32(const float* src, float* dst, float scale)
{
    realInverseKernel<32, true>(src, dst, scale);
}

void fftSmallComplexCopy1(const float* src, float* dst)
{
    std::memmove(dst, src, 2 * sizeof(float));
}

void fftSmallComplexScaled1(const float* src, float* dst, float scale)
{
    const float re = src[0], im = src[1];
    dst[0] = re * scale;
    dst[1] = im * scale;
}

void fftSmallComplexButterfly2(const float* src, float* dst)
{
    complexKernel<2, -1, false>(src, dst, 1.0f);
}
void fftSmallComplexButterflyScaled2(const float* src, float* dst, float scale)
{
    complexKernel<2, -1, true>(src, dst, scale);
}

void fftSmallComplexForward4(const float* src, float* dst)
{
    complexKernel<4, -1, false>(src, dst, 1.0f);
}
void fftSmallComplexForwardScaled4(const float* src, float* dst, float scale)
{
    complexKernel<4, -1, true>(src, dst, scale);
}
void fftSmallComplexForward8(const float* src, float* dst)
{
    complexKernel<8, -1, false>(src, dst, 1.0f);
}
void fftSmallComplexForwardScaled8(const float* src, float* dst, float scale)
{
    complexKernel<8, -1, true>(src, dst, scale);
}
#if SIMD_LEVEL != 5 // level 5 has vector kernels of its own for 16 and 32 points
void fftSmallComplexForward16(const float* src, float* dst)
{
    complexKernel<16, -1, false>(src, dst, 1.0f);
}
void fftSmallComplexForwardScaled16(const float* src, float* dst, float scale)
{
    complexKernel<16, -1, true>(src, dst, scale);
}
void fftSmallComplexForward32(const float* src, float* dst)
{
    complexKernel<32, -1, false>(src, dst, 1.0f);
}
void fftSmallComplexForwardScaled32(const float* src, float* dst, float scale)
{
    complexKernel<32, -1, true>(src, dst, scale);
}
#endif

void fftSmallComplexInverse4(const float* src, float* dst)
{
    complexKernel<4, 1, false>(src, dst, 1.0f);
}
void fftSmallComplexInverseScaled4(const float* src, float* dst, float scale)
{
    complexKernel<4, 1, true>(src, dst, scale);
}
void fftSmallComplexInverse8(const float* src, float* dst)
{
    complexKernel<8, 1, false>(src, dst, 1.0f);
}
void fftSmallComplexInverseScaled8(const float* src, float* dst, float scale)
{
    complexKernel<8, 1, true>(src, dst, scale);
}
#if SIMD_LEVEL != 5
void fftSmallComplexInverse16(const float* src, float* dst)
{
    complexKernel<16, 1, false>(src, dst, 1.0f);
}
void fftSmallComplexInverseScaled16(const float* src, float* dst, float scale)
{
    complexKernel<16, 1, true>(src, dst, scale);
}
void fftSmallComplexInverse32(const float* src, float* dst)
{
    complexKernel<32, 1, false>(src, dst, 1.0f);
}
void fftSmallComplexInverseScaled32(const float* src, float* dst, float scale)
{
    complexKernel<32, 1, true>(src, dst, scale);
}
#endif

} // namespace simd::SIMD_LEVEL_NS

#if SIMD_LEVEL == 0
namespace simd {

namespace {

// One direction's block from the kernels of level ns, the unscaled copies from level copies (level
// 3 has its own, the other levels share the level-0 ones). Both directions share the 1- and
// 2-point kernels: a transform of one or two points is its own inverse. Complex 64 points: level 5
// only.
#define SIMD_FFT_SMALL_BLOCK(ns, copies, Dir, complex64, complexScaled64)                                    \
    FftSmallKernelBlock                                                                                      \
    {                                                                                                        \
        .real = {&copies::fftSmallRealCopy1, &ns::fftSmallRealButterfly2, &ns::fftSmallReal##Dir##4,         \
                 &ns::fftSmallReal##Dir##8,  &ns::fftSmallReal##Dir##16,  &ns::fftSmallReal##Dir##32},       \
        .realScaled = {&ns::fftSmallRealScaled1,         &ns::fftSmallRealButterflyScaled2,                  \
                       &ns::fftSmallReal##Dir##Scaled4,  &ns::fftSmallReal##Dir##Scaled8,                    \
                       &ns::fftSmallReal##Dir##Scaled16, &ns::fftSmallReal##Dir##Scaled32},                  \
        .complex = {&copies::fftSmallComplexCopy1,                                                           \
                    &ns::fftSmallComplexButterfly2,                                                          \
                    &ns::fftSmallComplex##Dir##4,                                                            \
                    &ns::fftSmallComplex##Dir##8,                                                            \
                    &ns::fftSmallComplex##Dir##16,                                                           \
                    &ns::fftSmallComplex##Dir##32,                                                           \
                    complex64},                                                                              \
        .complexScaled = {&ns::fftSmallComplexScaled1,                                                       \
                          &ns::fftSmallComplexButterflyScaled2,                                              \
                          &ns::fftSmallComplex##Dir##Scaled4,                                                \
                          &ns::fftSmallComplex##Dir##Scaled8,                                                \
                          &ns::fftSmallComplex##Dir##Scaled16,                                               \
                          &ns::fftSmallComplex##Dir##Scaled32,                                               \
                          complexScaled64},                                                                  \
    }

constexpr FftSmallKernelBlock kForward0 = SIMD_FFT_SMALL_BLOCK(level0, level0, Forward, nullptr, nullptr);
constexpr FftSmallKernelBlock kInverse0 = SIMD_FFT_SMALL_BLOCK(level0, level0, Inverse, nullptr, nullptr);
constexpr FftSmallKernelBlock kForward3 = SIMD_FFT_SMALL_BLOCK(level3, level3, Forward, nullptr, nullptr);
constexpr FftSmallKernelBlock kInverse3 = SIMD_FFT_SMALL_BLOCK(level3, level3, Inverse, nullptr, nullptr);
constexpr FftSmallKernelBlock kForward5 = SIMD_FFT_SMALL_BLOCK(
    level5, level0, Forward, &level5::fftSmallComplexForward64, &level5::fftSmallComplexForwardScaled64);
constexpr FftSmallKernelBlock kInverse5 = SIMD_FFT_SMALL_BLOCK(
    level5, level0, Inverse, &level5::fftSmallComplexInverse64, &level5::fftSmallComplexInverseScaled64);

#undef SIMD_FFT_SMALL_BLOCK

} // namespace

// Levels 1, 2 and 4 run the level-0 kernels; level 3 has its own, with the level-0 bits.
constinit const FftSmallKernelBlock fftSmallForwardKernels[levelCount] = {kForward0, kForward0, kForward0,
                                                                          kForward3, kForward0, kForward5};
constinit const FftSmallKernelBlock fftSmallInverseKernels[levelCount] = {kInverse0, kInverse0, kInverse0,
                                                                          kInverse3, kInverse0, kInverse5};

} // namespace simd
#endif
