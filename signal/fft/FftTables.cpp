/*
 * Fills caller-provided memory with the lookup tables of an FFT spec: sine values, twiddle factors
 * and bit-reversal permutations. Each builder takes the place to write and returns where the next
 * table may start, so calls are chained and the order of the calls fixes the memory layout. The
 * twiddle builders read one quarter-wave sine table of period 2^p, which must exist first and have
 * p at least as large as the order it is read for. For large transforms, fftBuildLargeTables
 * writes the permutation, recurses through the column splits and records table pointers and the
 * work-buffer size in the spec.
 */
#include "signal/fft/FftTables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace simd {

namespace {

// sin(2 pi k / 1024), k = 0..256, exactly as fftBuildSineTable gives them for N = 1024.
alignas(32) constexpr float kSine1024[257] = {
    0x0p+0f,        0x1.921f1p-8f,  0x1.921d2p-7f,  0x1.2d936cp-6f, 0x1.92156p-6f,  0x1.f69374p-6f,
    0x1.2d8658p-5f, 0x1.5fc00ep-5f, 0x1.91f66p-5f,  0x1.c428d2p-5f, 0x1.f656e8p-5f, 0x1.144014p-4f,
    0x1.2d520ap-4f, 0x1.466118p-4f, 0x1.5f6dp-4f,   0x1.787586p-4f, 0x1.917a6cp-4f, 0x1.aa7b72p-4f,
    0x1.c3785cp-4f, 0x1.dc70ecp-4f, 0x1.f564e6p-4f, 0x1.072a04p-3f, 0x1.139f0cp-3f, 0x1.20116ep-3f,
    0x1.2c8106p-3f, 0x1.38edbcp-3f, 0x1.45576cp-3f, 0x1.51bdf8p-3f, 0x1.5e2144p-3f, 0x1.6a813p-3f,
    0x1.76dd9ep-3f, 0x1.83366ep-3f, 0x1.8f8b84p-3f, 0x1.9bdccp-3f,  0x1.a82a02p-3f, 0x1.b4732ep-3f,
    0x1.c0b826p-3f, 0x1.ccf8ccp-3f, 0x1.d934fep-3f, 0x1.e56ca2p-3f, 0x1.f19f98p-3f, 0x1.fdcdc2p-3f,
    0x1.04fb8p-2f,  0x1.0b0d9cp-2f, 0x1.111d26p-2f, 0x1.172a0ep-2f, 0x1.1d3444p-2f, 0x1.233bbap-2f,
    0x1.294062p-2f, 0x1.2f422ep-2f, 0x1.35410cp-2f, 0x1.3b3cfp-2f,  0x1.4135cap-2f, 0x1.472b8ap-2f,
    0x1.4d1e24p-2f, 0x1.530d88p-2f, 0x1.58f9a8p-2f, 0x1.5ee274p-2f, 0x1.64c7dep-2f, 0x1.6aa9d8p-2f,
    0x1.708854p-2f, 0x1.76634p-2f,  0x1.7c3a94p-2f, 0x1.820e3cp-2f, 0x1.87de2ap-2f, 0x1.8daa52p-2f,
    0x1.9372a6p-2f, 0x1.993716p-2f, 0x1.9ef794p-2f, 0x1.a4b412p-2f, 0x1.aa6c82p-2f, 0x1.b020d6p-2f,
    0x1.b5d1p-2f,   0x1.bb7cf2p-2f, 0x1.c1249ep-2f, 0x1.c6c7f4p-2f, 0x1.cc66eap-2f, 0x1.d2016ep-2f,
    0x1.d79776p-2f, 0x1.dd28f2p-2f, 0x1.e2b5d4p-2f, 0x1.e83e0ep-2f, 0x1.edc196p-2f, 0x1.f3405ap-2f,
    0x1.f8ba4ep-2f, 0x1.fe2f64p-2f, 0x1.01cfc8p-1f, 0x1.048562p-1f, 0x1.07387ap-1f, 0x1.09e908p-1f,
    0x1.0c9704p-1f, 0x1.0f426cp-1f, 0x1.11eb36p-1f, 0x1.14915ap-1f, 0x1.1734d6p-1f, 0x1.19d5ap-1f,
    0x1.1c73b4p-1f, 0x1.1f0f08p-1f, 0x1.21a79ap-1f, 0x1.243d6p-1f,  0x1.26d054p-1f, 0x1.296072p-1f,
    0x1.2bedb2p-1f, 0x1.2e780ep-1f, 0x1.30ff8p-1f,  0x1.3384p-1f,   0x1.36058cp-1f, 0x1.388418p-1f,
    0x1.3affa2p-1f, 0x1.3d7824p-1f, 0x1.3fed96p-1f, 0x1.425ff2p-1f, 0x1.44cf32p-1f, 0x1.473b52p-1f,
    0x1.49a44ap-1f, 0x1.4c0a14p-1f, 0x1.4e6cacp-1f, 0x1.50cc0ap-1f, 0x1.53282ap-1f, 0x1.558104p-1f,
    0x1.57d694p-1f, 0x1.5a28d2p-1f, 0x1.5c77bcp-1f, 0x1.5ec34ap-1f, 0x1.610b76p-1f, 0x1.63503ap-1f,
    0x1.659192p-1f, 0x1.67cf78p-1f, 0x1.6a09e6p-1f, 0x1.6c40d8p-1f, 0x1.6e7446p-1f, 0x1.70a42cp-1f,
    0x1.72d084p-1f, 0x1.74f948p-1f, 0x1.771e76p-1f, 0x1.794006p-1f, 0x1.7b5df2p-1f, 0x1.7d7836p-1f,
    0x1.7f8ecep-1f, 0x1.81a1b4p-1f, 0x1.83b0ep-1f,  0x1.85bc52p-1f, 0x1.87c4p-1f,   0x1.89c7eap-1f,
    0x1.8bc806p-1f, 0x1.8dc454p-1f, 0x1.8fbccap-1f, 0x1.91b166p-1f, 0x1.93a224p-1f, 0x1.958efep-1f,
    0x1.9777fp-1f,  0x1.995cf2p-1f, 0x1.9b3e04p-1f, 0x1.9d1b2p-1f,  0x1.9ef43ep-1f, 0x1.a0c95ep-1f,
    0x1.a29a7ap-1f, 0x1.a4678cp-1f, 0x1.a63092p-1f, 0x1.a7f586p-1f, 0x1.a9b662p-1f, 0x1.ab7326p-1f,
    0x1.ad2bcap-1f, 0x1.aee04cp-1f, 0x1.b090a6p-1f, 0x1.b23cd4p-1f, 0x1.b3e4d4p-1f, 0x1.b588ap-1f,
    0x1.b72834p-1f, 0x1.b8c38ep-1f, 0x1.ba5aa6p-1f, 0x1.bbed7cp-1f, 0x1.bd7c0ap-1f, 0x1.bf064ep-1f,
    0x1.c08c42p-1f, 0x1.c20de4p-1f, 0x1.c38b3p-1f,  0x1.c5042p-1f,  0x1.c678b4p-1f, 0x1.c7e8e6p-1f,
    0x1.c954b2p-1f, 0x1.cabc16p-1f, 0x1.cc1f1p-1f,  0x1.cd7d98p-1f, 0x1.ced7bp-1f,  0x1.d02d5p-1f,
    0x1.d17e78p-1f, 0x1.d2cb22p-1f, 0x1.d4134ep-1f, 0x1.d556f6p-1f, 0x1.d69618p-1f, 0x1.d7d0bp-1f,
    0x1.d906bcp-1f, 0x1.da383ap-1f, 0x1.db6526p-1f, 0x1.dc8d7cp-1f, 0x1.ddb13cp-1f, 0x1.ded06p-1f,
    0x1.dfeae6p-1f, 0x1.e100ccp-1f, 0x1.e2121p-1f,  0x1.e31eaep-1f, 0x1.e426a4p-1f, 0x1.e529fp-1f,
    0x1.e6288ep-1f, 0x1.e7227ep-1f, 0x1.e817bap-1f, 0x1.e90844p-1f, 0x1.e9f416p-1f, 0x1.eadb2ep-1f,
    0x1.ebbd8cp-1f, 0x1.ec9b2ep-1f, 0x1.ed740ep-1f, 0x1.ee482ep-1f, 0x1.ef178ap-1f, 0x1.efe22p-1f,
    0x1.f0a7fp-1f,  0x1.f168f6p-1f, 0x1.f2253p-1f,  0x1.f2dc9cp-1f, 0x1.f38f3ap-1f, 0x1.f43d08p-1f,
    0x1.f4e604p-1f, 0x1.f58a2cp-1f, 0x1.f6297cp-1f, 0x1.f6c3f8p-1f, 0x1.f7599ap-1f, 0x1.f7ea62p-1f,
    0x1.f8765p-1f,  0x1.f8fd6p-1f,  0x1.f97f92p-1f, 0x1.f9fce6p-1f, 0x1.fa7558p-1f, 0x1.fae8e8p-1f,
    0x1.fb5798p-1f, 0x1.fbc162p-1f, 0x1.fc2648p-1f, 0x1.fc8646p-1f, 0x1.fce16p-1f,  0x1.fd3792p-1f,
    0x1.fd88dap-1f, 0x1.fdd53ap-1f, 0x1.fe1cbp-1f,  0x1.fe5f3ap-1f, 0x1.fe9cdap-1f, 0x1.fed58ep-1f,
    0x1.ff0956p-1f, 0x1.ff383p-1f,  0x1.ff621ep-1f, 0x1.ff871ep-1f, 0x1.ffa72ep-1f, 0x1.ffc252p-1f,
    0x1.ffd886p-1f, 0x1.ffe9ccp-1f, 0x1.fff622p-1f, 0x1.fffd88p-1f, 0x1p+0f,
};

// Subtracting from +0 turns a zero into +0, where unary minus would give -0; for other values the
// two agree.
constexpr float negate(float x)
{
    return 0.0f - x;
}

// cos(2 pi j / G) and -sin(2 pi j / G), 0 <= j < G, read from the sine table of period 2^p by
// quadrant; G is a power of two, 4 <= G <= 2^p.
struct Twiddle
{
    float cos;
    float minusSin;
};

// The table covers only a quarter period, so each quadrant maps cosine and sine to mirrored
// indices with the right sign; j has to stay below g. With p = 10, g = 8 and j = 3, st is 128 and
// q is 2, the second case applies, and both parts are -sine[128], about -0.7071, as expected at
// 135 degrees.
Twiddle readTwiddle(const float* sine, std::int32_t p, std::int64_t g, std::int64_t j)
{
    const std::int64_t st = (std::int64_t{1} << p) / g;
    const std::int64_t q = g / 4;
    if (j <= q)
        return {sine[(q - j) * st], negate(sine[j * st])};
    if (j <= 2 * q)
        return {negate(sine[(j - q) * st]), negate(sine[(2 * q - j) * st])};
    if (j <= 3 * q)
        return {negate(sine[(3 * q - j) * st]), sine[(j - 2 * q) * st]};
    return {sine[(j - 3 * q) * st], sine[(4 * q - j) * st]};
}

// Stores bins 4g+1..4g+4 (entries[0..3]) as the group g of a real twiddle table.
void storeRealGroup(RealTwiddleArrangement arrangement, const Twiddle* entries, float* group)
{
    static constexpr int kOrder[4] = {1, 0, 3, 2}; // bins 4g+2, 4g+1, 4g+4, 4g+3
    // Group 0 starts with bin 2, then 1, 4, 3. The split form stores four cosines followed by
    // their four sine parts, the other form stores cosine and sine part side by side; both fill 8
    // floats.
    for (int i = 0; i < 4; ++i) {
        const Twiddle& e = entries[kOrder[i]];
        if (arrangement == RealTwiddleArrangement::split) {
            group[i] = e.cos;
            group[4 + i] = e.minusSin;
        } else {
            group[2 * i] = e.cos;
            group[2 * i + 1] = e.minusSin;
        }
    }
}

bool twoLevel(const FftLayout& layout, std::int32_t order)
{
    return order >= layout.twoLevelRealOrder;
}

// Below twoLevelRealOrder there is one pair for each of the bins 1..N/4. From that order on the
// table is factored: 1024 fine bins, then N/4096 coarse pairs in steps of 1024 bins, whose
// products cover the rest. Order 19 then needs 1024 fine and 128 coarse pairs. The order may not
// exceed p, because the sine stride is 2^(p - order).
float* buildRealTwiddles(const FftLayout& layout, std::int32_t order, const float* sine, std::int32_t p,
                         float* out, bool forward)
{
    const std::int64_t n = std::int64_t{1} << order;
    const std::int64_t quarter = n / 4;
    const std::int64_t st = std::int64_t{1} << (p - order);
    // Entry of bin k: (cos, -sin) of 2 pi k / N, halved for the ordinary forward form.
    const bool halve = forward && !twoLevel(layout, order);
    auto entry = [&](std::int64_t k) -> Twiddle {
        const float c = sine[(quarter - k) * st];
        const float s = sine[k * st];
        // The sine part is formed in double and rounded to float once, so its last bit does not
        // depend on a rounded intermediate product.
        if (halve)
            return {0.5f * c, static_cast<float>(0.5 - 0.5 * static_cast<double>(s))};
        return {c, negate(s)};
    };
    const std::int64_t fineBins = twoLevel(layout, order) ? 1024 : quarter;
    for (std::int64_t g = 0; g < fineBins / 4; ++g) {
        const Twiddle group[4] = {entry(4 * g + 1), entry(4 * g + 2), entry(4 * g + 3), entry(4 * g + 4)};
        storeRealGroup(layout.realArrangement, group, out + 8 * g);
    }
    float* end = out + 2 * fineBins;
    if (twoLevel(layout, order)) {
        for (std::int64_t j = 0; j < n / 4096; ++j) {
            end[0] = sine[(quarter - 1024 * j) * st];
            end[1] = negate(sine[1024 * j * st]);
            end += 2;
        }
    }
    return fftAlign32(end);
}

// Reversed binary counter: steps c from rev_b(i - 1) to rev_b(i), half = 2^(b-1).
std::int64_t reversedIncrement(std::int64_t c, std::int64_t half)
{
    std::int64_t h = half;
    while (h <= c) {
        c -= h;
        h /= 2;
    }
    return c + h;
}

} // namespace

