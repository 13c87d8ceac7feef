#include "signal/fft/SmallKernels.h"

#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

using simd::FftSmallKernelBlock;
using simd::testing::GuardedBuffer;

constexpr float kHalfRoot2 = 0.70710677f;

std::vector<float> randomFloats(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& f : v)
        f = dist(gen);
    return v;
}

// One kernel of a block with the number of floats it reads and writes.
struct Slot
{
    const char* name;
    std::size_t floats;
    simd::FftKernel* plain;
    simd::FftScaledKernel* scaled;
};

std::vector<Slot> slotsOf(const FftSmallKernelBlock& b)
{
    std::vector<Slot> slots;
    for (int i = 0; i < 6; ++i) {
        slots.push_back({"real", std::size_t{1} << i, b.real[i], b.realScaled[i]});
        slots.push_back({"complex", std::size_t{2} << i, b.complex[i], b.complexScaled[i]});
    }
    return slots;
}

std::vector<float> run(simd::FftKernel* k, const std::vector<float>& in)
{
    std::vector<float> out(in.size());
    k(in.data(), out.data());
    return out;
}

// Double-precision reference of a real forward into the paired layout.
std::vector<double> realForwardReference(const std::vector<float>& x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum;
        for (std::size_t i = 0; i < n; ++i)
            sum += double(x[i]) * std::polar(1.0, -2 * std::numbers::pi * double(i * k) / double(n));
        if (k == 0) {
            out[0] = sum.real();
        } else if (k == n / 2) {
            out[1] = sum.real();
        } else {
            out[2 * k] = sum.real();
            out[2 * k + 1] = sum.imag();
        }
    }
    return out;
}

std::vector<double> complexReference(const std::vector<float>& z, int sign)
{
    const std::size_t m = z.size() / 2;
    std::vector<double> out(2 * m);
    for (std::size_t k = 0; k < m; ++k) {
        std::complex<double> sum;
        for (std::size_t i = 0; i < m; ++i) {
            sum += std::complex<double>(z[2 * i], z[2 * i + 1]) *
                   std::polar(1.0, sign * 2 * std::numbers::pi * double(i * k % m) / double(m));
        }
        out[2 * k] = sum.real();
        out[2 * k + 1] = sum.imag();
    }
    return out;
}

void expectNear(const std::vector<float>& got, const std::vector<double>& want, double tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "index " << i;
}

const FftSmallKernelBlock& forward0()
{
    return simd::fftSmallForwardKernels[0];
}
const FftSmallKernelBlock& inverse0()
{
    return simd::fftSmallInverseKernels[0];
}

TEST(SmallKernels, ExactVectorsOfOrdersZeroToThree)
{
    EXPECT_EQ(run(forward0().real[0], {3.5f}), (std::vector<float>{3.5f}));
    EXPECT_EQ(run(forward0().real[1], {3, 5}), (std::vector<float>{8, -2}));
    EXPECT_EQ(run(inverse0().real[1], {3, 5}), (std::vector<float>{8, -2}));

    struct Case
    {
        std::vector<float> in, forward, inverse;
    };
    const Case units[] = {
        {{1, 0, 0, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}},
        {{0, 1, 0, 0}, {1, -1, 0, -1}, {1, -1, 1, -1}},
        {{0, 0, 1, 0}, {1, 1, -1, 0}, {2, 0, -2, 0}},
        {{0, 0, 0, 1}, {1, -1, 0, 1}, {0, -2, 0, 2}},
    };
    for (const Case& c : units) {
        EXPECT_EQ(run(forward0().real[2], c.in), c.forward);
        EXPECT_EQ(run(inverse0().real[2], c.in), c.inverse);
    }
    EXPECT_EQ(run(forward0().real[3], {0, 1, 0, 0, 0, 0, 0, 0}),
              (std::vector<float>{1, -1, kHalfRoot2, -kHalfRoot2, 0, -1, -kHalfRoot2, -kHalfRoot2}));
}

TEST(SmallKernels, ImpulseConstantAndAlternatingBlocks)
{
    for (int order = 0; order <= 5; ++order) {
        SCOPED_TRACE(order);
        const std::size_t n = std::size_t{1} << order;
        std::vector<float> impulse(n, 0.0f), ones(n, 1.0f), alternating(n);
        impulse[0] = 1.0f;
        for (std::size_t i = 0; i < n; ++i)
            alternating[i] = i % 2 ? -1.0f : 1.0f;

        const std::vector<float> fromImpulse = run(forward0().real[order], impulse);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(fromImpulse[i], i < 2 || i % 2 == 0 ? 1.0f : 0.0f) << i;
        const std::vector<float> fromOnes = run(forward0().real[order], ones);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(fromOnes[i], i == 0 ? float(n) : 0.0f) << i;
        if (n >= 2) {
            const std::vector<float> fromAlternating = run(forward0().real[order], alternating);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(fromAlternating[i], i == 1 ? float(n) : 0.0f) << i;
        }
    }
}

TEST(SmallKernels, RealKernelsMatchTheReferenceAndInvertToNTimesTheInput)
{
    for (int order = 2; order <= 5; ++order) {
        SCOPED_TRACE(order);
        const std::size_t n = std::size_t{1} << order;
        const std::vector<float> x = randomFloats(n, 10 + order);
        const std::vector<float> spectrum = run(forward0().real[order], x);
        expectNear(spectrum, realForwardReference(x), 4e-6 * n);
        const std::vector<float> back = run(inverse0().real[order], spectrum);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(back[i], n * x[i], 1e-5 * n) << i;
    }
}

