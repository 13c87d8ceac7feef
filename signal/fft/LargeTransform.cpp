// Large-order complex transform of one processor level (compiled once per level).
#include "signal/fft/LargeTransform.h"

#include "signal/fft/BitReverse.h"
#include "signal/fft/ComplexMedium.h"
#include "signal/fft/FftLayout.h"
#include "signal/fft/MemoryHelpers.h"
#include "signal/fft/RealProcessing.h"
#include "signal/fft/SplitBlockMath.h"

#include <algorithm>
#include <cstring>

namespace simd::SIMD_LEVEL_NS {

namespace {

using namespace split;

const FftLayout& layout()
{
    return fftLayout(SIMD_LEVEL);
}

// The float nearest sqrt(2)/2, the factor of the column passes.
inline Reg halfRoot2()
{
    return vset1(0.70710677f);
}

// rows runs of columns points, stride points apart in array, into the tile one after the other.
void gatherTile(const float* array, float* tile, std::size_t stride, std::size_t rows, std::size_t columns)
{
    for (std::size_t r = 0; r < rows; ++r)
        std::memcpy(tile + 2 * r * columns, array + 2 * r * stride, 8 * columns);
}

// The reverse of gatherTile; interleave turns each split block of kLanes points into (re, im)
// pairs.
void scatterTile(float* array, const float* tile, std::size_t stride, std::size_t rows, std::size_t columns,
                 bool interleave)
{
    for (std::size_t r = 0; r < rows; ++r) {
        float* out = array + 2 * r * stride;
        const float* in = tile + 2 * r * columns;
        if (!interleave) {
            std::memcpy(out, in, 8 * columns);
            continue;
        }
        for (std::size_t c = 0; c < 2 * columns; c += 2 * kLanes)
            storeInterleaved(out + c, load(in + c));
    }
}

// One column pass of radix R over groups of R legs span points apart (positions kLanes at a time);
// leg k takes stored twiddle rev(k) of its position; every group uses the same twiddles.
template <int R, bool inverse>
void radixColumns(float* tile, std::size_t span, std::size_t groups, const float* cursor)
{
    constexpr const int* rev = R == 4 ? kRev4 : kRev8;
    for (std::size_t g = 0; g < groups; ++g) {
        float* base = tile + 2 * g * R * span;
        const float* w = cursor;
        for (std::size_t q = 0; q < span; q += kLanes, w += 2 * kLanes * (R - 1)) {
            const auto fetch = [&](int k) {
                const V x = load(base + 2 * (q + k * span));
                return k == 0 ? x : twiddle<inverse>(x, w + 2 * kLanes * (rev[k] - 1));
            };
            const auto emit = [&](int k, V v) { store(base + 2 * (q + k * span), v); };
            if constexpr (R == 4) {
                butterfly4<inverse>(fetch, emit);
            } else {
                butterfly8<inverse>(fetch, emit, halfRoot2());
            }
        }
    }
}

// The last radix-4 pass (one group, span h): two radix-2 steps with w2 and w1; the table holds
// them for the first h/2 positions and the second half derives its own by -+i and e^(-+i pi/4).
template <bool inverse> void lastColumns(float* tile, std::size_t span, const float* cursor)
{
    const std::size_t half = span / 2;
    const Reg h = halfRoot2();
    for (std::size_t q = 0; q < span; q += kLanes) {
        // Two twiddles (2 kLanes cosines and negated sines) per kLanes positions.
        const float* w = cursor + 4 * (q < half ? q : q - half);
        V w1 = load(w);
        V w2 = load(w + 2 * kLanes);
        if (q >= half) {
            // The stored values are conjugated by the inverse multiply, so derive them forward.
            w2 = rot<false>(w2);
            w1 = rot45<false>(w1, h);
        }
        V x[4];
        for (int k = 0; k < 4; ++k)
            x[k] = load(tile + 2 * (q + k * span));
        const V t1 = mul<inverse>(x[1], w2.re, w2.im), t3 = mul<inverse>(x[3], w2.re, w2.im);
        const V a = add(x[0], t1), b = sub(x[0], t1), c = add(x[2], t3), e = sub(x[2], t3);
        const V wc = mul<inverse>(c, w1.re, w1.im), we = rot<inverse>(mul<inverse>(e, w1.re, w1.im));
        store(tile + 2 * q, add(a, wc));
        store(tile + 2 * (q + 2 * span), sub(a, wc));
        store(tile + 2 * (q + span), add(b, we));
        store(tile + 2 * (q + 3 * span), sub(b, we));
    }
}

// The column passes of one tile of 2^s rows of W points; returns the cursor after them.
template <bool inverse>
const float* columnPasses(float* tile, std::int32_t s, std::size_t width, const float* cursor)
{
    std::size_t groups = std::size_t{1} << s;
    std::size_t span = width;
    for (std::int32_t done = 0; done < s;) {
        const std::int32_t left = s - done;
        if (left == 2 || left == 4 || left == 6) {
            groups /= 4;
            if (groups == 1) {
                lastColumns<inverse>(tile, span, cursor);
                cursor += 2 * span;
            } else {
                radixColumns<4, inverse>(tile, span, groups, cursor);
                cursor += 2 * 3 * span;
            }
            span *= 4;
            done += 2;
        } else {
            groups /= 8;
            radixColumns<8, inverse>(tile, span, groups, cursor);
            cursor += 2 * 7 * span;
            span *= 8;
            done += 3;
        }
    }
    return cursor;
}

// Rows and columns of the array of 2^m points already in bit-reversed order; the result is
// interleaved at depth 0 and in split blocks deeper.
template <bool inverse>
void splitAndTransform(const FftRealSpec* spec, float* data, std::int32_t m, std::int32_t depth, float* work)
{
    const FftLayout& l = layout();
    const std::int32_t s = l.splitBits[m];
    const std::size_t rows = std::size_t{1} << s;
    const std::size_t d = std::size_t{1} << (m - s);
    const bool scaled = (inverse ? spec->inverseScaled : spec->forwardScaled) == 1;
    for (std::size_t r = 0; r < rows; ++r) {
        float* row = data + 2 * r * d;
        // The split tables of every level end the recursion at depth 1; the spec holds three tables.
        if (m - s > l.rowBound() && depth + 1 < 3) {
            splitAndTransform<inverse>(spec, row, m - s, depth + 1, work);
            continue;
        }
        if constexpr (inverse) {
            fftComplexInversePasses(row, d, spec->complexTwiddles, work, 0);
        } else {
            fftComplexForwardPasses(row, d, spec->complexTwiddles, work, 0);
        }
        if (scaled)
            fftScale(spec->scale, row, static_cast<std::int32_t>(2 * d));
    }
    const std::size_t width = std::size_t{1} << (l.columnTileBits[m] - s);
    const float* cursor = spec->columnTwiddles[depth];
    for (std::size_t g = 0; g < d; g += width) {
        gatherTile(data + 2 * g, work, d, rows, width);
        cursor = columnPasses<inverse>(work, s, width, cursor);
        scatterTile(data + 2 * g, work, d, rows, width, depth == 0);
    }
}

// How a level moves an out-of-place source into bit-reversed order in the destination. Plain
// orders: fftBitReverseCopy up to lastTableCopyM, above it a copy of the whole array and the
// in-place permutation. Tiled orders below bulkCopyM: straight from the source, tile by tile;
// from bulkCopyM on: a copy in chunks of 2^chunkBits points, then the in-place tile exchange.
struct OutOfPlaceReversal
{
    std::int32_t lastTableCopyM;
    std::int32_t bulkCopyM;
    std::int32_t chunkBits;
};
constexpr OutOfPlaceReversal kOutOfPlace[] = {
    {17, 20, 20},                             // levels 0 and 1: every tiled order copies first
    {17, 20, 20}, {18, 22, 22}, {15, 19, 19}, // level 3 copies its one plain order (16) first
    {18, 23, 23}, {18, 23, 23},               // level 5 has no plain orders: its large orders start at 19
};
constexpr OutOfPlaceReversal kReversal = kOutOfPlace[SIMD_LEVEL];

// dst = src in bit-reversed order.
void bitReverse(const FftRealSpec* spec, const float* src, float* dst, std::int32_t m, float* work)
{
    const FftLayout& l = layout();
    const std::size_t n = std::size_t{1} << m;
    if (m < l.tiledPermutationM) {
        if (src == dst) {
            fftBitReverseInPlace(dst, n, spec->permutation);
        } else if (m <= kReversal.lastTableCopyM) {
            fftBitReverseCopy(src, dst, n, spec->permutation);
        } else {
            simdCopy(src, dst, static_cast<std::int32_t>(8 * n));
            fftBitReverseInPlace(dst, n, spec->permutation);
        }
        return;
    }
    const std::size_t side = std::size_t{1} << l.tileBits;
    const std::size_t tilePoints = side * side;
    const std::size_t tiles = n / tilePoints;
    const std::size_t stride = n / side;
    const std::int32_t* pairs = spec->permutation + tiles;
    float* a = work;
    float* b = work + 2 * tilePoints;
    if (src != dst && m < kReversal.bulkCopyM) {
        for (std::size_t i = 0; i < tiles; ++i) {
            gatherTile(src + 2 * static_cast<std::size_t>(spec->permutation[i]), a, stride, side, side);
            fftBitReverseBlock(a, tilePoints, pairs);
            scatterTile(dst + 2 * side * i, a, stride, side, side, false);
        }
        return;
    }
    if (src != dst) {
        const std::size_t chunk = std::min(n, std::size_t{1} << kReversal.chunkBits);
        for (std::size_t at = 0; at < n; at += chunk)
            simdCopy(src + 2 * at, dst + 2 * at, static_cast<std::int32_t>(8 * chunk));
    }
    for (std::size_t i = 0; i < tiles; ++i) {
        const std::size_t o = side * i;
        const auto e = static_cast<std::size_t>(spec->permutation[i]);
        if (o > e)
            continue;
        gatherTile(dst + 2 * o, a, stride, side, side);
        fftBitReverseBlock(a, tilePoints, pairs);
        if (o == e) {
            scatterTile(dst + 2 * o, a, stride, side, side, false);
            continue;
        }
        gatherTile(dst + 2 * e, b, stride, side, side);
        fftBitReverseBlock(b, tilePoints, pairs);
        scatterTile(dst + 2 * e, a, stride, side, side, false);
        scatterTile(dst + 2 * o, b, stride, side, side, false);
    }
}

} // namespace

void fftLargeForward(const FftRealSpec* spec, const float* src, float* dst, std::int32_t m, float* work)
{
    bitReverse(spec, src, dst, m, work);
    splitAndTransform<false>(spec, dst, m, 0, work);
}

void fftLargeInverse(const FftRealSpec* spec, const float* src, float* dst, std::int32_t m, float* work)
{
    bitReverse(spec, src, dst, m, work);
    splitAndTransform<true>(spec, dst, m, 0, work);
}

void fftLargeForwardStep(const FftRealSpec* spec, float* row, std::int32_t m, std::int32_t depth, float* work)
{
    splitAndTransform<false>(spec, row, m, depth, work);
}

void fftLargeInverseStep(const FftRealSpec* spec, float* row, std::int32_t m, std::int32_t depth, float* work)
{
    splitAndTransform<true>(spec, row, m, depth, work);
}

} // namespace simd::SIMD_LEVEL_NS