// Ready-made quarter wave for p = 10, holding the 257 entries that fftBuildSineTable(10, ...)
// would write.
const float* fftSineTable1024()
{
    return kSine1024;
}

// Writes N/4 + 1 entries, both ends included, because readTwiddle reads index N/4 for a cosine of
// 1. The upper half is taken as the cosine of the complementary angle, so arguments stay within
// pi/4 and the last entry is exactly 1. For N = 1024, entry 128 is the last from sin and 129 is
// cos of 127 steps.
float* fftBuildSineTable(std::int32_t order, float* out)
{
    const std::int64_t n = std::int64_t{1} << order;
    const double theta = 6.283185307179586 / static_cast<double>(n);
    for (std::int64_t k = 0; k <= n / 8; ++k)
        out[k] = static_cast<float>(std::sin(static_cast<double>(k) * theta));
    for (std::int64_t k = n / 8 + 1; k <= n / 4; ++k)
        out[k] = static_cast<float>(std::cos(static_cast<double>(n / 4 - k) * theta));
    return fftAlign32(out + n / 4 + 1);
}

float* fftBuildForwardRealTwiddles(const FftLayout& layout, std::int32_t order, const float* sine,
                                   std::int32_t p, float* out)
{
    return buildRealTwiddles(layout, order, sine, p, out, true);
}

