/*
 * Computes how many bytes a real-FFT spec needs and builds the spec inside memory that the caller
 * supplies. The size query adds up the same tables that the initialisation writes one behind
 * another after the header, so a change to a table's size or place has to be made in both. Callers
 * query first, provide blocks of the reported sizes, then initialise with the same layout and
 * order. The smallest orders get a header alone; the others end with the two real-twiddle tables.
 */
#include "signal/fft/FftSetup.h"

#include "signal/fft/FftTables.h"

#include <xmmintrin.h>

#include <algorithm>

namespace simd {

namespace {

// Rounds up to a multiple of 32: 33 gives 64, while 64 stays 64.
constexpr std::int64_t align32(std::int64_t bytes)
{
    return (bytes + 31) & ~std::int64_t{31};
}

// Header rounded up to 32 bytes plus 32 bytes for rounding the block's start.
constexpr std::int64_t headerBytes()
{
    return align32(sizeof(FftRealSpec)) + 32;
}

// Partial figures: tableBytes leaves out the header and the real twiddles, and workBytes the 32
// bytes of slack that the size query adds.
struct LargeCount
{
    std::int64_t tableBytes;
    std::int32_t workBytes;
};

// Bytes of the permutation, innermost complex twiddles and column twiddles of complex order m,
// and the work bytes the large transform needs, following the splits down to the row bound.
LargeCount largeCount(const FftLayout& layout, std::int32_t m)
{
    std::int64_t count = 0;
    std::int64_t work = 0;
    // Each pass handles one split of order k and adds 2^(k+2) bytes of column twiddles, 524288 for
    // k = 17. Rows of order x above the bound are split again. The work size is the largest single
    // need, not a sum, so one buffer has to serve the steps in turn.
    for (std::int32_t k = m;;) {
        const std::int32_t x = k - layout.splitBits[k];
        count += std::int64_t{1} << (k + 2);
        work = std::max(work, std::int64_t{8} << layout.columnTileBits[k]);
        if (x > layout.rowBound()) {
            k = x;
            continue;
        }
        count += (std::int64_t{8} << x) + 32;
        work = std::max(work, std::int64_t{8} << x);
        break;
    }
    if (m < layout.tiledPermutationM) {
        count += align32((std::int64_t{1} << m) + 4); // M/4 + 1 entries of 4 bytes
    } else {
        count += (std::int64_t{4} << (m - 2 * layout.tileBits)) + layout.tiledExtraBytes;
        work = std::max<std::int64_t>(work, layout.tiledWorkFloor);
    }
    return {count, static_cast<std::int32_t>(work)};
}

bool validScaling(std::int32_t flag)
{
    return flag == fftScaling::none || flag == fftScaling::bothBySqrtN || flag == fftScaling::forwardByN ||
           flag == fftScaling::inverseByN;
}

// One Newton step on the processor's approximate reciprocal square root, products in this order.
float refinedReciprocalSqrt(float n)
{
    // Algebraically y * (3 - n*y*y) / 2. Were the estimate for n = 4 0.4999, the step would give
    // about 0.49999997. Regrouping the products can change the rounding and so the last bits of
    // scale.
    const float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(n)));
    return (y * ((n * y) * y - 3.0f)) * -0.5f;
}

} // namespace

std::int32_t fftRealSpecSize(const FftLayout& layout, std::int32_t order, std::int32_t scalingFlag,
                             std::int32_t /*hint*/, std::int32_t* specBytes, std::int32_t* scratchBytes,
                             std::int32_t* workBufferBytes)
{
    if (order < 0 || order > fftMaxOrder + 1)
        return status::badOrder;
    if (!specBytes || !scratchBytes || !workBufferBytes)
        return status::nullPointer;
    if (!validScaling(scalingFlag))
        return status::badScaling;
    // Order 30 is refused only here, after the other arguments: with flag 3 it yields badScaling,
    // with flag 8 badOrder.
    if (order > fftMaxOrder)
        return status::badOrder;

    const FftOrderRange range = fftOrderRange(layout, order);
    if (range == FftOrderRange::headerOnly) {
        *specBytes = static_cast<std::int32_t>(headerBytes());
        *scratchBytes = 0;
        *workBufferBytes = 0;
        return status::done;
    }
    const std::int64_t n = std::int64_t{1} << order;
    const std::int64_t complexPoints = n / 2;
    std::int64_t tables = 0;
    std::int32_t work = 0;
    if (range == FftOrderRange::medium) {
        // Order 10 has 512 complex points: 544 bytes for the permutation, 4096 for the twiddles
        // and 32 spare make 4672. The work area is 4096 bytes, reported as 4128.
        tables = align32(complexPoints + 4) + 8 * complexPoints + 32;
        work = static_cast<std::int32_t>(8 * complexPoints);
    } else if (range == FftOrderRange::large) {
        const LargeCount large = largeCount(layout, order - 1);
        tables = large.tableBytes;
        work = large.workBytes;
    }
    *specBytes = static_cast<std::int32_t>(tables + 2 * fftRealTwiddleBytes(layout, order) + headerBytes());
    *scratchBytes = order <= 10 ? 0 : static_cast<std::int32_t>(align32(n + 4) + 32);
    *workBufferBytes = work > 0 ? work + 32 : 0;
    return status::done;
}

