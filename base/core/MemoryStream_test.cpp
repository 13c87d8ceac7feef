/*
 * Checks the memory streams at their limits, meaning a full buffer and the end of the input, and
 * then how the streams treat text encodings. Each test uses small local arrays that outlive the
 * streams on them.
 */
#include "base/core/MemoryInputStream.h"
#include "base/core/MemoryOutputStream.h"

#include "base/core/Exception.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/UTF16LEEncoding.h"
#include "base/core/UTF8Encoding.h"

#include <gtest/gtest.h>

namespace base::core {
namespace {

TEST(MemoryStreamTest, OutputRefusesToPassItsCapacity)
{
    std::uint8_t buffer[4] = {};
    MemoryOutputStream stream(buffer, sizeof buffer);
    const std::uint8_t five[] = {1, 2, 3, 4, 5};
    {
        // A separate stream, so the refused write is seen to leave both position and buffer
        // untouched.
        MemoryOutputStream fresh(buffer, sizeof buffer);
        EXPECT_THROW(fresh.write(five, 5), IOException);
        EXPECT_EQ(fresh.position(), 0u);
        EXPECT_EQ(buffer[0], 0);
    }
    stream.write(five, 4);
    EXPECT_EQ(stream.position(), 4u);
    try {
        stream.writeByte(9);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "End of valid memory area reached");
    }
    // A full stream still accepts an empty write, as zero bytes fit into zero room.
    stream.write(five, 0);
    EXPECT_EQ(stream.position(), 4u);
    EXPECT_EQ(buffer[3], 4);
}

TEST(MemoryStreamTest, InputReadsToItsEnd)
{
    const std::uint8_t bytes[] = {7, 8, 9};
    MemoryInputStream stream(bytes, sizeof bytes);
    std::uint8_t buffer[10];
    EXPECT_EQ(stream.read(buffer, 10), 3u);
    EXPECT_EQ(stream.read(buffer, 10), 0u);
    // At the end, read returns 0 but readByte has no such value to return and throws.
    EXPECT_THROW(stream.readByte(), EOSException);
    EXPECT_EQ(stream.available(), 0);
}

TEST(MemoryStreamTest, DefaultEncodingIsUtf8)
{
    // The UTF-8 form of U+00E9, two bytes that must decode to one character.
    const std::string text = "\xC3\xA9";
    MemoryInputStream stream(text.data(), text.size());
    EXPECT_EQ(&stream.getEncoding(), &UTF8Encoding::instance());
    EXPECT_EQ(stream.readCharacter(), 0xE9u);
    std::uint8_t buffer[8];
    MemoryOutputStream out(buffer, sizeof buffer, &UTF16LEEncoding::instance());
    out.writeCharacter(0xE9);
    EXPECT_EQ(out.position(), 2u);
    // A little-endian text encoding does not change the stream's endian mode.
    EXPECT_EQ(out.getEndianMode(), OutputStream::bigEndian);
}

TEST(MemoryStreamTest, StdStringStreamIsText)
{
    std::string target = "x";
    StdStringOutputStream stream(target);
    stream.writeText("y\xC3\xA9");
    // The text lands after the "x" already in the target.
    EXPECT_EQ(target, "xy\xC3\xA9");
    EXPECT_FALSE(stream.isBinary());
}

} // namespace
} // namespace base::core
