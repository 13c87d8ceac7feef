/*
 * Checks the converters between float samples and little-endian file bytes. A table of edge values
 * drives the first test: a row is read, written or both, and each write goes through the
 * per-channel and the interleaved writer, which must give the same bytes. The second test writes
 * PCM16 frames for several channel counts, reads them back and expects equal floats, then asks for
 * conversions that must be refused.
 */
#include "engine/core/files/SampleConverters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace engine {
namespace {

// The two directions have their own flags because clamping and rounding lose information: 1.0f is
// written to PCM16 as 0x7FFF, but those bytes stand for 32767/32768, so that row holds for writing
// only.
struct ConversionCase
{
    const char* name;
    SampleFormat format;
    float value;                    // the float side
    std::vector<std::uint8_t> file; // the file side, little endian
    bool reads;                     // file -> value holds
    bool writes;                    // value -> file holds
};

TEST(SampleConverters, EdgeValuesConvertBothWays)
{
    // NaN compares unequal to itself, so its row can only be checked in the writing direction.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // PCM8 is centred on 128: byte 255 gives (255 - 128) / 128 = 0.9921875 and byte 0 gives -1.
    const ConversionCase cases[] = {
        {"PCM16 full scale", PCM16, 1.0f, {0xFF, 0x7F}, false, true},
        {"PCM16 negative full scale", PCM16, -1.0f, {0x00, 0x80}, true, true},
        {"PCM16 above full scale clamps", PCM16, 3.5f, {0xFF, 0x7F}, false, true},
        {"PCM16 NaN is the lowest", PCM16, nan, {0x00, 0x80}, false, true},
        {"PCM16 one step", PCM16, 0x1p-15f, {0x01, 0x00}, true, true},
        {"PCM16 half a step ties to even", PCM16, 0x1p-16f, {0x00, 0x00}, false, true},
        {"PCM16 one and a half steps ties to even", PCM16, 3 * 0x1p-16f, {0x02, 0x00}, false, true},
        {"PCM24 full scale", PCM24, 1.0f, {0xFF, 0xFF, 0x7F}, false, true},
        {"PCM24 largest", PCM24, 8388607 * 0x1p-23f, {0xFF, 0xFF, 0x7F}, true, true},
        {"PCM24 negative full scale", PCM24, -1.0f, {0x00, 0x00, 0x80}, true, true},
        {"PCM24 minus one step", PCM24, -0x1p-23f, {0xFF, 0xFF, 0xFF}, true, true},
        {"PCM32 full scale", PCM32, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}, false, true},
        {"PCM32 negative full scale", PCM32, -1.0f, {0x00, 0x00, 0x00, 0x80}, true, true},
        {"PCM32 below negative full scale", PCM32, -2.0f, {0x00, 0x00, 0x00, 0x80}, false, true},
        {"PCM32 largest reads below one",
         PCM32,
         2147483647 * 0x1p-31f,
         {0xFF, 0xFF, 0xFF, 0x7F},
         true,
         false},
        {"PCM32 one step", PCM32, 0x1p-31f, {0x01, 0x00, 0x00, 0x00}, true, true},
        {"PCM8 midpoint", PCM8, 0.0f, {128}, true, false},
        {"PCM8 lowest", PCM8, -1.0f, {0}, true, false},
        {"PCM8 highest", PCM8, 0.9921875f, {255}, true, false},
        {"Float32 as it stands", Float32, -0.1f, {0xCD, 0xCC, 0xCC, 0xBD}, true, true},
        {"Float32 beyond full scale as it stands", Float32, 2.0f, {0x00, 0x00, 0x00, 0x40}, true, true},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reads) {
            // No row expects -7, so a reader that returns true without storing a sample still
            // fails.
            float value = -7.0f;
            float* channels[] = {&value};
            ASSERT_TRUE(readSamples(c.format, c.file.data(), channels, 1, 1));
            EXPECT_EQ(value, c.value);
        }
        if (c.writes) {
            // 0xEE occurs in no row, so a byte that the writer skips shows up in the comparison.
            std::vector<std::uint8_t> bytes(c.file.size(), 0xEE);
            const float* channels[] = {&c.value};
            ASSERT_TRUE(writeSamples(c.format, channels, 1, 1, bytes.data()));
            EXPECT_EQ(bytes, c.file);
            // Refilled, or the second writer could pass on the bytes left by the first.
            std::fill(bytes.begin(), bytes.end(), 0xEE);
            ASSERT_TRUE(writeInterleavedSamples(c.format, &c.value, 1, bytes.data()));
            EXPECT_EQ(bytes, c.file);
        }
    }
}

// Channel order within a frame, for the stereo path and the general one, and formats without a
// converter.
TEST(SampleConverters, FramesInterleaveChannelsInOrder)
{
    for (const std::int32_t channels : {1, 2, 3, 6}) {
        SCOPED_TRACE(channels);
        const std::int32_t frames = 5;
        auto in = std::vector<std::vector<float>>(std::size_t(channels), std::vector<float>(frames));
        std::vector<const float*> inPointers;
        for (std::int32_t c = 0; c < channels; ++c) {
            // Each channel and frame gets its own whole number of PCM16 steps, at most 504, so a
            // swap is noticed and the round trip is exact.
            for (std::int32_t f = 0; f < frames; ++f)
                in[std::size_t(c)][std::size_t(f)] = float(c * 100 + f) * 0x1p-15f;
            inPointers.push_back(in[std::size_t(c)].data());
        }
        std::vector<std::uint8_t> bytes(std::size_t(channels * frames * 2));
        ASSERT_TRUE(writeSamples(PCM16, inPointers.data(), channels, frames, bytes.data()));
        // With two bytes per sample this is the low byte of the last channel: for six channels the
        // sample is 500 and its low byte 244.
        EXPECT_EQ(bytes[std::size_t(2 * (channels - 1))],
                  std::uint8_t((channels - 1) * 100)); // frame 0, last channel
        auto out = std::vector<std::vector<float>>(std::size_t(channels), std::vector<float>(frames));
        std::vector<float*> outPointers;
        for (auto& channel : out)
            outPointers.push_back(channel.data());
        ASSERT_TRUE(readSamples(PCM16, bytes.data(), outPointers.data(), channels, frames));
        EXPECT_EQ(out, in);
    }
    float sink = 0.0f;
    float* sinks[] = {&sink};
    const std::uint8_t byte = 0;
    // Refusal is a false result, not an exception; PCM8 can be read but not written.
    EXPECT_FALSE(readSamples(Unset, &byte, sinks, 1, 1));
    std::uint8_t out[4];
    const float* sources[] = {&sink};
    EXPECT_FALSE(writeSamples(PCM8, sources, 1, 1, out));
    EXPECT_FALSE(writeInterleavedSamples(Unset, &sink, 1, out));
}

} // namespace
} // namespace engine
