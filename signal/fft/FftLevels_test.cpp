// Every level's real transforms through its own dispatch entries: accuracy against the double
// oracle, the same bits wherever the arrays lie, and the same bits as other levels where their
// kernels are one code.
#include "signal/fft/FftOracle.h"
#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace simd::testing;

class FftLevels : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(GetParam());
        if (const int same = fftBodiesOf(GetParam()); same != GetParam())
            GTEST_SKIP() << fftLevelName(GetParam()) << " runs the bodies of " << fftLevelName(same);
    }
};

// Orders 0 to 18: the small kernels, the medium transforms and the passes order of every level.
constexpr std::int32_t kLastOrder = 18;
constexpr std::int32_t kFlags[] = {8, 1, 2, 4};

TEST_P(FftLevels, EveryOrderAndOperationStaysWithinTheOracleBound)
{
    const int level = GetParam();
    for (std::int32_t order = 0; order <= kLastOrder; ++order) {
        const FftLevelSpec spec(level, order, kFlags[order % 4]);
        double worst = 0;
        for (FftOp op : kFftOps) {
            const std::vector<float> input = fftRandomInput(spec.points(), unsigned(order));
            const std::vector<float> output = fftRun(spec, op, input);
            const double error = fftOracleError(spec, op, input, output);
            EXPECT_LT(error, fftOracleBound(order)) << fftOpName(op) << ", order " << order;
            worst = std::max(worst, error);
        }
        std::printf("order %2d: worst relative RMS error %.3g (bound %.3g)\n", order, worst,
                    fftOracleBound(order));
    }
}

// The orders where the kernel families change hands, at one level or another. Up to order 12 every
// placement runs. Above, where one transform takes a good part of a second under the sanitizers,
// the default run takes one placement per order and operation, a different one each time (12 of
// the 20, in place and out of place); FftLevelsSlow runs every placement at every order.
constexpr std::int32_t kPlacementOrders[] = {1, 4, 5, 6, 7, 12, 16, 17, 18};

void expectEveryPlacementGivesTheSameBits(int level, bool sampled)
{
    const auto placements = fftPlacements();
    std::size_t largeRun = 0;
    for (std::int32_t order : kPlacementOrders) {
        const FftLevelSpec spec(level, order, kFlags[order % 4]);
        for (FftOp op : kFftOps) {
            const std::vector<float> input = fftRandomInput(spec.points(), unsigned(order) + 1);
            const std::vector<float> reference = fftRun(spec, op, input);
            const std::size_t only = sampled && order > 12 ? 7 * largeRun++ % placements.size() : 0;
            for (std::size_t i = 0; i < placements.size(); ++i) {
                if (sampled && order > 12 && i != only)
                    continue;
                const FftWork work = i % 2 == 0 ? FftWork::given : FftWork::none;
                EXPECT_TRUE(sameBits(reference, fftRun(spec, op, input, placements[i], work)))
                    << "order " << order << ", " << fftOpName(op) << ", " << fftPlacementName(placements[i]);
            }
        }
    }
}

TEST_P(FftLevels, PlacementsGiveTheSameBits)
{
    expectEveryPlacementGivesTheSameBits(GetParam(), true);
}

// The large orders of levels 2 to 5, forward and inverse, against the oracle, out of place (the
// plain reversal, the direct tiled one, and from the level's bulk-copy order on the copy first)
// and in place (the tile exchange), which must give the same bits: the first order of each path,
// and order 25 at level 3 (its first with a recursion step, one direction); at level 5 also order
// 23, its last with 16 rows (of 2^18 points, the longest rows without a recursion step). Orders
// from 25 on take half a minute to a minute each under the sanitizers: FftLevelsLargeSlow_test runs
// every order up to 29 at every level.
struct LargeCase
{
    int level;
    std::int32_t order;
    const char* path;
};
// clang-format off
constexpr LargeCase kLargeCases[] = {
    {2, 19, "plain reversal"}, {2, 20, "tiled, direct"}, {2, 23, "tiled, bulk copy"},
    {3, 17, "plain reversal"}, {3, 18, "tiled, direct"}, {3, 20, "tiled, bulk copy"}, {3, 25, "recursion"},
    {4, 19, "plain reversal"}, {4, 20, "tiled, direct"}, {4, 24, "tiled, bulk copy"},
    {5, 20, "tiled, direct"},  {5, 23, "rows of 2^18"},  {5, 24, "tiled, bulk copy"},
};
// clang-format on

