// Bit-reversal bodies of one processor level (compiled once per level).
#include "signal/fft/BitReverse.h"

#include <emmintrin.h>

#include <cstring>

namespace simd::SIMD_LEVEL_NS {

namespace {

// A point group of the 4 x 4 scheme: 4 consecutive points at the same place in each quarter,
// held as row t = quarter, two points per register.
struct PointGroup
{
    __m128d lo[4]; // points 0, 1 of each quarter
    __m128d hi[4]; // points 2, 3 of each quarter
};

template <bool aligned> __m128d loadPair(const float* p)
{
    const auto* d = reinterpret_cast<const double*>(p);
    return aligned ? _mm_load_pd(d) : _mm_loadu_pd(d);
}

template <bool aligned> void storePair(float* p, __m128d v)
{
    auto* d = reinterpret_cast<double*>(p);
    if constexpr (aligned) {
        _mm_store_pd(d, v);
    } else {
        _mm_storeu_pd(d, v);
    }
}

// Reads the group whose first point is at float offset `first`; quarters lie quarterFloats apart.
template <bool aligned> PointGroup loadGroup(const float* data, std::size_t first, std::size_t quarterFloats)
{
    PointGroup g;
    for (int t = 0; t < 4; ++t) {
        g.lo[t] = loadPair<aligned>(data + first + t * quarterFloats);
        g.hi[t] = loadPair<aligned>(data + first + t * quarterFloats + 4);
    }
    return g;
}

// Writes group g to its image: quarter t', position l' takes the point of quarter r(l'),
// position r(t'), with r the 2-bit reversal 0, 2, 1, 3.
template <bool aligned>
void storeGroupReversed(float* data, std::size_t first, std::size_t quarterFloats, const PointGroup& g)
{
    // Columns c = r(t') of the source: positions 0 and 1 sit in lo (lanes 0, 1), 2 and 3 in hi.
    const __m128d rows02[4] = {_mm_unpacklo_pd(g.lo[0], g.lo[2]), _mm_unpackhi_pd(g.lo[0], g.lo[2]),
                               _mm_unpacklo_pd(g.hi[0], g.hi[2]), _mm_unpackhi_pd(g.hi[0], g.hi[2])};
    const __m128d rows13[4] = {_mm_unpacklo_pd(g.lo[1], g.lo[3]), _mm_unpackhi_pd(g.lo[1], g.lo[3]),
                               _mm_unpacklo_pd(g.hi[1], g.hi[3]), _mm_unpackhi_pd(g.hi[1], g.hi[3])};
    static constexpr int reverse2[4] = {0, 2, 1, 3};
    for (int t = 0; t < 4; ++t) {
        const int c = reverse2[t];
        // Output quarter t holds source quarters 0, 2, 1, 3 of column c: (q0, q2) then (q1, q3).
        storePair<aligned>(data + first + t * quarterFloats, rows02[c]);
        storePair<aligned>(data + first + t * quarterFloats + 4, rows13[c]);
    }
}

template <bool aligned> void reverseInPlace(float* data, std::size_t n, const std::int32_t* table)
{
    const std::size_t quarterFloats = n / 2; // n/4 points of 2 floats
    for (std::size_t k = n / 16; k-- > 0;) {
        const std::size_t partner = static_cast<std::size_t>(table[k]) / 8;
        if (partner < k)
            continue; // exchanged when the walk reached the partner
        const PointGroup own = loadGroup<aligned>(data, 8 * k, quarterFloats);
        if (partner == k) {
            storeGroupReversed<aligned>(data, 8 * k, quarterFloats, own);
        } else {
            const PointGroup other = loadGroup<aligned>(data, 8 * partner, quarterFloats);
            storeGroupReversed<aligned>(data, 8 * partner, quarterFloats, own);
            storeGroupReversed<aligned>(data, 8 * k, quarterFloats, other);
        }
    }
}

template <bool aligned>
void reverseCopy(const float* src, float* dst, std::size_t n, const std::int32_t* table)
{
    const std::size_t quarterFloats = n / 2;
    if (n <= 65536) { // source order: read sequentially from the end, scatter
        for (std::size_t k = n / 16; k-- > 0;) {
            const std::size_t partner = static_cast<std::size_t>(table[k]) / 8;
            storeGroupReversed<aligned>(dst, 8 * partner, quarterFloats,
                                        loadGroup<aligned>(src, 8 * k, quarterFloats));
        }
    } else { // destination order: write sequentially, gather
        for (std::size_t j = 0; j < n / 16; ++j) {
            const std::size_t partner = static_cast<std::size_t>(table[j]) / 8;
            storeGroupReversed<aligned>(dst, 8 * j, quarterFloats,
                                        loadGroup<aligned>(src, 8 * partner, quarterFloats));
        }
    }
}

// Points as 8-byte words; memcpy keeps the moves bit exact at any float alignment.
std::uint64_t point(const float* data, std::size_t i)
{
    std::uint64_t v;
    std::memcpy(&v, data + 2 * i, 8);
    return v;
}

void setPoint(float* data, std::size_t i, std::uint64_t v)
{
    std::memcpy(data + 2 * i, &v, 8);
}

void swapPoints(float* data, std::size_t i, std::size_t j)
{
    const std::uint64_t a = point(data, i);
    setPoint(data, i, point(data, j));
    setPoint(data, j, a);
}

bool aligned16(const void* p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
}

} // namespace

void fftBitReverseInPlace(float* data, std::size_t n, const std::int32_t* table)
{
    if (n == 8) {
        swapPoints(data, 1, 4);
        swapPoints(data, 3, 6);
        return;
    }
    if (aligned16(data)) {
        reverseInPlace<true>(data, n, table);
    } else {
        reverseInPlace<false>(data, n, table);
    }
}

void fftBitReverseCopy(const float* src, float* dst, std::size_t n, const std::int32_t* table)
{
    if (n == 8) {
        static constexpr int reverse3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (std::size_t i = 0; i < 8; ++i)
            setPoint(dst, reverse3[i], point(src, i));
        return;
    }
    if (aligned16(src) && aligned16(dst)) {
        reverseCopy<true>(src, dst, n, table);
    } else {
        reverseCopy<false>(src, dst, n, table);
    }
}

void fftBitReverseBlock(float* tile, std::size_t n, const std::int32_t* pairs)
{
    if (n < 4)
        return;
    const std::size_t half = n / 2;
    std::size_t i = 0;
    for (; pairs[i] > 0; i += 2) {
        const std::size_t ga = static_cast<std::size_t>(pairs[i]) / 4;
        const std::size_t gb = static_cast<std::size_t>(pairs[i + 1]) / 4;
        const std::uint64_t a[4] = {point(tile, 2 * ga), point(tile, 2 * ga + 1), point(tile, half + 2 * ga),
                                    point(tile, half + 2 * ga + 1)};
        const std::uint64_t b[4] = {point(tile, 2 * gb), point(tile, 2 * gb + 1), point(tile, half + 2 * gb),
                                    point(tile, half + 2 * gb + 1)};
        // Places 2g, 2g+1, n/2+2g, n/2+2g+1 take the partner's points 2g', n/2+2g', 2g'+1, n/2+2g'+1.
        setPoint(tile, 2 * ga, b[0]);
        setPoint(tile, 2 * ga + 1, b[2]);
        setPoint(tile, half + 2 * ga, b[1]);
        setPoint(tile, half + 2 * ga + 1, b[3]);
        setPoint(tile, 2 * gb, a[0]);
        setPoint(tile, 2 * gb + 1, a[2]);
        setPoint(tile, half + 2 * gb, a[1]);
        setPoint(tile, half + 2 * gb + 1, a[3]);
    }
    // Self-reversed groups, starting with the 0 that ends the pairs (group 0), up to the closing 0.
    do {
        const std::size_t g = static_cast<std::size_t>(pairs[i]) / 4;
        swapPoints(tile, 2 * g + 1, half + 2 * g);
        ++i;
    } while (pairs[i] != 0);
}

} // namespace simd::SIMD_LEVEL_NS
