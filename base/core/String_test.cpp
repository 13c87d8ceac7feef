/*
 * Checks String: sharing and counting of its records, conversion from and to UTF-8, UTF-16 and
 * other encodings, comparison, hashing, slicing and number parsing. Most tests run a table of
 * inputs against expected results and print the input when a row fails. Reference counts are
 * asserted exactly, so an extra copy held anywhere in a test would change the outcome. The last
 * test changes the process-wide C locale and has to set it back.
 */
#include "base/core/String.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF16LEEncoding.h"
#include "base/core/UTF8Encoding.h"
#include "base/core/WideStringHolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>
#include <vector>

namespace base::core {
namespace {

// Builds text that a zero-terminated UTF-8 literal cannot carry, such as an embedded 0 or values
// above 0x10FFFF.
String codePoints(std::initializer_list<std::uint32_t> values)
{
    StringBuilder builder;
    for (std::uint32_t v : values)
        builder.appendChar(v);
    return builder.toString();
}

TEST(StringTest, EmptyIsNull)
{
    const String empty = String::fromUtf8("");
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.length(), 0);
    // Emptiness is represented by having no record at all, whichever way the String was made.
    EXPECT_EQ(StringBuilder().toString().data(), nullptr);
    EXPECT_EQ(empty.compareTo(String()), 0);
    EXPECT_EQ(empty.codePoints(), nullptr);
}

TEST(StringTest, CopiesShareTheRecord)
{
    const String a = String::fromUtf8("shared");
    {
        const String b = a;
        EXPECT_EQ(b.data(), a.data());
        EXPECT_EQ(a.data()->referenceCount.load(), 2);
    }
    // The copy has left its scope and given its reference back.
    EXPECT_EQ(a.data()->referenceCount.load(), 1);
    String c;
    c = a;
    // Assigning a String to itself must not release the record on the way; a and c remain as the
    // two owners.
    c = c;
    EXPECT_EQ(a.data()->referenceCount.load(), 2);
    EXPECT_EQ(a.data()->length, 7); // the terminating 0 is counted
}

TEST(StringTest, PermanentTextIsSharedWithoutCounting)
{
    // Static: a permanent record is never freed, and must stay reachable for the leak checker.
    static const String none = String::permanent("none");
    // Read rather than assumed: what matters is only that copying, assigning and destroying leave
    // the number unchanged.
    const std::int32_t count = none.data()->referenceCount.load();
    {
        std::vector<String> copies(3, none);
        // Starts with a counted record so that the assignment has to release that one and then
        // take on a permanent one.
        String assigned = String::fromUtf8("other");
        assigned = copies[0];
        EXPECT_EQ(assigned.data(), none.data());
        EXPECT_EQ(none.data()->referenceCount.load(), count);
    }
    EXPECT_EQ(none.data()->referenceCount.load(), count);
    EXPECT_EQ(none.toUtf8(), "none");
    EXPECT_TRUE(String::permanent("").isEmpty());
    // Text beyond ASCII takes the full decoder on every path.
    static const String wide = String::permanent("gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(wide.length(), 4);
    EXPECT_EQ(String::fromUtf8("ab\xC3\xBC").toUtf8(), "ab\xC3\xBC");
}

TEST(StringTest, FromUtf8Errors)
{
    // A sequence cut off by the end of the text is told apart from a byte that can never be valid,
    // such as 0xFF below.
    EXPECT_THROW(String::fromUtf8("a\xC3"), EOSException);
    try {
        String::fromUtf8("a\xFF");
        // Reached only when nothing was thrown; the handler is written out because the message is
        // checked too.
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Invalid UTF8 encoding");
    }
}

TEST(StringTest, WideRoundTripOfASurrogatePair)
{
    // The surrogate pair makes one code point: 0x10000 + (0xD83D - 0xD800) * 0x400 + (0xDE00 -
    // 0xDC00) = 0x1F600. With 'a' the length is therefore 2, not 3.
    const char16_t wide[] = {u'a', 0xD83D, 0xDE00, 0};
    const String text = String::fromWide(wide);
    ASSERT_EQ(text.length(), 2);
    EXPECT_EQ(text[1], 0x1F600u);
    EXPECT_EQ(text.toWide(), std::u16string(wide));
}

TEST(StringTest, WideStringHolderKeepsTheTextAlive)
{
    const WideStringHolder holder(String("w\xF0\x9F\x98\x80"));
    EXPECT_EQ(std::u16string(holder.characters()), u"w\U0001F600");
    // The String passed in was a temporary, so a count of 1 means that the holder alone keeps the
    // record alive.
    EXPECT_EQ(holder.source().data()->referenceCount.load(), 1);
}

TEST(StringTest, LongWideText)
{
    // Longer than the 2048 code points a StringBuilder holds inline.
    std::u16string wide(5000, u'x');
    EXPECT_EQ(String::fromWide(wide.c_str()).length(), 5000);
}

TEST(StringTest, DecodingStopsAtZero)
{
    const char bytes[] = {'a', 0, 'b'};
    EXPECT_EQ(String::fromBytes(bytes, 3, UTF8Encoding::instance()).toUtf8(), "a");
}

TEST(StringTest, FromEncodedMeasuresInTheEncoding)
{
    // In UTF-16 the terminator is two zero bytes. The single zero after 'h' is the upper half of
    // that unit and must not end the text.
    const char bytes[] = {'h', 0, 'i', 0, 0, 0};
    EXPECT_EQ(String::fromEncoded(bytes, UTF16LEEncoding::instance()).toUtf8(), "hi");
}

TEST(StringTest, ToUtf8KeepsZeroAndDropsBeyondUnicode)
{
    const String text = codePoints({'a', 0, 0x10FFFF, 0x110000, 0xE9});
    // 1 byte for 'a', 1 for the 0, 4 for 0x10FFFF, none for 0x110000 and 2 for 0xE9 make 8.
    EXPECT_EQ(text.toUtf8(), std::string("a\0\xF4\x8F\xBF\xBF\xC3\xA9", 8));
    // Unlike toUtf8, toWide ends at an embedded 0.
    EXPECT_EQ(codePoints({'a', 0, 'b'}).toWide(), u"a");
}

TEST(StringTest, CompareTo)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // The first differing code points decide by their difference, so "a" against "c" is -2. When
    // one text is the start of the other, the result is -1 or 1 however the lengths differ in
    // kind, including against the empty String.
    const Case cases[] = {{"ab", "abc", -1}, {"abc", "ab", 1},    {"a", "b", -1},
                          {"a", "c", -2},    {"", "a", -1},       {"a", "", 1},
                          {"", "", 0},       {"same", "same", 0}, {"\xC3\xA9", "e", 0xE9 - 'e'}};
    for (const Case& c : cases)
        EXPECT_EQ(String(c.a).compareTo(String(c.b)), c.expected) << c.a << " vs " << c.b;
    // The difference of two unsigned code points, as a signed 32-bit value.
    EXPECT_EQ(codePoints({0xFFFFFFFFu}).compareTo(codePoints({1})), -2);
}

TEST(StringTest, CompareToUtf8AndEquality)
{
    EXPECT_EQ(String("K\xC3\xB6ln").compareToUtf8("K\xC3\xB6ln"), 0);
    // Only zero or not zero is checked for compareToUtf8; the sign is left open.
    EXPECT_NE(String("Koln").compareToUtf8("K\xC3\xB6ln"), 0);
    EXPECT_NE(String("ab").compareToUtf8("abc"), 0);
    EXPECT_NE(String("abc").compareToUtf8("ab"), 0);
    EXPECT_EQ(String().compareToUtf8(""), 0);
    EXPECT_TRUE(String("x") == String::fromUtf8("x"));
}

TEST(StringTest, EqualStringsHashEqually)
{
    // The two Strings have separate records, so the hash has to come from the text and not from
    // the record's address.
    EXPECT_EQ(String("hash me").hashCode(), StringBuilder("hash me").toString().hashCode());
    // Same code points in another order: a plain sum of them would fail here.
    EXPECT_NE(String("ab").hashCode(), String("ba").hashCode());
    std::unordered_set<String> set{String("a"), String("b"), String("a")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(StringTest, Substring)
{
    const String hello("hello");
    EXPECT_EQ(hello.substring(1, 3).toUtf8(), "el");
    EXPECT_EQ(hello.substring(1).toUtf8(), "ello");
    // The end is exclusive and cut back to the length. A start at or past the end gives the empty
    // String instead of an error.
    EXPECT_EQ(hello.substring(2, 100).toUtf8(), "llo");
    EXPECT_TRUE(hello.substring(5).isEmpty());
    EXPECT_TRUE(hello.substring(3, 2).isEmpty());
    EXPECT_TRUE(hello.substring(9).isEmpty());
    EXPECT_TRUE(String().substring(0).isEmpty());
}

TEST(StringTest, Split)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Empty pieces are kept at the front and in the middle, but nothing is added after a final
    // separator: "a," gives one piece and "," gives one empty piece.
    const Case cases[] = {{"a,b", {"a", "b"}}, {",a", {"", "a"}}, {"a,,b", {"a", "", "b"}},
                          {"a,", {"a"}},       {"", {}},          {",", {""}},
                          {"abc", {"abc"}}};
    for (const Case& c : cases) {
        std::vector<String> pieces;
        String(c.text).split(',', pieces);
        std::vector<std::string> texts;
        for (const String& piece : pieces)
            texts.push_back(piece.toUtf8());
        EXPECT_EQ(texts, c.pieces) << c.text;
    }
    // split adds to the vector and leaves what is already there.
    std::vector<String> pieces{String("kept")};
    String("a b").split(' ', pieces);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].toUtf8(), "kept");
    EXPECT_EQ(pieces[2].toUtf8(), "b");
}