float* fftBuildInverseRealTwiddles(const FftLayout& layout, std::int32_t order, const float* sine,
                                   std::int32_t p, float* out)
{
    return buildRealTwiddles(layout, order, sine, p, out, false);
}

// Has to match what buildRealTwiddles writes, rounded up to 32 bytes. Order 12 gives 2 << 12 =
// 8192; a two-level order 19 gives 1024 coarse bytes plus 8192 fine ones, 9216 in total.
std::int32_t fftRealTwiddleBytes(const FftLayout& layout, std::int32_t order)
{
    if (twoLevel(layout, order))
        return (std::int32_t{1} << (order - 9)) + 8192;
    return ((std::int32_t{2} << order) + 31) & ~31;
}

// Holds 2^(m-2) entries, each twice the bit-reversed index, and a closing 0. For m = 5 that is 0,
// 8, 4, 12, 2, 10, 6, 14, 0. Below m = 2 nothing is written and the position does not move.
std::int32_t* fftBuildBitReverseTable(std::int32_t m, std::int32_t* out)
{
    if (m < 2)
        return out;
    const std::int64_t g = std::int64_t{1} << (m - 2);
    std::int64_t c = 0;
    out[0] = 0;
    for (std::int64_t i = 1; i < g; ++i) {
        c = reversedIncrement(c, g / 2);
        out[i] = static_cast<std::int32_t>(2 * c);
    }
    out[g] = 0;
    return fftAlign32(out + g + 1);
}

