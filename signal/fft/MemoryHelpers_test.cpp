#include "signal/fft/MemoryHelpers.h"

#include "signal/dispatch/CpuProbe.h"
#include "signal/dispatch/RecordedCpus.h"
#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using simd::testing::GuardedBuffer;

// A processor that the test describes: vendor, highest leaf, leaf-2 registers, leaf-4 core count.
struct FakeProcessor
{
    bool intel = true;
    std::uint32_t maxLeaf = 4;
    CpuidRegisters leaf2{0x00230001, 0, 0, 0}; // one query, descriptor 0x23: 1 MiB
    std::uint32_t cores = 1;
};

FakeProcessor fake;

void fakeCpuid(std::uint32_t leaf, std::uint32_t, CpuidRegisters* out)
{
    *out = {};
    switch (leaf) {
    case 0:
        out->eax = fake.maxLeaf;
        if (fake.intel) {
            std::memcpy(&out->ebx, "Genu", 4);
            std::memcpy(&out->edx, "ineI", 4);
            std::memcpy(&out->ecx, "ntel", 4);
        } else {
            std::memcpy(&out->ebx, "Auth", 4);
            std::memcpy(&out->edx, "enti", 4);
            std::memcpy(&out->ecx, "cAMD", 4);
        }
        break;
    case 1:
        out->edx = 1u << 26;
        break; // SSE2 only
    case 2:
        *out = fake.leaf2;
        break;
    case 4:
        out->eax = ((fake.cores - 1) << 26) | 1;
        break;
    default:
        break;
    }
}

std::uint64_t fakeXgetbv()
{
    return 0;
}

const simd::CpuProbe fakeProbe{&fakeCpuid, &fakeXgetbv};

// Poses as `fake` for the duration of a test.
class FakeProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake = FakeProcessor{};
        simd::setCpuProbeForTesting(&fakeProbe);
    }
    void TearDown() override { simd::setCpuProbeForTesting(nullptr); }
};

TEST_F(FakeProcessorTest, DescriptorCacheSizeIsTheLargestNamedCache)
{
    EXPECT_EQ(simd::simdDescriptorCacheSize(), 1 << 20);
    fake.leaf2 = {0x43000001, 0x0000004D, 0x80EC0000, 0}; // 512 KiB, 16 MiB; ECX carries none
    EXPECT_EQ(simd::simdDescriptorCacheSize(), 16 << 20);
    fake.leaf2 = {0x00000001, 0, 0, 0x00EB2200};
    EXPECT_EQ(simd::simdDescriptorCacheSize(), 18 << 20);
    fake.leaf2 = {0x00000001, 0x0000003D, 0, 0}; // not a size the copy and clear bodies know
    EXPECT_EQ(simd::simdDescriptorCacheSize(), 0);
    fake.leaf2 = {0x00230002, 0, 0, 0}; // leaf 2 would need more than one query
    EXPECT_EQ(simd::simdDescriptorCacheSize(), 0);
    fake.leaf2 = {0x00230001, 0, 0, 0};
    fake.intel = false;
    EXPECT_EQ(simd::simdDescriptorCacheSize(), 0);
}

TEST_F(FakeProcessorTest, CoreCountComesFromLeafFourWhenThereIsOne)
{
    fake.cores = 6;
    EXPECT_EQ(simd::simdLeaf4CoreCount(), 6);
    fake.maxLeaf = 3;
    EXPECT_EQ(simd::simdLeaf4CoreCount(), 1);
}

// The cache size and core count the copy and clear decide with, on recorded processors of both
// makers (descriptors of "GenuineIntel" only; a processor whose leaf 2 names no cache, or an AMD
// one, never streams).
TEST(MemoryHelpers, CacheAnswersOfRecordedProcessors)
{
    for (const simd::testing::RecordedCpu& recorded : simd::testing::recordedCpus()) {
        SCOPED_TRACE(recorded.name);
        simd::testing::FakeCpu cpu = simd::testing::fakeCpuOf(recorded);
        simd::testing::useFakeCpu(&cpu);
        EXPECT_EQ(simd::simdDescriptorCacheSize(), recorded.descriptorCacheBytes);
        EXPECT_EQ(simd::simdLeaf4CoreCount(), recorded.leaf4Cores);
        EXPECT_EQ(simd::simdZeroStreams(64u << 20, simd::simdDescriptorCacheSize()),
                  recorded.descriptorCacheBytes > 0);
    }
    simd::testing::useFakeCpu(nullptr);
}