struct IntCase
{
    const char* text;
    bool valid;
    // 64 bits wide so that one row type serves the signed parsers and the full unsigned range of
    // parseHex32; ignored when valid is false.
    std::int64_t value;
};

TEST(StringTest, ParseInt32)
{
    // White space may surround the number and follow the sign, and each '-' flips the sign, so
    // "--7" is 7. A '+' is refused. 4294967297 is 2^32 + 1 and would come out as 1 if it wrapped.
    // The last row is a digit outside ASCII, which does not count as one.
    const IntCase cases[] = {{"42", true, 42},
                             {" -42 ", true, -42},
                             {"--7", true, 7},
                             {"- 5", true, -5},
                             {"007", true, 7},
                             {"12\t", true, 12},
                             {"\t12", true, 12},
                             {"\n\r 3 \r\n", true, 3},
                             {"2147483647", true, 2147483647},
                             {"-2147483648", true, -2147483648LL},
                             {"0", true, 0},
                             {"-0", true, 0},
                             {"000000000000000000042", true, 42},
                             // Values beyond the range are refused rather than wrapped.
                             {"2147483648", false, 0},
                             {"4294967297", false, 0},
                             {"-2147483649", false, 0},
                             {"99999999999999999999999", false, 0},
                             {"", false, 0},
                             {"+1", false, 0},
                             {"1 2", false, 0},
                             {"1.0", false, 0},
                             {"0x10", false, 0},
                             {"5-", false, 0},
                             {"\t", false, 0},
                             {"-", false, 0},
                             {"\x01"
                              "12",
                              false, 0},
                             {"1a", false, 0},
                             {"\xD9\xA3", false, 0}};
    for (const IntCase& c : cases) {
        const String text(c.text);
        if (c.valid) {
            EXPECT_EQ(text.parseInt32(), c.value) << '"' << c.text << '"';
        } else {
            try {
                text.parseInt32();
                ADD_FAILURE() << '"' << c.text << "\" parsed";
            } catch (const NumberFormatException& e) {
                // The exception carries the text as it was passed, with its white space, not a
                // trimmed form.
                EXPECT_EQ(e.getText().compareTo(text), 0);
                EXPECT_EQ(e.getMessage().toUtf8(), std::string("Invalid number: ") + c.text);
            }
        }
    }
}

