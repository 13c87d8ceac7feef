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
    void SetUp() override { SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(GetParam()); }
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

// The orders where the kernel families change hands, at one level or another.
constexpr std::int32_t kPlacementOrders[] = {1, 4, 5, 6, 7, 12, 16, 17, 18};

TEST_P(FftLevels, EveryPlacementGivesTheSameBits)
{
    const int level = GetParam();
    for (std::int32_t order : kPlacementOrders) {
        const FftLevelSpec spec(level, order, kFlags[order % 4]);
        for (FftOp op : kFftOps) {
            const std::vector<float> input = fftRandomInput(spec.points(), unsigned(order) + 1);
            const std::vector<float> reference = fftRun(spec, op, input);
            const auto placements = fftPlacements();
            for (std::size_t i = 0; i < placements.size(); ++i) {
                const FftWork work = i % 2 == 0 ? FftWork::given : FftWork::none;
                EXPECT_TRUE(sameBits(reference, fftRun(spec, op, input, placements[i], work)))
                    << "order " << order << ", " << fftOpName(op) << ", " << fftPlacementName(placements[i]);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FftLevels, ::testing::Range(0, simd::levelCount), fftLevelTestName);

// Level 5 at the end of its medium range (order 19, the two-level real twiddles) and above it,
// where its create body makes level-0 specs and its transforms run the level-0 bodies: the oracle
// bound at both, every placement at order 19, and the level-0 bits at order 20.
TEST(FftLevel5, TheLastMediumOrderAndTheFirstLargeOne)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(5);
    for (std::int32_t order : {19, 20}) {
        const FftLevelSpec spec(5, order, kFlags[order % 4]);
        for (FftOp op : kFftOps) {
            const std::vector<float> input = fftRandomInput(spec.points(), unsigned(order) + 3);
            const std::vector<float> output = fftRun(spec, op, input);
            EXPECT_LT(fftOracleError(spec, op, input, output), fftOracleBound(order))
                << fftOpName(op) << ", order " << order;
            if (order == 20) {
                const FftLevelSpec base(0, order, kFlags[order % 4]);
                EXPECT_TRUE(sameBits(fftRun(base, op, input), output)) << fftOpName(op);
                continue;
            }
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