std::int32_t fftRealSpecInit(const FftLayout& layout, FftZeroBytesFunction zeroBytes, FftRealSpec** specOut,
                             std::int32_t order, std::int32_t scalingFlag, std::int32_t hint, void* specBlock,
                             void* scratch)
{
    if (!specOut)
        return status::nullPointer;
    if (order < 0 || order > fftMaxOrder)
        return status::badOrder;
    if (!specBlock)
        return status::nullPointer;

    // The block may start at any address; the size query's 32 extra header bytes pay for this
    // rounding. Clearing the header next leaves the pointers of tables an order lacks null.
    auto* spec = fftAlign32(static_cast<FftRealSpec*>(specBlock));
    zeroBytes(spec, sizeof(FftRealSpec));
    spec->order = order;
    spec->hint = hint;
    spec->ownsMemory = 0;
    spec->level = layout.level;

    const float n = static_cast<float>(std::int64_t{1} << order);
    switch (scalingFlag) {
    case fftScaling::forwardByN:
        spec->forwardScaled = 1;
        spec->scale = 1.0f / n;
        break;
    case fftScaling::inverseByN:
        spec->inverseScaled = 1;
        spec->scale = 1.0f / n;
        break;
    case fftScaling::bothBySqrtN:
        spec->forwardScaled = 1;
        spec->inverseScaled = 1;
        spec->scale = refinedReciprocalSqrt(n);
        break;
    case fftScaling::none:
        break;
    default:
        spec->identifier = 0;
        return status::badScaling;
    }
    spec->identifier = fftSpecIdentifier;

    const FftOrderRange range = fftOrderRange(layout, order);
    if (range == FftOrderRange::headerOnly) {
        spec->workBytes = 0;
        *specOut = spec;
        return status::done;
    }

    const float* sine = fftSineTable1024();
    std::int32_t sineLog2 = kSineTable1024Log2;
    // Beyond the built-in table a finer one is built in scratch, which is needed only during this
    // call. The size query's limit of order 10 has to match this constant, or a caller told 0
    // scratch bytes would be refused here.
    if (order > kSineTable1024Log2) {
        if (!scratch)
            return status::nullPointer;
        float* table = fftAlign32(static_cast<float*>(scratch));
        fftBuildSineTable(order, table);
        sine = table;
        sineLog2 = order;
    }

    // N real samples are handled as 2^m = N/2 complex points, so the complex tables are sized by
    // m.
    const std::int32_t m = order - 1;
    auto* headerEnd = reinterpret_cast<std::int32_t*>(spec + 1);
    void* next = nullptr;
    switch (range) {
    case FftOrderRange::realTablesOnly:
        spec->workBytes = 0;
        next = fftAlign32(headerEnd);
        break;
    case FftOrderRange::medium:
        spec->permutation = headerEnd;
        spec->complexTwiddles = reinterpret_cast<float*>(fftBuildBitReverseTable(m, headerEnd));
        fftBuildComplexTwiddles(layout, m, sine, sineLog2, spec->complexTwiddles);
        spec->workBytes = std::int32_t{8} << m;
        // Two floats per complex point: m = 9 advances 1024 floats, or 4096 bytes. The step is a
        // multiple of 32 bytes, so the real twiddles start aligned without rounding.
        next = spec->complexTwiddles + (std::int64_t{2} << m);
        break;
    case FftOrderRange::large:
        spec->permutation = headerEnd;
        next = fftBuildLargeTables(layout, spec, m, sine, sineLog2, headerEnd);
        break;
    case FftOrderRange::headerOnly:
        break;
    }
    // The forward builder returns where the inverse table begins, so these two calls cannot be
    // swapped.
    spec->forwardRealTwiddles = static_cast<float*>(next);
    spec->inverseRealTwiddles =
        fftBuildForwardRealTwiddles(layout, order, sine, sineLog2, spec->forwardRealTwiddles);
    fftBuildInverseRealTwiddles(layout, order, sine, sineLog2, spec->inverseRealTwiddles);
    *specOut = spec;
    return status::done;
}

} // namespace simd