TEST(MemoryHelpers, StreamingDecisions)
{
    constexpr std::int32_t mib = 1 << 20;
    // Copy, levels 0 and 1: from 512 KiB, and from half the cache per core.
    EXPECT_TRUE(simd::simdCopyStreamsLevel0(600 * 1024, mib, 1));
    EXPECT_FALSE(simd::simdCopyStreamsLevel0(600 * 1024, 2 * mib, 1));
    EXPECT_TRUE(simd::simdCopyStreamsLevel0(600 * 1024, 8 * mib, 8));
    EXPECT_FALSE(simd::simdCopyStreamsLevel0(0x80000 - 1, 64 * 1024, 1));
    EXPECT_TRUE(simd::simdCopyStreamsLevel0(0x80000, 64 * 1024, 1));
    EXPECT_FALSE(simd::simdCopyStreamsLevel0(64 * mib, 0, 1));
    // Clear: strictly above 512 KiB and at least the whole cache.
    EXPECT_FALSE(simd::simdZeroStreams(0x80000, 256 * 1024));
    EXPECT_TRUE(simd::simdZeroStreams(0x80001, 256 * 1024));
    EXPECT_FALSE(simd::simdZeroStreams(mib - 1, mib));
    EXPECT_TRUE(simd::simdZeroStreams(mib, mib));
    EXPECT_FALSE(simd::simdZeroStreams(64 * mib, 0));
}

// Byte counts around every size threshold of the copy and clear bodies: the small paths, the
// 16- and 64-byte blocks, the 512 KiB streaming gate, the 256 KiB streaming blocks.
std::vector<std::size_t> thresholdSizes()
{
    std::vector<std::size_t> sizes(80);
    std::iota(sizes.begin(), sizes.end(), 1);
    for (std::size_t s : {127, 128, 129, 143, 255, 256, 257, 4095, 4103})
        sizes.push_back(s);
    for (std::size_t gate : {std::size_t{0x80000}, std::size_t{0x80000} + 15, std::size_t{0x80000} + 16}) {
        for (std::size_t d : {0, 1, 2, 17})
            sizes.push_back(gate + d), sizes.push_back(gate - d);
    }
    sizes.push_back(600 * 1024);
    sizes.push_back(2 * 0x40000 + 0x40000 / 3 + 5); // two whole streaming blocks and a partial one
    sizes.push_back((1 << 20) + 13);
    return sizes;
}

std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return v;
}

void copyEverySize()
{
    for (std::size_t n : thresholdSizes()) {
        const std::vector<std::uint8_t> source = pattern(n);
        const bool large = n > 4096;
        for (std::size_t srcOffset : {0, 4, 8, 13}) {
            for (std::size_t dstOffset : {0, 1, 8, 12, 15}) {
                if (large && srcOffset != dstOffset && dstOffset != 1)
                    continue; // keep the sanitizer run short
                SCOPED_TRACE(::testing::Message()
                             << n << " bytes, offsets " << srcOffset << "/" << dstOffset);
                GuardedBuffer src(n, srcOffset), dst(n, dstOffset);
                std::memcpy(src.data(), source.data(), n);
                ASSERT_EQ(simd::level0::simdCopy(src.data(), dst.data(), static_cast<std::int32_t>(n)), 0);
                ASSERT_EQ(std::memcmp(dst.data(), source.data(), n), 0);
                ASSERT_TRUE(dst.guardsIntact());
                ASSERT_EQ(std::memcmp(src.data(), source.data(), n), 0);
            }
        }
    }
}

