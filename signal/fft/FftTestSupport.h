#pragma once
// Helpers of the FFT tests (library signal_fft_test_support): the per-level harness that every
// test of a level's transforms uses.
//
//   machineRuns(level), fftTestLevels()        which levels this processor can run; a test of a
//                                              level it lacks skips with SIMD_FFT_SKIP_UNLESS_...
//   FftLevelSpec(level, order, flag)           a spec from that level's create body
//   fftRun(spec, op, input, placement, work)   one transform through that level's dispatch entry,
//                                              with the arrays at chosen offsets, in place or
//                                              not, guarded; returns the output
//   fftPlacements()                            the table of placements every level is run over
//   sameBits(expected, actual)                 bit-for-bit comparison with a readable failure
//
// The double-precision oracle (FFTW) is in FftOracle.h, a library of its own since FFTW is not
// there for every build.

#include "signal/dispatch/LevelDispatch.h"
#include "signal/dispatch/SimdDispatch.h"
#include "signal/fft/FftReal.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace simd::testing {

// Whether this machine can run the bodies of level.
bool machineRuns(int level);

// "level 3 (SSSE3 with MOVBE)": how tests and skip messages name a level.
std::string fftLevelName(int level);

// The levels 0..5 this machine runs. The first call reports the ones it lacks on stderr.
const std::vector<int>& fftTestLevels();

#define SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(level)                                                             \
    if (!::simd::testing::machineRuns(level))                                                                \
    GTEST_SKIP() << ::simd::testing::fftLevelName(level) << " is not supported by this processor"

// The lowest level whose dispatch entries hold the same spec and transform bodies as level's
// (0 for level 1, which runs the level-0 bodies): a test of every level may skip the
// levels that would only repeat another one.
int fftBodiesOf(int level);

// "L0" .. "L5", for INSTANTIATE_TEST_SUITE_P over levels.
std::string fftLevelTestName(const ::testing::TestParamInfo<int>& info);

// A byte region at a chosen offset from a 64-byte boundary, with guard bytes on both sides.
// Everything outside the region holds the guard pattern until someone writes out of bounds.
class GuardedBuffer
{
public:
    static constexpr std::size_t guard = 64;
    static constexpr std::uint8_t pattern = 0xA5;

    GuardedBuffer(std::size_t bytes, std::size_t offset);

    std::uint8_t* data() { return begin_; }
    const std::uint8_t* data() const { return begin_; }
    std::size_t size() const { return bytes_; }
    template <typename T> T* as() { return reinterpret_cast<T*>(begin_); }

    // True when every byte outside the region still holds the pattern.
    bool guardsIntact() const;

private:
    std::vector<std::uint8_t> storage_;
    std::uint8_t* begin_ = nullptr;
    std::size_t bytes_;
};

// The public transforms, as the dispatch tables name them. The ascending operations run in place
// through their in-place entries.
enum class FftOp { forward, inverse, forwardAscending, inverseAscending };
inline constexpr FftOp kFftOps[] = {FftOp::forward, FftOp::inverse, FftOp::forwardAscending,
                                    FftOp::inverseAscending};
inline bool fftIsInverse(FftOp op)
{
    return op == FftOp::inverse || op == FftOp::inverseAscending;
}
inline bool fftIsAscending(FftOp op)
{
    return op == FftOp::forwardAscending || op == FftOp::inverseAscending;
}
const char* fftOpName(FftOp op);

// A spec made by the create body of one level (which lays its tables out for that level's
// kernels) and destroyed by that level's body. Creation failures are test failures.
class FftLevelSpec
{
public:
    FftLevelSpec(int level, std::int32_t order, std::int32_t scalingFlag);
    ~FftLevelSpec();
    FftLevelSpec(const FftLevelSpec&) = delete;
    FftLevelSpec& operator=(const FftLevelSpec&) = delete;

    const FftRealSpec* get() const { return spec_; }
    int level() const { return level_; }
    std::int32_t order() const { return order_; }
    std::size_t points() const { return std::size_t{1} << order_; }
    // What simdFftRealBufferSize reports for the spec (at the spec's level).
    std::int32_t bufferBytes() const;
    // The factor the op's direction applies (the spec's scale when that direction is scaled, else 1).
    double scaleOf(FftOp op) const;

private:
    int level_;
    std::int32_t order_;
    FftRealSpec* spec_ = nullptr;
};

// Where a transform reads and writes: byte offsets past a 32-byte boundary (a multiple of 4). In
// place, the data lies at srcOffset and dstOffset is not used.
struct FftPlacement
{
    std::size_t srcOffset = 0;
    std::size_t dstOffset = 0;
    bool inPlace = false;
};
std::string fftPlacementName(const FftPlacement& placement);

// Offsets 0, 4, 8 and 16 bytes (32-byte aligned, float aligned only, 8 and 16 past a 16- and a
// 32-byte boundary): in place at each, and out of place at each pairing of source and destination
// offsets.
std::span<const FftPlacement> fftPlacements();

// How fftRun hands over the work buffer: none (the body allocates its own), or
// simdFftRealBufferSize bytes starting 3 bytes past a boundary (so the body must align it),
// guarded on both sides.
enum class FftWork { none, given };

// Runs op of spec's level on input (spec.points() floats) placed as asked, and returns the
// output. Fails the test (without stopping it) on a status other than 0, a write outside the
// destination or the work buffer, or a change to an out-of-place source.
std::vector<float> fftRun(const FftLevelSpec& spec, FftOp op, std::span<const float> input,
                          const FftPlacement& placement = {}, FftWork work = FftWork::given);

// Uniform floats in [-1, 1) from a fixed seed.
std::vector<float> fftRandomInput(std::size_t n, unsigned seed);

// The permutation and complex twiddle tables of one level's layout for n points, as a spec of
// order log2 n + 1 holds them (built here, since the smallest sizes have no spec of their own).
class FftComplexTables
{
public:
    FftComplexTables(std::size_t n, int level);
    const float* twiddles() const;
    const std::int32_t* permutation() const { return permutation_.data(); }

private:
    std::vector<std::int32_t> permutation_;
    std::vector<float> twiddles_;
    std::vector<float> sine_;
};

// Relative RMS error of got against a double-precision transform of x (interleaved complex
// points) by a plain radix-2 recursion, exact enough to judge float results; sign -1 forward.
double fftComplexRelativeError(std::span<const float> x, const float* got, int sign);

// Success when both hold the same bit patterns; otherwise says how many differ and where the
// first one is.
::testing::AssertionResult sameBits(std::span<const float> expected, std::span<const float> actual);

} // namespace simd::testing