TEST(StringTest, ParseInt64)
{
    // The magnitude of the minimum, 2^63, is one more than the maximum, so the two signs have
    // different limits. 18446744073709551617 is 2^64 + 1 and would wrap to 1.
    const IntCase cases[] = {{"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
                             {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
                             {" --12 ", true, 12},
                             {"4294967297", true, 4294967297LL},
                             {"9223372036854775808", false, 0},
                             {"-9223372036854775809", false, 0},
                             {"18446744073709551617", false, 0},
                             {"", false, 0},
                             {"1e3", false, 0}};
    for (const IntCase& c : cases) {
        if (c.valid)
            EXPECT_EQ(String(c.text).parseInt64(), c.value) << c.text;
        else
            EXPECT_THROW(String(c.text).parseInt64(), NumberFormatException) << c.text;
    }
}

TEST(StringTest, ParseHex32)
{
    // The value sets the limit, not the number of digits: sixteen digits with leading zeros pass,
    // while 100000000 is 2^32 and fails. "--1" is 1, but a result below zero is refused, and so is
    // a "0x" prefix.
    const IntCase cases[] = {{"1F", true, 0x1F},
                             {"ff", true, 0xFF},
                             {" 0001f ", true, 0x1F},
                             {"--1", true, 1},
                             {"\nff", true, 255},
                             {"FFFFFFFF", true, 0xFFFFFFFF},
                             {"00000000ffffffff", true, 0xFFFFFFFF},
                             {"100000000", false, 0},
                             {"-1", false, 0},
                             {"0x1F", false, 0},
                             {"g", false, 0},
                             {"", false, 0},
                             {"f f", false, 0}};
    for (const IntCase& c : cases) {
        if (c.valid)
            EXPECT_EQ(String(c.text).parseHex32(), static_cast<std::uint32_t>(c.value)) << c.text;
        else
            EXPECT_THROW(String(c.text).parseHex32(), NumberFormatException) << c.text;
    }
}

TEST(StringTest, ParseDouble)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // Parsing takes the longest number at the start and ignores the rest, so "7,5" is 7. Text
    // without a number gives 0 rather than an exception, and a value too large gives infinity.
    const Case cases[] = {
        {"1.5", 1.5}, {"  -2.25e2xyz", -225.0}, {"abc", 0.0},   {"", 0.0},    {"+3", 3.0},
        {".5", 0.5},  {"1e400", HUGE_VAL},      {"0x10", 16.0}, {"7,5", 7.0}, {"2\xC3\xA9", 2.0}};
    for (const Case& c : cases)
        EXPECT_EQ(String(c.text).parseDouble(), c.value) << c.text;
    // Tested apart from the table because NaN is not equal even to itself.
    EXPECT_TRUE(std::isnan(String("nan").parseDouble()));
}

TEST(StringTest, NumbersIgnoreTheCLocale)
{
    // A locale with a decimal comma, built into the build tree at configure time.
#ifdef TENVOL_TEST_LOCALE_PATH
    setenv("LOCPATH", TENVOL_TEST_LOCALE_PATH, 1);
#endif
    // Where LOCPATH is set, that has to happen before this call, which looks the locale up.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma";
    char native[16];
    std::snprintf(native, sizeof native, "%g", 0.5);
    EXPECT_STREQ(native, "0,5"); // the locale is really in force

    EXPECT_EQ(String("1.5").parseDouble(), 1.5);
    StringBuilder text;
    text.appendDouble(0.25);
    char buffer[32];
    const int written = formatToBuffer(buffer, sizeof buffer, "%g", 0.5);
    // Set back before the expectations: the locale belongs to the whole process and would
    // otherwise reach later tests. The results were collected above while the decimal comma was in
    // force.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text.toString().toUtf8(), "0.25");
    EXPECT_EQ(written, 3);
    EXPECT_STREQ(buffer, "0.5");
}

} // namespace
} // namespace base::core
