/*
 * Implements the harness that drives the transforms of a chosen level through the dispatch tables,
 * and the reference calculations that judge their output. FftLevelSpec owns a spec from creation
 * to destruction; fftRun copies the input into guarded buffers, calls the entry for the requested
 * operation, checks the status and the guards, and returns a copy of the result. For sizes without
 * a spec, FftComplexTables builds the tables directly. Most failures are reported as non-fatal
 * test failures, so a caller carries on after them.
 */
#include "signal/fft/FftTestSupport.h"

#include "signal/fft/FftDispatch.h"
#include "signal/fft/FftLayout.h"
#include "signal/fft/FftTables.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>

namespace simd::testing {

bool machineRuns(int level)
{
    std::uint64_t mask = 0;
    simdCpuFeatures(&mask, nullptr);
    return levelSupported(mask, level);
}

std::string fftLevelName(int level)
{
    // The table needs a name for every level: with levelCount raised and no string added, the new
    // slot would be a null pointer and building the name would fail.
    static constexpr const char* kSets[levelCount] = {"SSE2",   "SSE3", "SSSE3", "SSSE3 with MOVBE",
                                                      "SSE4.1", "AVX"};
    const char* set = level >= 0 && level < levelCount ? kSets[level] : "unknown";
    return "level " + std::to_string(level) + " (" + set + ")";
}

const std::vector<int>& fftTestLevels()
{
    // The static initialiser runs once, so later calls reuse the list and the skip messages are
    // not repeated.
    static const std::vector<int> levels = [] {
        std::vector<int> runs;
        for (int level = 0; level < levelCount; ++level) {
            if (machineRuns(level)) {
                runs.push_back(level);
            } else {
                std::fprintf(stderr, "%s is not supported by this processor: its tests are skipped\n",
                             fftLevelName(level).c_str());
            }
        }
        return runs;
    }();
    return levels;
}

int fftBodiesOf(int level)
{
    for (int lower = 0; lower < level; ++lower) {
        // Create, forward and inverse decide whether two levels match; the ascending, buffer size
        // and destroy entries are not compared. Searching upwards from 0 returns the lowest match.
        if (dispatch::fftRealCreate[lower] == dispatch::fftRealCreate[level] &&
            dispatch::fftRealForward[lower] == dispatch::fftRealForward[level] &&
            dispatch::fftRealInverse[lower] == dispatch::fftRealInverse[level])
            return lower;
    }
    return level;
}

std::string fftLevelTestName(const ::testing::TestParamInfo<int>& info)
{
    return "L" + std::to_string(info.param);
}

GuardedBuffer::GuardedBuffer(std::size_t bytes, std::size_t offset) : bytes_(bytes)
{
    // Before the region lie the guard, up to 63 bytes of rounding and the offset. The total
    // therefore still leaves more than a full guard behind it.
    storage_.assign(bytes + 2 * guard + 64 + offset, pattern);
    const auto base = reinterpret_cast<std::uintptr_t>(storage_.data()) + guard;
    // The guard is added before rounding up to 64, so at least 64 bytes precede the region. If
    // storage starts 16 bytes past a boundary, 16 + 64 = 80 rounds to 128 and the region begins at
    // index 112 + offset. begin_ points into storage_, which must not be resized afterwards.
    begin_ = storage_.data() + ((base + 63) / 64 * 64 - reinterpret_cast<std::uintptr_t>(storage_.data())) +
             offset;
}

bool GuardedBuffer::guardsIntact() const
{
    const auto start = static_cast<std::size_t>(begin_ - storage_.data());
    // The whole storage is scanned, rounding and offset bytes included. With a region of zero
    // bytes everything counts as guard.
    for (std::size_t i = 0; i < storage_.size(); ++i) {
        if ((i < start || i >= start + bytes_) && storage_[i] != pattern)
            return false;
    }
    return true;
}

const char* fftOpName(FftOp op)
{
    switch (op) {
    case FftOp::forward:
        return "forward";
    case FftOp::inverse:
        return "inverse";
    case FftOp::forwardAscending:
        return "forwardAscending";
    case FftOp::inverseAscending:
        return "inverseAscending";
    }
    return "?";
}

FftLevelSpec::FftLevelSpec(int level, std::int32_t order, std::int32_t scalingFlag)
    : level_(level), order_(order)
{
    // EXPECT rather than ASSERT, because a constructor cannot use the fatal form, which returns
    // from the function. After a failed creation spec_ may still be null.
    EXPECT_EQ(dispatch::fftRealCreate[level](&spec_, order, scalingFlag, 0), 0)
        << fftLevelName(level) << ", order " << order << ", flag " << scalingFlag;
}

FftLevelSpec::~FftLevelSpec()
{
    // spec_ stays null when creation produced nothing, and then there is nothing to destroy.
    if (spec_) {
        EXPECT_EQ(dispatch::fftRealDestroy[level_](spec_), 0);
    }
}

std::int32_t FftLevelSpec::bufferBytes() const
{
    // The -1 remains visible if the call leaves the size unwritten; fftRun treats any size not
    // above 0 as an empty work buffer.
    std::int32_t bytes = -1;
    EXPECT_EQ(dispatch::fftRealBufferSize[level_](spec_, &bytes), 0);
    return bytes;
}

double FftLevelSpec::scaleOf(FftOp op) const
{
    // Each direction has its own flag, while both share one scale. This reads the spec, so
    // creation must have succeeded.
    const bool scaled = fftIsInverse(op) ? spec_->inverseScaled == 1 : spec_->forwardScaled == 1;
    return scaled ? double(spec_->scale) : 1.0;
}

std::string fftPlacementName(const FftPlacement& placement)
{
    if (placement.inPlace)
        return "in place at +" + std::to_string(placement.srcOffset);
    return "from +" + std::to_string(placement.srcOffset) + " to +" + std::to_string(placement.dstOffset);
}

std::span<const FftPlacement> fftPlacements()
{
    // Built once and kept for the life of the program, so the returned span stays valid. It holds
    // 4 placements in place, then 4 * 4 = 16 out of place.
    static const std::vector<FftPlacement> table = [] {
        constexpr std::size_t kOffsets[] = {0, 4, 8, 16};
        std::vector<FftPlacement> t;
        for (std::size_t at : kOffsets)
            t.push_back({at, at, true});
        for (std::size_t from : kOffsets) {
            for (std::size_t to : kOffsets)
                t.push_back({from, to, false});
        }
        return t;
    }();
    return table;
}

namespace {

std::int32_t call(int level, FftOp op, const float* src, float* dst, const FftRealSpec* spec,
                  std::uint8_t* work)
{
    // Equal pointers select the in-place entry for the ascending operations. Forward and inverse
    // have one entry that takes both pointers, equal or not.
    switch (op) {
    case FftOp::forward:
        return dispatch::fftRealForward[level](src, dst, spec, work);
    case FftOp::inverse:
        return dispatch::fftRealInverse[level](src, dst, spec, work);
    case FftOp::forwardAscending:
        if (src == dst)
            return dispatch::fftRealForwardAscendingInPlace[level](dst, spec, work);
        return dispatch::fftRealForwardAscending[level](src, dst, spec, work);
    case FftOp::inverseAscending:
        if (src == dst)
            return dispatch::fftRealInverseAscendingInPlace[level](dst, spec, work);
        return dispatch::fftRealInverseAscending[level](src, dst, spec, work);
    }
    // A value outside the enum yields a nonzero status, which fails the check in fftRun.
    return 1;
}

} // namespace

std::vector<float> fftRun(const FftLevelSpec& spec, FftOp op, std::span<const float> input,
                          const FftPlacement& placement, FftWork work)
{
    const std::size_t n = spec.points();
    const std::size_t bytes = 4 * n;
    // Checked before the copy, which reads n floats from input whatever its size. The caller gets
    // an empty vector.
    if (input.size() != n) {
        ADD_FAILURE() << "fftRun: " << input.size() << " input floats for " << n << " points";
        return {};
    }
    const std::string where = fftLevelName(spec.level()) + ", order " + std::to_string(spec.order()) + ", " +
                              fftOpName(op) + ", " + fftPlacementName(placement);

    GuardedBuffer src(bytes, placement.srcOffset);
    std::memcpy(src.data(), input.data(), bytes);
    // In place, the destination is an empty region that is all guard, so the check on it below
    // needs no special case.
    GuardedBuffer dst(placement.inPlace ? 0 : bytes, placement.dstOffset);
    float* out = src.as<float>();
    if (!placement.inPlace) {
        out = dst.as<float>();
        std::memset(dst.data(), 0xFF, bytes); // NaN patterns: a float the transform skips shows up
    }

    // The body aligns a given buffer up to 32 bytes itself; a spec that needs none gets a canary.
    const std::int32_t workBytes = spec.bufferBytes();
    // With FftWork::none the buffer is empty and the transform gets a null pointer; otherwise it
    // gets the reported size, starting 3 bytes past a 64-byte boundary.
    GuardedBuffer workBuffer(work == FftWork::given ? std::size_t(workBytes > 0 ? workBytes : 0) : 0, 3);
    std::uint8_t* workPointer = work == FftWork::given ? workBuffer.data() : nullptr;

    EXPECT_EQ(call(spec.level(), op, src.as<float>(), out, spec.get(), workPointer), 0) << where;
    EXPECT_TRUE(src.guardsIntact()) << where << ": write outside the source";
    EXPECT_TRUE(dst.guardsIntact()) << where << ": write outside the destination";
    EXPECT_TRUE(workBuffer.guardsIntact()) << where << ": write outside the work buffer";
    if (!placement.inPlace) {
        // Comparing bytes also catches changes that float equality misses, such as 0.0 turning
        // into -0.0.
        EXPECT_EQ(std::memcmp(src.data(), input.data(), bytes), 0) << where << ": the source changed";
    }
    // The output is copied because out points into a buffer that ends with this function.
    return std::vector<float>(out, out + n);
}

std::vector<float> fftRandomInput(std::size_t n, unsigned seed)
{
    // The C++ standard fixes the engine's sequence but not how the distribution maps it, so a seed
    // repeats its values with one standard library and may give others with another.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& f : v)
        f = dist(gen);
    return v;
}

// n must be a power of two. The permutation needs n / 4 + 1 entries, the twiddles 2n floats and
// the sine table n / 2 + 1; the rest is room for aligning the start by up to 7 floats.
FftComplexTables::FftComplexTables(std::size_t n, int level)
    : permutation_(n / 4 + 8), twiddles_(2 * n + 8), sine_(n / 2 + 16)
{
    const std::int32_t m = std::countr_zero(n);
    const std::int32_t order = m + 1;
    const float* sine = fftSineTable1024();
    std::int32_t p = kSineTable1024Log2;
    // From n = 1024 the order is 11 or more, beyond the constant table, so a sine table of period
    // 2n is built first.
    if (order > p) {
        fftBuildSineTable(order, fftAlign32(sine_.data()));
        sine = fftAlign32(sine_.data());
        p = order;
    }
    fftBuildBitReverseTable(m, permutation_.data());
    // For m of 3 or less the builder writes nothing, and the vector keeps its initial zeros.
    fftBuildComplexTwiddles(fftLayout(level), m, sine, p, fftAlign32(twiddles_.data()));
}

const float* FftComplexTables::twiddles() const
{
    // Repeats the rounding used in the constructor, so it finds the same start while the vector
    // keeps its memory.
    return fftAlign32(const_cast<float*>(twiddles_.data()));
}

namespace {

void referenceComplexFft(std::vector<std::complex<double>>& a, int sign)
{
    // The length must be a power of two and at least 1, since the recursion stops at 1. No scaling
    // is applied for either sign.
    const std::size_t n = a.size();
    if (n == 1)
        return;
    std::vector<std::complex<double>> even(n / 2), odd(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) {
        even[i] = a[2 * i];
        odd[i] = a[2 * i + 1];
    }
    referenceComplexFft(even, sign);
    referenceComplexFft(odd, sign);
    for (std::size_t k = 0; k < n / 2; ++k) {
        // The factor is computed afresh for each k, so rounding errors do not build up along the
        // loop. For n = 2 it is 1, giving a0 + a1 and a0 - a1.
        const auto t = std::polar(1.0, sign * 2 * std::numbers::pi * double(k) / double(n)) * odd[k];
        a[k] = even[k] + t;
        a[k + n / 2] = even[k] - t;
    }
}

} // namespace

double fftComplexRelativeError(std::span<const float> x, const float* got, int sign)
{
    const std::size_t n = x.size() / 2;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = {x[2 * i], x[2 * i + 1]};
    referenceComplexFft(a, sign);
    double err = 0, norm = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // std::norm is the squared magnitude, so the square root is taken once, of the ratio of
        // the sums.
        err += std::norm(a[i] - std::complex<double>(got[2 * i], got[2 * i + 1]));
        norm += std::norm(a[i]);
    }
    // The reference is unscaled, so got must be too. An input of all zeros makes norm 0 and leaves
    // no meaningful ratio.
    return std::sqrt(err / norm);
}

::testing::AssertionResult sameBits(std::span<const float> expected, std::span<const float> actual)
{
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "sizes differ: " << expected.size() << " expected, " << actual.size() << " actual";
    }
    std::size_t differing = 0, first = 0;
    // Walking down from the end leaves first at the lowest differing index, while the count still
    // covers all differences.
    for (std::size_t i = expected.size(); i-- > 0;) {
        // Bytes are compared so that identical NaNs match and 0.0 differs from -0.0.
        if (std::memcmp(&expected[i], &actual[i], sizeof(float)) != 0) {
            ++differing;
            first = i;
        }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    std::uint32_t e = 0, a = 0;
    std::memcpy(&e, &expected[first], 4);
    std::memcpy(&a, &actual[first], 4);
    char detail[160];
    // %a prints the exact value in hexadecimal, so floats that differ in the last bit also look
    // different in the message.
    std::snprintf(detail, sizeof detail,
                  "first at float %zu: expected %a (0x%08" PRIx32 "), actual %a (0x%08" PRIx32 ")", first,
                  double(expected[first]), e, double(actual[first]), a);
    return ::testing::AssertionFailure()
           << differing << " of " << expected.size() << " floats differ; " << detail;
}

} // namespace simd::testing
