/*
 * Checks the in-memory streams: StringInputStream and StringOutputStream over text,
 * VectorInputStream and VectorOutputStream over a byte vector. The string streams are driven
 * through both their byte and their character calls, since both work on the same text. The vector
 * test writes first and then reads the same vector back.
 */
#include "base/core/StringInputStream.h"
#include "base/core/StringOutputStream.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF8Encoding.h"

#include <gtest/gtest.h>

namespace base::core {
namespace {

TEST(StringInputStreamTest, BytesAreUtf32BigEndian)
{
    StringInputStream in(String("A"));
    EXPECT_FALSE(in.isBinary());
    EXPECT_EQ(in.readByte(), 0x00);
    EXPECT_EQ(in.readByte(), 0x00);
    EXPECT_EQ(in.readByte(), 0x00);
    EXPECT_EQ(in.readByte(), 0x41);
    // At the end readByte throws, while read reports 0 bytes.
    EXPECT_THROW(in.readByte(), EOSException);
    std::uint8_t buffer[4];
    EXPECT_EQ(in.read(buffer, 4), 0u);
}

TEST(StringInputStreamTest, CharactersIgnoreTheEncoding)
{
    StringBuilder text;
    text.appendChar(0x1F600);
    text.appendChar('b');
    StringInputStream in(text.toString());
    EXPECT_EQ(in.readCharacter(UTF8Encoding::instance()), 0x1F600u);
    std::uint8_t buffer[8];
    // The character read moved on by four bytes, so only the four of 'b' remain of the eight asked
    // for.
    EXPECT_EQ(in.read(buffer, 8), 4u);
    EXPECT_EQ(buffer[3], 'b');
    EXPECT_THROW(in.readCharacter(), EOSException);
}

TEST(StringOutputStreamTest, BytesAndCharacters)
{
    StringOutputStream out;
    EXPECT_TRUE(out.toString().isEmpty());
    EXPECT_EQ(out.toString().data(), nullptr);
    const std::uint8_t a[] = {0, 0, 0, 0x41};
    out.write(a, 4);
    out.writeCharacter(0x41, UTF8Encoding::instance());
    out.writeCharacters(String("\xC3\xA9"));
    // 00 01 F6 alone is incomplete; the fourth byte further down completes 0x1F600.
    out.writeByte(0);
    out.writeByte(1);
    out.writeByte(0xF6);
    EXPECT_EQ(out.toString().toUtf8(), "AA\xC3\xA9"); // the pending code point is not shown
    out.writeByte(0);
    EXPECT_EQ(out.toString().toUtf8(), "AA\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_FALSE(out.isBinary());
}

TEST(VectorStreamTest, ReadAndWrite)
{
    std::vector<std::uint8_t> empty;
    VectorInputStream none(empty);
    std::uint8_t buffer[4];
    EXPECT_EQ(none.read(buffer, 4), 0u);

    std::vector<std::uint8_t> bytes;
    VectorOutputStream out(bytes);
    out.writeByte(1);
    const std::uint8_t more[] = {2, 3, 4};
    out.write(more, 3);
    out.write(more, 0);
    // The expected bytes show the form of a string: its length in four bytes, high byte first,
    // then the text.
    out.writeString(String("hi"));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 2, 'h', 'i'}));

    VectorInputStream in(bytes);
    EXPECT_EQ(in.read(buffer, 4), 4u);
    EXPECT_EQ(in.readString().toUtf8(), "hi");
    // The stream has to look at the vector's current size and storage on each read, as push_back
    // can move the elements.
    bytes.push_back(9); // appended meanwhile: read too
    EXPECT_EQ(in.readByte(), 9);
    EXPECT_EQ(in.read(buffer, 4), 0u);
}

} // namespace
} // namespace base::core
