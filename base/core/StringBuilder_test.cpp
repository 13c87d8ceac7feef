/*
 * Exercises StringBuilder from its inline storage through heap growth, byte decoding, number text
 * and copies, along with formatToBuffer. Tests fill a builder of their own and read the outcome
 * through toString(), codePoints() or capacity(), so they depend on no shared state or order.
 * Exact capacities are asserted, which ties these tests to the growth rule as well as to the text.
 * For UTF-8, decodeThroughStream supplies the expected result: it decodes one code point at a
 * time, and the builder's bulk append has to match it in code points and in kind of error.
 */
#include "base/core/StringBuilder.h"

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/UTF16BEEncoding.h"
#include "base/core/UTF32LEEncoding.h"
#include "base/core/UTF8Encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace base::core {
namespace {

TEST(StringBuilderTest, CrossingTheInlineCapacity)
{
    StringBuilder builder;
    EXPECT_EQ(builder.capacity(), 2048);
    // 2047 code points and the terminating 0 fill the 2048 inline entries exactly, so the capacity
    // must not have moved yet.
    for (std::uint32_t i = 0; i < 2047; ++i)
        builder.appendChar('a' + i % 26);
    EXPECT_EQ(builder.capacity(), 2048);
    builder.appendChar('!'); // the 2048th code point needs a 2049th entry for the 0
    EXPECT_EQ(builder.capacity(), 8192);
    EXPECT_EQ(builder.length(), 2048);
    // Index length() may be read: it holds the terminating 0, here in the new heap storage.
    EXPECT_EQ(builder[2048], 0u);
    // 2048 + 6144 = 8192 code points; with the 0 that is 8193 entries, one more than the heap
    // storage has, so it quadruples a second time.
    for (std::uint32_t i = 0; i < 6144; ++i)
        builder.appendChar('b');
    EXPECT_EQ(builder.capacity(), 4 * 8192);
    const String text = builder.toString();
    ASSERT_EQ(text.length(), 8192);
    // These code points were written inline and have been moved twice since; a growth step that
    // copied too few would show here.
    for (std::uint32_t i = 0; i < 2047; ++i)
        ASSERT_EQ(text[i], 'a' + i % 26) << i;
    EXPECT_EQ(text[2047], '!');
    EXPECT_EQ(text[8191], 'b');
}

TEST(StringBuilderTest, LargeAppendsReserveInOneStep)
{
    StringBuilder builder;
    std::vector<std::uint32_t> many(10000, 'z');
    builder.appendCodePoints(many.data(), static_cast<std::int64_t>(many.size()));
    // Quadrupling 2048 gives 8192, too little for 10000 code points, so the capacity becomes twice
    // the need in one step.
    EXPECT_EQ(builder.capacity(), 20000);
    // A count of zero or below appends nothing and leaves the length alone.
    builder.appendCodePoints(many.data(), 0);
    builder.appendCodePoints(many.data(), -3);
    EXPECT_EQ(builder.length(), 10000);

    std::string utf8(6000, 'q');
    StringBuilder decoded;
    decoded.append(utf8.data(), static_cast<std::int32_t>(utf8.size()), UTF8Encoding::instance());
    // 6000 code points would fit into 8192 entries, yet 12000 is expected: the byte append
    // reserves by the same doubling of the need as appendCodePoints.
    EXPECT_EQ(decoded.capacity(), 12000);
    EXPECT_EQ(decoded.toString().toUtf8(), utf8);
}

TEST(StringBuilderTest, DecoderErrorsKeepWhatCameBefore)
{
    StringBuilder builder;
    // 0xE2 opens a three-byte sequence, but 0x41 cannot continue it. The error must leave "ab" in
    // place and the builder usable, since the next append goes on from there.
    EXPECT_THROW(builder.append("ab\xE2\x41\x41", 5, UTF8Encoding::instance()), IOException);
    EXPECT_EQ(builder.toString().toUtf8(), "ab");
    // Here the sequence is cut off after two of its three bytes, which counts as end of stream
    // rather than as invalid bytes.
    EXPECT_THROW(builder.append("c\xE2\x82", 3, UTF8Encoding::instance()), EOSException);
    EXPECT_EQ(builder.toString().toUtf8(), "abc");
}

TEST(StringBuilderTest, TextAppends)
{
    StringBuilder builder("K\xC3\xB6ln ");
    builder.appendBool(true);
    builder.appendChar(' ');
    builder.appendBool(false);
    builder.appendLine(String("!"));
    builder.appendChar(0);
    builder << "x" << String("y");
    const String text = builder.toString();
    // 5 code points of "Köln " + 4 + 1 + 5 + 2 for "!" and its line feed + 1 for the 0 + 2 = 20.
    // In UTF-8 it is 21 bytes because ö takes two; the explicit size below keeps the embedded 0
    // from ending the expected text.
    EXPECT_EQ(text.length(), 20);
    EXPECT_EQ(text.toUtf8(), std::string("K\xC3\xB6ln true false!\n\0xy", 21));
}

TEST(StringBuilderTest, IntegerFormats)
{
    struct Case
    {
        // Lambdas without captures convert to this plain pointer, so one table can drive append
        // methods with different parameter types.
        void (*append)(StringBuilder&);
        const char* text;
    };
    // The minimum values have no positive counterpart in their type, so formatting by negating
    // first would overflow. In the hex rows byteCount decides the width: 0x1F in 2 bytes is padded
    // to 001f, 0x1234 in 1 byte keeps only 34, and a count of 0 or -1 leaves the bare prefix.
    const Case cases[] = {
        {[](StringBuilder& b) { b.appendInt(0); }, "0"},
        {[](StringBuilder& b) { b.appendInt(-42); }, "-42"},
        {[](StringBuilder& b) { b.appendInt(std::numeric_limits<std::int32_t>::min()); }, "-2147483648"},
        {[](StringBuilder& b) { b.appendLong(-7L); }, "-7"},
        {[](StringBuilder& b) { b.appendUInt64(std::numeric_limits<std::uint64_t>::max()); },
         "18446744073709551615"},
        {[](StringBuilder& b) { b.appendInt64(std::numeric_limits<std::int64_t>::min()); },
         "-9223372036854775808"},
        {[](StringBuilder& b) { b.appendInt64(1234567890123LL); }, "1234567890123"},
        {[](StringBuilder& b) { b.appendHex(0x1F, 2); }, "0x001f"},
        {[](StringBuilder& b) { b.appendHex(0x1234, 1); }, "0x34"},
        {[](StringBuilder& b) { b.appendHex(0x1234, 0); }, "0x"},
        {[](StringBuilder& b) { b.appendHex(0x1234, -1); }, "0x"},
        {[](StringBuilder& b) { b.appendHex(0xFEDCBA9876543210ull, 8); }, "0xfedcba9876543210"},
    };
    for (const Case& c : cases) {
        StringBuilder builder;
        c.append(builder);
        EXPECT_EQ(builder.toString().toUtf8(), c.text);
    }
}

TEST(StringBuilderTest, DoubleFormat)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // The ".0" goes at the very end, even behind an exponent or "inf": 1e-5 prints as "1e-05" and
    // becomes "1e-05.0". 123456789 rounds to "1.23457e+08", which has a '.' already and stays as
    // it is.
    const Case cases[] = {{0.5, "0.5"},           {2.0, "2.0"},
                          {3.0, "3.0"},           {1e-5, "1e-05.0"},
                          {100000.0, "100000.0"}, {1e20, "1e+20.0"},
                          {1e100, "1e+100.0"},    {0.1, "0.1"},
                          {-0.0, "-0.0"},         {123456789.0, "1.23457e+08"},
                          {0.0001, "0.0001"},     {1.0 / 3.0, "0.333333"},
                          {HUGE_VAL, "inf.0"},    {-HUGE_VAL, "-inf.0"}};
    for (const Case& c : cases) {
        StringBuilder builder;
        builder.appendDouble(c.value);
        EXPECT_EQ(builder.toString().toUtf8(), c.text) << c.value;
    }
}

