// The large orders: tiled bit reversal, rows (recursing once where the split needs it) and
// column passes, checked through the public transforms.
#include "signal/fft/FftReal.h"
#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using simd::testing::GuardedBuffer;

struct SpecDeleter
{
    void operator()(FftRealSpec* s) const { simdFftRealDestroy(s); }
};
using SpecPtr = std::unique_ptr<FftRealSpec, SpecDeleter>;

SpecPtr makeSpec(std::int32_t order, std::int32_t flag)
{
    FftRealSpec* spec = nullptr;
    EXPECT_EQ(simdFftRealCreate(&spec, order, flag, 0), 0) << order;
    return SpecPtr(spec);
}

// Order 18 is the first large order at levels 0 and 1, order 21 the first with tiled permutation.
constexpr std::int32_t kOrders[] = {18, 21};

// Out of place from a block 4 or 8 bytes off alignment, in place, and aligned out of place give the
// same bits; the source of an out-of-place call is untouched and nothing past the N floats moves.
TEST(FftLarge, PlacementAndAlignmentDoNotChangeTheBits)
{
    for (std::int32_t order : kOrders) {
        SCOPED_TRACE(order);
        const std::size_t n = std::size_t{1} << order;
        const std::size_t bytes = 4 * n;
        const SpecPtr spec = makeSpec(order, 2);
        std::int32_t workBytes = 0;
        ASSERT_EQ(simdFftRealBufferSize(spec.get(), &workBytes), 0);
        std::vector<std::uint8_t> work(std::size_t(workBytes) + 3);
        const std::vector<float> x = simd::testing::fftRandomInput(n, unsigned(order));

        std::vector<float> reference(n);
        ASSERT_EQ(simdFftRealForward(x.data(), reference.data(), spec.get(), work.data()), 0);
        std::vector<float> referenceBack(n);
        ASSERT_EQ(simdFftRealInverse(reference.data(), referenceBack.data(), spec.get(), nullptr), 0);

        std::vector<float> inPlace = x;
        ASSERT_EQ(simdFftRealForward(inPlace.data(), inPlace.data(), spec.get(), nullptr), 0);
        EXPECT_EQ(std::memcmp(inPlace.data(), reference.data(), bytes), 0);

        for (std::size_t offset : {4, 8}) {
            GuardedBuffer src(bytes, offset), dst(bytes, 12 - offset);
            std::memcpy(src.data(), x.data(), bytes);
            ASSERT_EQ(simdFftRealForward(src.as<float>(), dst.as<float>(), spec.get(), work.data() + 3), 0);
            EXPECT_EQ(std::memcmp(dst.data(), reference.data(), bytes), 0) << offset;
            EXPECT_EQ(std::memcmp(src.data(), x.data(), bytes), 0) << offset;
            ASSERT_EQ(simdFftRealInverse(dst.as<float>(), dst.as<float>(), spec.get(), nullptr), 0);
            EXPECT_EQ(std::memcmp(dst.data(), referenceBack.data(), bytes), 0) << offset;
            EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact());
        }

        double err = 0, norm = 0;
        for (std::size_t i = 0; i < n; ++i) {
            err += (double(referenceBack[i]) - x[i]) * (double(referenceBack[i]) - x[i]);
            norm += double(x[i]) * x[i];
        }
        EXPECT_LT(std::sqrt(err / norm), 3 * FLT_EPSILON * order);
    }
}

// Every point carries the scale once: a forward-scaled spec gives the unscaled spectrum times 1/N,
// and both-ways 1/sqrt(N) returns the block.
TEST(FftLarge, EveryPointIsScaledOnce)
{
    for (std::int32_t order : kOrders) {
        const std::size_t n = std::size_t{1} << order;
        const std::vector<float> x = simd::testing::fftRandomInput(n, 3);
        std::vector<float> plain(n), scaled(n);
        ASSERT_EQ(simdFftRealForward(x.data(), plain.data(), makeSpec(order, 8).get(), nullptr), 0);
        ASSERT_EQ(simdFftRealForward(x.data(), scaled.data(), makeSpec(order, 1).get(), nullptr), 0);
        const float invN = 1.0f / float(n);
        double worst = 0;
        for (std::size_t i = 0; i < n; ++i)
            worst = std::max(worst, std::fabs(double(scaled[i]) - plain[i] * double(invN)));
        EXPECT_LT(worst, 1e-6) << order;

        const SpecPtr sqrtSpec = makeSpec(order, 4);
        std::vector<float> y = x;
        ASSERT_EQ(simdFftRealForwardAscendingInPlace(y.data(), sqrtSpec.get(), nullptr), 0);
        ASSERT_EQ(simdFftRealInverseAscendingInPlace(y.data(), sqrtSpec.get(), nullptr), 0);
        for (std::size_t i = 0; i < n; i += 997)
            ASSERT_NEAR(y[i], x[i], 1e-5) << order << ":" << i;
    }
}

} // namespace