// Writes the bit-reversed tile numbers, shifted to the tile's place, and right behind them,
// without padding, the pair list for the 2 * tileBits remaining bits. With e = 8 and tileBits = 3
// the 4 tiles give 0, 16, 8, 24. e must be at least 2 * tileBits.
std::int32_t* fftBuildTileMap(std::int32_t e, std::int32_t tileBits, std::int32_t* out)
{
    const std::int64_t tiles = std::int64_t{1} << (e - 2 * tileBits);
    std::int64_t c = 0;
    out[0] = 0;
    for (std::int64_t i = 1; i < tiles; ++i) {
        c = reversedIncrement(c, tiles / 2);
        out[i] = static_cast<std::int32_t>(c << tileBits);
    }
    return fftBuildPairList(2 * tileBits, out + tiles);
}

// Splits the bit reversal into swaps, written from the front, and fixed points, written from the
// back, each index times 4. For m = 5 the list is 4, 16, 12, 24, then 0, then the fixed points 28,
// 20, 8, and a last 0.
std::int32_t* fftBuildPairList(std::int32_t m, std::int32_t* out)
{
    if (m < 2)
        return out;
    const std::int32_t g = std::int32_t{1} << (m - 2);
    std::int32_t front = 0;
    std::int32_t back = g - 1;
    std::int32_t c = 0;
    for (std::int32_t k = 1; k < g; ++k) {
        c = static_cast<std::int32_t>(reversedIncrement(c, g / 2));
        // Taking only k < c records each swap once; at the partner index the same pair is skipped.
        // Swaps and fixed points together use g - 1 of the g slots, which leaves exactly one free
        // for the 0 between them.
        if (k < c) {
            out[front++] = 4 * k;
            out[front++] = 4 * c;
        } else if (k == c) {
            out[back--] = 4 * k;
        }
    }
    out[front] = 0; // ends the pairs and stands for group 0
    out[g] = 0;
    return fftAlign32(out + g + 1);
}