TEST(StringBuilderTest, FormatToBuffer)
{
    char buffer[8];
    EXPECT_EQ(formatToBuffer(buffer, sizeof buffer, "%d", 1234), 4);
    EXPECT_STREQ(buffer, "1234");
    // 13 characters and the zero do not fit into 8 bytes. The result is -1, not the needed length
    // that snprintf would return.
    EXPECT_EQ(formatToBuffer(buffer, sizeof buffer, "%s", "too long text"), -1);
    EXPECT_EQ(formatToBuffer(buffer, sizeof buffer, "%g", 2.5), 3);
    EXPECT_STREQ(buffer, "2.5");
}

TEST(StringBuilderTest, ToStringCopies)
{
    StringBuilder builder("abc");
    const String first = builder.toString();
    builder.appendChar('d');
    EXPECT_EQ(first.toUtf8(), "abc");
    EXPECT_EQ(builder.toString().toUtf8(), "abcd");
    // Even with no change in between, each call makes a record of its own.
    EXPECT_NE(builder.toString().data(), builder.toString().data());
}

// What the decoder gives reading a memory stream: the code points before a 0 or an error, and
// the error (0 none, 1 invalid bytes, 2 end of stream).
std::pair<std::vector<std::uint32_t>, int> decodeThroughStream(const std::string& bytes)
{
    MemoryInputStream stream(bytes.data(), bytes.size());
    // Declared outside the try block so that the handlers can still return what was decoded before
    // the error.
    std::vector<std::uint32_t> codePoints;
    try {
        while (!stream.atEnd()) {
            const std::uint32_t c = UTF8Encoding::instance().decode(stream);
            if (c == 0)
                break;
            codePoints.push_back(c);
        }
    } catch (const EOSException&) {
        // Caught ahead of IOException so that a cut-off sequence is still reported as 2 if the
        // broader handler would match it too.
        return {codePoints, 2};
    } catch (const IOException&) {
        return {codePoints, 1};
    }
    return {codePoints, 0};
}