TEST_P(FftLevels, LargeOrdersStayWithinTheOracleBoundInPlaceAndOut)
{
    const int level = GetParam();
    constexpr FftPlacement kOutOfPlace{}, kInPlace{0, 0, true}, kUnaligned{4, 8, false};
    for (const LargeCase& c : kLargeCases) {
        if (c.level != level)
            continue;
        const FftLevelSpec spec(level, c.order, kFlags[c.order % 4]);
        for (FftOp op : {FftOp::forward, FftOp::inverse}) {
            // From order 25 one direction (each costs a minute under the sanitizers; the slow suite
            // runs both).
            if (c.order >= 25 && (op == FftOp::inverse) != (level % 2 == 1))
                continue;
            SCOPED_TRACE(::testing::Message() << fftOpName(op) << ", order " << c.order << ", " << c.path);
            const std::vector<float> input = fftRandomInput(spec.points(), unsigned(c.order) + 7);
            const std::vector<float> output = fftRun(spec, op, input, kOutOfPlace);
            EXPECT_LT(fftOracleError(spec, op, input, output), fftOracleBound(c.order));
            EXPECT_TRUE(sameBits(output, fftRun(spec, op, input, kInPlace))) << "in place";
            if (c.order < 25) {
                EXPECT_TRUE(sameBits(output, fftRun(spec, op, input, kUnaligned, FftWork::none)))
                    << "unaligned";
            }
        }
    }
}

// 1/N is a power of two, so wherever a kernel applies it (to the first sums of a small kernel, in
// the last pass, or after the transform) the scaled direction gives the unscaled bits times 1/N.
TEST_P(FftLevels, ScaledByOneOverNIsTheUnscaledTimesOneOverN)
{
    const int level = GetParam();
    for (std::int32_t order = 0; order <= kLastOrder; ++order) {
        const FftLevelSpec plain(level, order, 8), forwardScaled(level, order, 1),
            inverseScaled(level, order, 2);
        const float factor = 1.0f / float(plain.points());
        for (FftOp op : kFftOps) {
            const std::vector<float> input = fftRandomInput(plain.points(), unsigned(order) + 3);
            std::vector<float> expected = fftRun(plain, op, input);
            for (float& f : expected)
                f *= factor;
            const FftLevelSpec& scaled = fftIsInverse(op) ? inverseScaled : forwardScaled;
            EXPECT_TRUE(sameBits(expected, fftRun(scaled, op, input)))
                << "order " << order << ", " << fftOpName(op);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FftLevels, ::testing::Range(0, simd::levelCount), fftLevelTestName);

class FftLevelsSlow : public FftLevels
{
};

TEST_P(FftLevelsSlow, EveryPlacementGivesTheSameBits)
{
    expectEveryPlacementGivesTheSameBits(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(Levels, FftLevelsSlow, ::testing::Range(0, simd::levelCount), fftLevelTestName);

// Level 5 at the end of its medium range (order 19, the two-level real twiddles) and at its first
// large order (20, a level-5 spec of its own layout): the oracle bound with every operation, and
// the same bits at a third of the placements.
TEST(FftLevel5, TheLastMediumOrderAndTheFirstLargeOne)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(5);
    for (std::int32_t order : {19, 20}) {
        const FftLevelSpec spec(5, order, kFlags[order % 4]);
        ASSERT_EQ(spec.get()->level, 5);
        for (FftOp op : kFftOps) {
            const std::vector<float> input = fftRandomInput(spec.points(), unsigned(order) + 3);
            const std::vector<float> output = fftRun(spec, op, input);
            EXPECT_LT(fftOracleError(spec, op, input, output), fftOracleBound(order))
                << fftOpName(op) << ", order " << order;
            const auto placements = fftPlacements();
            for (std::size_t i = 0; i < placements.size(); i += 3) {
                EXPECT_TRUE(sameBits(output, fftRun(spec, op, input, placements[i], FftWork::none)))
                    << fftOpName(op) << ", " << fftPlacementName(placements[i]);
            }
        }
    }
}

// Up to order 6 every level from 0 to 4 runs the same small kernels and real post-processing.
TEST(FftLevelAgreement, OrdersUpToSixAreIdenticalAtLevelsZeroToFour)
{
    for (std::int32_t order = 0; order <= 6; ++order) {
        for (std::int32_t flag : kFlags) {
            const FftLevelSpec base(0, order, flag);
            for (FftOp op : kFftOps) {
                const std::vector<float> input = fftRandomInput(base.points(), unsigned(order) + 2);
                const std::vector<float> reference = fftRun(base, op, input);
                for (int level : fftTestLevels()) {
                    if (level == 0 || level > 4)
                        continue;
                    const FftLevelSpec spec(level, order, flag);
                    EXPECT_TRUE(sameBits(reference, fftRun(spec, op, input)))
                        << fftLevelName(level) << ", order " << order << ", flag " << flag << ", "
                        << fftOpName(op);
                }
            }
        }
    }
}

} // namespace