// For each pass the factors come in blocks of lanes: first the cosines, then the sine parts, for q
// = 1 up to radix - 1. The pass at offset off writes 2 * (radix - 1) * 2^off floats, so passes
// that end exactly at m sum up to 2^(m+1) - 8. The returned position reserves the full 2^(m+1).
float* fftBuildComplexTwiddles(const FftLayout& layout, std::int32_t m, const float* sine, std::int32_t p,
                               float* out)
{
    if (m <= 3)
        return out;
    float* w = out;
    for (std::int32_t off = 2; off < m;) {
        const std::int32_t radix = fftPassRadix(layout, m, off);
        const std::int32_t lanes = fftPassLanes(layout, off);
        const std::int64_t span = std::int64_t{1} << off;
        const std::int64_t d = radix * span;
        for (std::int64_t b = 0; b < span / lanes; ++b) {
            for (std::int32_t q = 1; q < radix; ++q) {
                for (std::int32_t l = 0; l < lanes; ++l)
                    w[l] = readTwiddle(sine, p, d, q * (lanes * b + l)).cos;
                for (std::int32_t l = 0; l < lanes; ++l)
                    w[lanes + l] = readTwiddle(sine, p, d, q * (lanes * b + l)).minusSin;
                w += 2 * lanes;
            }
        }
        off += radix == 8 ? 3 : 2;
    }
    return out + (std::int64_t{2} << m);
}

// Takes 8 while it can and switches to 4 when 2, 4 or 6 bits are left, so that the passes end
// exactly at 0: 5 bits give 8, 4; 6 give 4, 4, 4; 7 give 8, 4, 4.
std::int32_t fftColumnPassRadix(std::int32_t bitsLeft)
{
    return bitsLeft == 2 || bitsLeft == 4 || bitsLeft == 6 ? 4 : 8;
}