TEST(StringBuilderTest, Utf8AppendAgreesWithTheDecoder)
{
    // Covers cut-off sequences, wrong lead and continuation bytes, an embedded 0, an overlong 0, a
    // surrogate and values beyond Unicode. Some literals are split because a hex escape runs on
    // through any hex digit: "\x9F" followed directly by "e" would be read as one escape.
    const std::string inputs[] = {"plain",
                                  "Gr\xC3\xBC\xC3\x9F"
                                  "e \xE2\x82\xAC \xF0\x9F\x98\x80",
                                  "a\xC3",
                                  "a\xE2\x82",
                                  "a\xF0\x9F\x98",
                                  "a\xFF",
                                  "a\x80"
                                  "b",
                                  "\xC3\x41",
                                  "\xE2\x41\x41",
                                  "\xE2\x82\x41",
                                  "\xF0\x9F\x98\x41",
                                  std::string("a\0b", 3),
                                  "\xC0\x80z",
                                  "\xF7\xBF\xBF\xBF",
                                  "\xED\xA0\x80",
                                  "\xF8\x88\x80\x80\x80",
                                  "\xE2\x41"};
    for (const std::string& input : inputs) {
        const auto [expected, expectedError] = decodeThroughStream(input);
        StringBuilder builder;
        int error = 0;
        try {
            builder.append(input.data(), static_cast<std::int32_t>(input.size()), UTF8Encoding::instance());
        } catch (const EOSException&) {
            error = 2;
        } catch (const IOException&) {
            error = 1;
        }
        EXPECT_EQ(error, expectedError) << input;
        // Compares code points rather than UTF-8 text: toUtf8 drops values above 0x10FFFF, which
        // would hide a difference there.
        EXPECT_EQ(std::vector<std::uint32_t>(builder.codePoints(), builder.codePoints() + builder.length()),
                  expected)
            << input;
    }
}

TEST(StringBuilderTest, AppendsInOtherEncodings)
{
    StringBuilder builder;
    // Both arrays contain zero bytes, so the end of the input comes from the count and not from a
    // terminator. One builder may take text in several encodings, as it stores only code points.
    const char be[] = {0, 'h', 0, 'i'};
    builder.append(be, 4, UTF16BEEncoding::instance());
    const char le32[] = {'!', 0, 0, 0};
    builder.append(le32, 4, UTF32LEEncoding::instance());
    EXPECT_EQ(builder.toString().toUtf8(), "hi!");
}

} // namespace
} // namespace base::core