TEST(SmallKernels, OneInnerBinInvertsToACosineOrASine)
{
    constexpr std::size_t n = 16;
    for (std::size_t k = 1; k < n / 2; ++k) {
        std::vector<float> re(n, 0.0f), im(n, 0.0f);
        re[2 * k] = 1.0f;
        im[2 * k + 1] = 1.0f;
        const std::vector<float> c = run(inverse0().real[4], re), s = run(inverse0().real[4], im);
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = 2 * std::numbers::pi * double(k * i) / n;
            EXPECT_NEAR(c[i], 2 * std::cos(angle), 1e-6) << k << "," << i;
            EXPECT_NEAR(s[i], -2 * std::sin(angle), 1e-6) << k << "," << i;
        }
    }
}

TEST(SmallKernels, ComplexKernelsMatchTheReferenceInBothDirections)
{
    for (int log = 0; log <= 5; ++log) {
        SCOPED_TRACE(log);
        const std::size_t m = std::size_t{1} << log;
        const std::vector<float> z = randomFloats(2 * m, 20 + log);
        expectNear(run(forward0().complex[log], z), complexReference(z, -1), 4e-6 * m);
        expectNear(run(inverse0().complex[log], z), complexReference(z, +1), 4e-6 * m);

        // Impulse at point 1: e^(-+2 pi i k / M) at point k.
        if (m < 2)
            continue;
        std::vector<float> impulse(2 * m, 0.0f);
        impulse[2] = 1.0f;
        const std::vector<float> f = run(forward0().complex[log], impulse);
        const std::vector<float> b = run(inverse0().complex[log], impulse);
        EXPECT_NEAR(f[2], std::cos(2 * std::numbers::pi / m), 1e-7);
        EXPECT_NEAR(f[3], -std::sin(2 * std::numbers::pi / m), 1e-7);
        EXPECT_NEAR(b[3], std::sin(2 * std::numbers::pi / m), 1e-7);
    }
}

// Every slot: in place equals out of place, misaligned equals aligned, scale 1 equals unscaled bit
// for bit, the scale is applied once, and nothing outside the kernel's floats is written.
TEST(SmallKernels, EverySlotIsInPlaceSafeAlignmentBlindAndScalesOnce)
{
    for (const FftSmallKernelBlock* block : {&forward0(), &inverse0()}) {
        for (const Slot& slot : slotsOf(*block)) {
            SCOPED_TRACE(::testing::Message() << slot.name << " " << slot.floats);
            const std::vector<float> x = randomFloats(slot.floats, unsigned(slot.floats));
            const std::vector<float> reference = run(slot.plain, x);

            std::vector<float> inPlace = x;
            slot.plain(inPlace.data(), inPlace.data());
            EXPECT_EQ(std::memcmp(inPlace.data(), reference.data(), 4 * x.size()), 0);

            std::vector<float> one(x.size());
            slot.scaled(x.data(), one.data(), 1.0f);
            EXPECT_EQ(std::memcmp(one.data(), reference.data(), 4 * x.size()), 0);

            std::vector<float> half(x.size());
            slot.scaled(x.data(), half.data(), 0.5f); // exact: a power of two
            for (std::size_t i = 0; i < x.size(); ++i)
                EXPECT_EQ(half[i], reference[i] * 0.5f) << i;

            for (std::size_t offset : {4, 8, 12}) {
                GuardedBuffer src(4 * x.size(), offset), dst(4 * x.size(), 16 - offset);
                std::memcpy(src.data(), x.data(), 4 * x.size());
                slot.plain(src.as<float>(), dst.as<float>());
                EXPECT_EQ(std::memcmp(dst.data(), reference.data(), 4 * x.size()), 0) << offset;
                EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact());
                slot.scaled(src.as<float>(), src.as<float>(), 3.0f);
                EXPECT_TRUE(src.guardsIntact());
            }
        }
    }
}

// Each level's blocks give the level-0/1 bits (the scaled 16- and 32-point complex kernels of
// level 5 may differ in the last bits).
TEST(SmallKernels, LevelsZeroToFourGiveTheSameBits)
{
    for (int level = 0; level < simd::levelCount; ++level) {
        if (!simd::testing::machineRuns(level))
            continue;
        for (bool forward : {true, false}) {
            const auto& mine =
                forward ? simd::fftSmallForwardKernels[level] : simd::fftSmallInverseKernels[level];
            const auto reference = slotsOf(forward ? forward0() : inverse0());
            const auto slots = slotsOf(mine);
            for (std::size_t i = 0; i < slots.size(); ++i) {
                const std::vector<float> x = randomFloats(slots[i].floats, 77);
                EXPECT_EQ(run(slots[i].plain, x), run(reference[i].plain, x))
                    << "level " << level << " slot " << i;
                if (level == 5 && std::string(slots[i].name) == "complex" && slots[i].floats >= 32)
                    continue;
                std::vector<float> a(x.size()), b(x.size());
                slots[i].scaled(x.data(), a.data(), 0.3f);
                reference[i].scaled(x.data(), b.data(), 0.3f);
                EXPECT_EQ(a, b) << "level " << level << " slot " << i;
            }
        }
    }
}

TEST(SmallKernels, CopiesMoveTheWordsUnchanged)
{
    const float nan = std::bit_cast<float>(0x7FC01234u);
    float out[2] = {};
    forward0().real[0](&nan, out);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[0]), 0x7FC01234u);
    const float pair[2] = {-0.0f, nan};
    inverse0().complex[0](pair, out);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[0]), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[1]), 0x7FC01234u);
}

} // namespace