void zeroEverySize()
{
    for (std::size_t n : thresholdSizes()) {
        if (n % 4 != 0) {
            for (std::size_t offset : {0, 1, 2, 3, 5, 8, 15}) {
                SCOPED_TRACE(::testing::Message() << n << " bytes at offset " << offset);
                GuardedBuffer dst(n, offset);
                std::memset(dst.data(), 0x5A, n);
                ASSERT_EQ(simd::level0::simdZeroBytes(dst.data(), static_cast<std::int32_t>(n)), 0);
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(dst.data()[i], 0) << "byte " << i;
                ASSERT_TRUE(dst.guardsIntact());
            }
        } else {
            for (std::size_t offset : {0, 4, 8, 12}) {
                SCOPED_TRACE(::testing::Message() << n / 4 << " floats at offset " << offset);
                GuardedBuffer dst(n, offset);
                std::memset(dst.data(), 0x5A, n);
                ASSERT_EQ(simd::level0::simdZero(dst.as<float>(), static_cast<std::int32_t>(n / 4)), 0);
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(dst.data()[i], 0) << "byte " << i;
                ASSERT_TRUE(dst.guardsIntact());
            }
        }
    }
}

TEST(MemoryHelpers, CopyIsExactAtEverySizeThreshold)
{
    copyEverySize();
}
TEST(MemoryHelpers, ZeroIsExactAtEverySizeThreshold)
{
    zeroEverySize();
}

// The same sizes with the streaming paths taken: a processor naming a 256 KiB cache and one core.
TEST_F(FakeProcessorTest, StreamingCopyIsExact)
{
    fake.leaf2 = {0x00000001, 0x00000043, 0, 0};
    ASSERT_EQ(simd::simdDescriptorCacheSize(), 512 * 1024);
    copyEverySize();
}

TEST_F(FakeProcessorTest, StreamingZeroIsExact)
{
    fake.leaf2 = {0x00000001, 0x00000043, 0, 0};
    zeroEverySize();
}

TEST(MemoryHelpers, ChecksComeBeforeAnyWrite)
{
    float f[2] = {1.0f, 1.0f};
    EXPECT_EQ(simd::level0::simdZero(nullptr, -1), -8);
    EXPECT_EQ(simd::level0::simdZero(f, 0), -6);
    EXPECT_EQ(simd::level0::simdZero(f, -4), -6);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(simd::level0::simdZero(f, 1), 0);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(simd::level0::simdZeroBytes(nullptr, 0), -8);
    EXPECT_EQ(simd::level0::simdZeroBytes(f, 0), -6);
    char a[4] = "abc", b[4] = "xyz";
    EXPECT_EQ(simd::level0::simdCopy(nullptr, b, 0), -8);
    EXPECT_EQ(simd::level0::simdCopy(a, nullptr, 3), -8);
    EXPECT_EQ(simd::level0::simdCopy(a, b, 0), -6);
    EXPECT_EQ(simd::level0::simdCopy(a, b, -1), -6);
    EXPECT_STREQ(b, "xyz");
}

TEST(MemoryHelpers, ScaleInPlaceRoundsEachProductOnce)
{
    // Counts around the element path (below 11), the 8-float blocks, the prefetching block part
    // (above 262144 floats); offsets of 0 to 3 floats from a 16-byte boundary.
    for (std::int32_t n : {1, 10, 11, 12, 19, 27, 1000, 0x40000 + 8, 0x40000 + 27}) {
        for (std::size_t offset : {0, 4, 8, 12}) {
            SCOPED_TRACE(::testing::Message() << n << " floats at offset " << offset);
            GuardedBuffer data(4 * static_cast<std::size_t>(n), offset);
            float* p = data.as<float>();
            for (std::int32_t i = 0; i < n; ++i)
                p[i] = 1.0f + static_cast<float>(i % 1013) * 0.37f;
            const float factor = 0.1f;
            simd::level0::simdScaleInPlace(factor, p, n);
            for (std::int32_t i = 0; i < n; ++i) {
                const float expected = (1.0f + static_cast<float>(i % 1013) * 0.37f) * factor;
                ASSERT_EQ(p[i], expected) << "float " << i;
            }
            ASSERT_TRUE(data.guardsIntact());
        }
    }
}

} // namespace