void* fftBuildLargeTables(const FftLayout& layout, FftRealSpec* spec, std::int32_t m, const float* sine,
                          std::int32_t p, std::int32_t* out)
{
    const bool tiled = m >= layout.tiledPermutationM;
    std::int32_t* afterPermutation =
        tiled ? fftBuildTileMap(m, layout.tileBits, out) : fftBuildBitReverseTable(m, out);
    float* next =
        fftBuildColumnTwiddles(layout, spec, m, sine, p, 0, reinterpret_cast<float*>(afterPermutation));
    // Applied after the column tables, because their recursion assigns workBytes afresh at its
    // deepest step and would overwrite a floor set earlier.
    if (tiled)
        spec->workBytes = std::max(spec->workBytes, layout.tiledWorkFloor);
    return next;
}

// Splits k bits into s column bits and x row bits and recurses on the rows until they fit
// rowBound. Memory therefore holds the complex row twiddles first, then the column tables from the
// innermost to the outermost, while columnTwiddles is indexed from the outermost split, depth 0.
float* fftBuildColumnTwiddles(const FftLayout& layout, FftRealSpec* spec, std::int32_t k, const float* sine,
                              std::int32_t p, std::int32_t depth, float* out)
{
    const std::int32_t s = layout.splitBits[k];
    const std::int32_t t = layout.columnTileBits[k];
    const std::int32_t x = k - s;
    const std::int64_t rowLength = std::int64_t{1} << x; // A: points per row, also the column count
    float* table;
    if (x <= layout.rowBound()) {
        spec->complexTwiddles = out;
        fftBuildComplexTwiddles(layout, x, sine, p, out);
        spec->workBytes = std::int32_t{8} << x;
        // Space for 2^(x+1) floats is set aside even when x is 3 or less and
        // fftBuildComplexTwiddles writes nothing.
        table = out + 2 * rowLength;
    } else {
        table = fftBuildColumnTwiddles(layout, spec, x, sine, p, depth + 1, out);
    }
    spec->columnTwiddles[depth] = table;

    // A tile is 2^s rows by W columns, 2^t complex points in all, so t must not be below s, and W
    // must reach the lane count for factors to be written.
    const std::int64_t tileColumns = std::int64_t{1} << (t - s); // W
    const std::int32_t lanes = layout.columnLanes;
    float* w = table;
    for (std::int64_t c0 = 0; c0 < rowLength; c0 += tileColumns) {
        std::int64_t earlier = 1; // E: product of the radices of the earlier passes
        for (std::int32_t bitsLeft = s; bitsLeft > 0;) {
            const std::int32_t radix = fftColumnPassRadix(bitsLeft);
            bitsLeft -= radix == 8 ? 3 : 2;
            const bool last = bitsLeft == 0;
            const std::int64_t g = rowLength * earlier * radix;
            // The last pass stores only half its rows and the factors for q = 1 and 2. With a
            // single pass, earlier is still 1, rows becomes 0 and nothing is written.
            const std::int64_t rows = last ? earlier / 2 : earlier;
            const std::int32_t twiddles = last ? 2 : radix - 1;
            for (std::int64_t i = 0; i < rows; ++i) {
                for (std::int64_t j = 0; j < tileColumns / lanes; ++j) {
                    for (std::int32_t q = 1; q <= twiddles; ++q) {
                        const std::int64_t first = c0 + lanes * j + i * rowLength;
                        for (std::int32_t l = 0; l < lanes; ++l)
                            w[l] = readTwiddle(sine, p, g, q * (first + l)).cos;
                        for (std::int32_t l = 0; l < lanes; ++l)
                            w[lanes + l] = readTwiddle(sine, p, g, q * (first + l)).minusSin;
                        w += 2 * lanes;
                    }
                }
            }
            earlier *= radix;
        }
    }
    // The buffer must hold a row or a tile, whichever is larger, over all recursion depths. A tile
    // with t = 14 takes 8 << 14 = 131072 bytes.
    spec->workBytes = std::max(spec->workBytes, std::int32_t{8} << t);
    // Reserves 2^k floats, slightly more than is filled. For s = 5 the radix-8 pass writes 14 *
    // rowLength floats and the closing radix-4 pass 16 * rowLength, 30 of the 32 * rowLength set
    // aside.
    return table + (std::int64_t{1} << k);
}

} // namespace simd
