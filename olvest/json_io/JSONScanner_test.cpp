/*
 * Checks the scanner on short texts: the class, text, value and position of its tokens, the exact
 * wording and place of its errors, and the replay of tokens after a mark. Constructing a scanner
 * already reads the first token, so the tests look at the current token before they call
 * nextToken(), and a text that is malformed at its start throws from the constructor. Most tests
 * run a table of cases through small helpers that build a scanner and turn its strings and
 * locations into UTF-8. One test writes a whole scan out as text, so that two kinds of input
 * stream can be compared.
 */
#include "olvest/json_io/JSONScanner.h"

#include "base/core/MemoryInputStream.h"
#include "base/core/StringInputStream.h"
#include "base/core/UTF8Encoding.h"

#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace base::json_scanner {
namespace {

using core::SmartPtr;
using core::String;
using Scanner = JSONScanner;

SmartPtr<Scanner> scannerOf(const char* text)
{
    // The text is a C string and ends at its first NUL, so tests that need a NUL inside build
    // their own stream.
    return SmartPtr<Scanner>(
        new Scanner(SmartPtr<core::InputStream>(new core::StringInputStream(String::fromUtf8(text)))));
}

std::string utf8(const String& text)
{
    return text.toUtf8();
}

std::string where(const Scanner::Location& location)
{
    // One string compares line, column and offset at once and shows all three when a check fails.
    return utf8(location.toString());
}

TEST(JSONScanner, anEmptyInputIsTheEndOfStreamForEver)
{
    SmartPtr<Scanner> scanner = scannerOf("");
    for (int i = 0; i < 3; ++i) {
        // The reference is taken anew in each round, because nextToken() may put another token in
        // its place.
        const Scanner::Token& token = *scanner->getCurrentToken();
        EXPECT_EQ(token.getKind(), Scanner::Kind::endOfStream);
        EXPECT_EQ(utf8(token.getTypeName()), "end of stream");
        EXPECT_EQ(utf8(token.getText()), "");
        EXPECT_EQ(where(token.getStartLocation()), "line 1, column 1, offset 0");
        // Going on from the end of the stream does not throw; it gives the end again, at the same
        // location.
        scanner->nextToken();
    }
}

// One token of each kind: its class's type name and its text.
TEST(JSONScanner, eachTokenIsOfItsNarrowestClass)
{
    struct Case
    {
        const char* input;
        const char* typeName;
        const char* text;
    };
    // The integers stand at the limits of each width: 127 is a byte, 128 an int16. An integer's
    // text is made from its value, so 007 gives 7 and -0 gives 0. A real keeps its source text, as
    // in 1e+06, and so does 9223372036854775808, which is one too large for 64 signed bits.
    const Case cases[] = {
        {"-5", "byte literal", "-5"},
        {"127", "byte literal", "127"},
        {"-128", "byte literal", "-128"},
        {"128", "int16 literal", "128"},
        {"300", "int16 literal", "300"},
        {"-32769", "int32 literal", "-32769"},
        {"70000", "int32 literal", "70000"},
        {"2147483648", "int64 literal", "2147483648"},
        {"5000000000", "int64 literal", "5000000000"},
        {"9223372036854775807", "int64 literal", "9223372036854775807"},
        {"-9223372036854775808", "int64 literal", "-9223372036854775808"},
        {"007", "byte literal", "7"},
        {"-0", "byte literal", "0"},
        {"9223372036854775808", "real literal", "9223372036854775808"},
        {"1.5", "real literal", "1.5"},
        {"1e3", "real literal", "1e3"},
        {"2E-4", "real literal", "2E-4"},
        {"1.", "real literal", "1."},
        {"1e+06", "real literal", "1e+06"},
        {"NaN", "real literal", "NaN"},
        {"Infinity", "real literal", "Infinity"},
        {"-Infinity", "real literal", "-Infinity"},
        {"object_id", "string literal", "object_id"},
        {"com.example_2", "string literal", "com.example_2"},
        {"\"a b\"", "string literal", "\"a b\""},
        {"true", "boolean literal", "true"},
        {"false", "boolean literal", "false"},
        {"null", "null", "null"},
        {"{", "'{'", "{"},
        {"}", "'}'", "}"},
        {"[", "'['", "["},
        {"]", "']'", "]"},
        {":", "':'", ":"},
        {",", "','", ","},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        SmartPtr<Scanner> scanner = scannerOf(c.input);
        EXPECT_EQ(utf8(scanner->getCurrentToken()->getTypeName()), c.typeName);
        EXPECT_EQ(utf8(scanner->getCurrentToken()->getText()), c.text);
        // The end must follow at once, which shows that the whole input was one token:
        // com.example_2 is not split at its dot, nor 1e+06 at its sign.
        scanner->nextToken();
        EXPECT_EQ(scanner->getCurrentToken()->getKind(), Scanner::Kind::endOfStream);
    }
}

TEST(JSONScanner, literalsCarryTheirValues)
{
    // The calls of next() below take these tokens strictly in this order, so a token added here
    // needs its check at the same place.
    SmartPtr<Scanner> scanner =
        scannerOf("-300 1e3 -Infinity NaN 99999999999999999999 1e999 object_id \"\\u0041\\n\" true");
    const auto next = [&] {
        // The pointer is copied before the scanner moves on, so the token stays alive after it is
        // no longer the current one.
        SmartPtr<Scanner::Token> token = scanner->getCurrentToken();
        scanner->nextToken();
        return token;
    };
    auto integer = next();
    // Kinds are ordered from wide to narrow and accepts() compares with >=. -300 has the kind
    // int16Literal, which is at or after int16Literal and realLiteral but before byteLiteral.
    // ASSERT is used because the unchecked casts below depend on the class.
    ASSERT_TRUE(Scanner::Int16LiteralToken::accepts(integer->getKind()));
    EXPECT_FALSE(Scanner::ByteLiteralToken::accepts(integer->getKind()));
    EXPECT_TRUE(Scanner::NumericLiteralToken::accepts(integer->getKind()));
    EXPECT_EQ(static_cast<Scanner::IntegerLiteralToken&>(*integer).asInt16(), -300);
    EXPECT_EQ(static_cast<Scanner::IntegerLiteralToken&>(*integer).asDouble(), -300.0);
    EXPECT_EQ(static_cast<Scanner::RealLiteralToken&>(*next()).getValue(), 1000.0);
    EXPECT_EQ(static_cast<Scanner::RealLiteralToken&>(*next()).getValue(), -INFINITY);
    EXPECT_TRUE(std::isnan(static_cast<Scanner::RealLiteralToken&>(*next()).getValue()));
    // Twenty nines do not fit 64 bits, so the token is a real, and the nearest double is 1e20.
    EXPECT_EQ(static_cast<Scanner::RealLiteralToken&>(*next()).getValue(), 1e20);
    // A real too large for a double becomes infinity and is no error.
    EXPECT_EQ(static_cast<Scanner::RealLiteralToken&>(*next()).getValue(), INFINITY);
    EXPECT_EQ(utf8(static_cast<Scanner::StringLiteralToken&>(*next()).getValue()), "object_id");
    auto text = next();
    // The value has two characters, A and a line feed; the text keeps all ten of the source, with
    // quotes and escapes.
    EXPECT_EQ(utf8(static_cast<Scanner::StringLiteralToken&>(*text).getValue()), "A\n");
    EXPECT_EQ(utf8(text->getText()), "\"\\u0041\\n\"");
    EXPECT_TRUE(static_cast<Scanner::BooleanLiteralToken&>(*next()).getValue());
}

TEST(JSONScanner, escapesDecode)
{
    struct Case
    {
        const char* input;
        // The expected value is in code points because a lone surrogate half has no valid UTF-8
        // form.
        std::u32string value;
    };
    // A raw line feed inside quotes is accepted. The NUL case gives its length, since a string
    // made from a literal would end at the NUL and be empty. The pair d83c dfb9 decodes as 0x10000
    // + 0x3C * 0x400 + 0x3B9 = 0x1F3B9. A high half pairs only with a low half right after it: of
    // d83c d83c dfb9 the first stays alone, and in the reverse order nothing pairs.
    const Case cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", U"\"\\/\b\f\n\r\t"},
        {"\"raw\nline\"", U"raw\nline"},
        {R"("\u00e9\u20AC")", U"\u00e9\u20ac"},
        {R"("\u0000")", std::u32string(1, U'\0')},
        // A surrogate pair is one code point; lone halves stay as they are.
        {R"("\ud83c\udfb9")", U"\U0001F3B9"},
        {R"("\ud83c")", {0xD83C}},
        {R"("\ud83cx")", {0xD83C, 'x'}},
        {R"("\ud83c\u0041")", {0xD83C, 'A'}},
        {R"("\ud83c\ud83c\udfb9")", {0xD83C, 0x1F3B9}},
        {R"("\udfb9\ud83c")", {0xDFB9, 0xD83C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        SmartPtr<Scanner> scanner = scannerOf(c.input);
        // The kind is asserted first, as the cast below does not check it.
        ASSERT_EQ(scanner->getCurrentToken()->getKind(), Scanner::Kind::stringLiteral);
        const String value =
            static_cast<Scanner::StringLiteralToken&>(*scanner->getCurrentToken()).getValue();
        EXPECT_EQ(std::u32string(value.codePoints(), value.codePoints() + value.length()), c.value);
        // The text must give back the input exactly, whichever way its escapes were written.
        EXPECT_EQ(utf8(scanner->getCurrentToken()->getText()), c.input);
    }
}

TEST(JSONScanner, positionsCountLinesColumnsAndTabStops)
{
    struct Case
    {
        const char* input;
        const char* start;
        const char* end;
    };
    // A tab moves to the next of the columns 1, 5, 9 and so on but counts as one character: after
    // three spaces it goes from column 4 to 5, after five from 6 to 9. A carriage return adds to
    // the offset, and only the line feed starts a line. The quoted string is expected to end on
    // its closing quote, offset 4; the names and the number end after their last character.
    const Case cases[] = {
        {"\tx", "line 1, column 5, offset 1", "line 1, column 6, offset 2"},
        {"   \tx", "line 1, column 5, offset 4", "line 1, column 6, offset 5"},
        {"     \tx", "line 1, column 9, offset 6", "line 1, column 10, offset 7"},
        {"\n\r\n  name ", "line 3, column 3, offset 5", "line 3, column 7, offset 9"},
        {"\"a\nb\"", "line 1, column 1, offset 0", "line 2, column 2, offset 4"},
        {" 123", "line 1, column 2, offset 1", "line 1, column 5, offset 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        SmartPtr<Scanner> scanner = scannerOf(c.input);
        EXPECT_EQ(where(scanner->getCurrentToken()->getStartLocation()), c.start);
        EXPECT_EQ(where(scanner->getCurrentToken()->getEndLocation()), c.end);
    }
    // The end of the stream stands after the last character.
    SmartPtr<Scanner> scanner = scannerOf("ab\n");
    // The name ab is the first token, so this step skips the line feed and reaches the end.
    scanner->nextToken();
    EXPECT_EQ(where(scanner->getCurrentToken()->getStartLocation()), "line 2, column 1, offset 3");
}

TEST(JSONScanner, malformedTokensAreRefusedWhereTheyStand)
{
    struct Case
    {
        const char* input;
        const char* message;
    };
    // The expected place depends on the error. A minus without a number is reported at the minus,
    // not at what follows it. An unterminated string is reported at the end of the input, a bad
    // escape letter at the letter (offset 3 in "a\x"), and bad hexadecimal digits at the first of
    // the four. The messages on tokens and unterminated strings give the line before the offset,
    // those on escapes the offset before the line. A blank or a sign among the four digits is
    // refused too.
    const Case cases[] = {
        {".5", "Unrecognized token . at 1 offset 0"},
        {"[ @", "Unrecognized token @ at 1 offset 2"},
        {"\n -x", "Unrecognized token - at 2 offset 2"},
        {"-", "Unrecognized token - at 1 offset 0"},
        {"-Inf", "Unrecognized token - at 1 offset 0"},
        {"'a'", "Unrecognized token ' at 1 offset 0"},
        {"\"abc", "Unterminated string on line 1 offset 4"},
        {"\"ab\\", "Unterminated string on line 1 offset 4"},
        {"\"\\u00", "Unterminated string on line 1 offset 5"},
        {"\"a\\x\"", "Unknown escape character in string literal at 3 line 1"},
        {"\"\\u12G4\"", "Invalid escape \\u12G4 in string literal at 3 line 1"},
        {"\"\\u 041\"", "Invalid escape \\u 041 in string literal at 3 line 1"},
        {"\"\\u-041\"", "Invalid escape \\u-041 in string literal at 3 line 1"},
    };
    // A NUL inside the text is no end of it.
    for (const char* before : {"", "[ 1", "a"}) {
        SCOPED_TRACE(before);
        // The text is built piece by piece because a C string would stop at the NUL. If the
        // scanner took the NUL for the end, no step would throw and the test would report the text
        // as accepted.
        core::StringBuilder text(before);
        text.appendChar(0);
        text.append("]");
        // The prefixes are plain ASCII, so their length in bytes is the offset of the NUL: 3 for
        // "[ 1".
        const std::int32_t at = static_cast<std::int32_t>(std::strlen(before));
        try {
            SmartPtr<Scanner> scanner(
                new Scanner(SmartPtr<core::InputStream>(new core::StringInputStream(text.toString()))));
            // Three steps are enough: with "[ 1" the constructor reads the bracket, the first step
            // the number, and the second meets the NUL. With an empty prefix the constructor
            // itself throws.
            for (int i = 0; i < 3; ++i)
                scanner->nextToken();
            ADD_FAILURE() << "accepted";
        } catch (const Scanner::UnrecognizedTokenException& error) {
            EXPECT_EQ(error.getCharacter(), 0u);
            EXPECT_EQ(error.getOffset(), at);
            EXPECT_EQ(utf8(error.getMessage()), "Unrecognized token NUL at 1 offset " + std::to_string(at));
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            SmartPtr<Scanner> scanner = scannerOf(c.input);
            // The error may come from the constructor or from a later step: "[ @" throws only at
            // the first one.
            for (int i = 0; i < 3; ++i)
                scanner->nextToken();
            ADD_FAILURE() << "accepted";
        } catch (const Scanner::Exception& error) {
            EXPECT_EQ(utf8(error.getMessage()), c.message);
        }
    }
    // A failure leaves the token before it current.
    SmartPtr<Scanner> scanner = scannerOf("a @");
    // The current token is replaced only once the next one has been scanned, so a caller that
    // catches the error still sees the last good token.
    EXPECT_THROW(scanner->nextToken(), Scanner::UnrecognizedTokenException);
    EXPECT_EQ(utf8(scanner->getCurrentToken()->getText()), "a");
    try {
        // The offset counts two spaces, the quote, the a and the backslash, so q stands at 5.
        scannerOf("  \"a\\q\"");
        FAIL();
    } catch (const Scanner::UnknownEscapeCharacterException& error) {
        EXPECT_EQ(error.getCharacter(), U'q');
        EXPECT_EQ(error.getOffset(), 5);
        EXPECT_EQ(error.getLine(), 1);
    }
}

// Every token and error of the text: kind, text and both locations, or the error's message and
// location, one a line.
std::string scanned(const SmartPtr<core::InputStream>& input)
{
    // The string is declared outside the try block so that the tokens read before an error are
    // still in the result.
    std::string all;
    try {
        SmartPtr<Scanner> scanner(new Scanner(input));
        for (;;) {
            const Scanner::Token& token = *scanner->getCurrentToken();
            all += utf8(token.getTypeName()) + " " + utf8(token.getText()) + " " +
                   where(token.getStartLocation()) + " to " + where(token.getEndLocation()) + "\n";
            // The line for the end of the stream is already added here, so its location is
            // compared as well.
            if (token.getKind() == Scanner::Kind::endOfStream)
                return all;
            scanner->nextToken();
        }
    } catch (const Scanner::Exception& error) {
        return all + utf8(error.getMessage()) + " " + where(error.getLocation()) + "\n";
    }
}

// A String's text is read in place, a whole string or a run of plain characters at once; a byte
// stream a character at a time. Both give the same tokens, values, positions and errors.
TEST(JSONScanner, textInPlaceScansAsTheSameBytesDo)
{
    const std::string longRun(5000, 'x');
    // These are std::string because one case holds a NUL, which is joined on as a single
    // character. Escapes stand at the start, middle and end of runs, tabs and line feeds inside
    // them move the column and line, and some texts end within a string or an escape.
    const std::string cases[] = {
        "\"plain\" \"\"",
        "[\"a\\\"b\", \"ab\\n\", \"\\tab\\u00e9c\\ud83c\\udfb9d\"]",
        "\"a\tb\nc\td\" x",
        "\"t\\tx\ty\nz\\\"\" \"\\/\\b\\f\\r\" 5",
        "\"ab\\\"",
        "{\"k\u00e9y\": \"v\u20ac\U0001F3B9lue\"}",
        "\"" + longRun + "\\\\" + longRun + "\"",
        "\"ends",
        "\"ends\\",
        "\"a\\u12",
        "\"x\\q\"",
        "\"x\\u12G4\"",
        std::string("\"nul") + '\0' + "\"",
        "\"\\ud83c\" \"\\ud83cx\" \"x\\ud83c\\ud83c\\udfb9y\"",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // A decoded NUL would end the decoding: it is appended apart.
        core::StringBuilder codePoints;
        // Each round decodes the bytes up to the next NUL and then adds the NUL itself. The case
        // with the NUL has six bytes: the first round takes bytes 0 to 3 and the NUL at 4, the
        // second the quote at 5, and from becomes 7, which ends the loop.
        for (std::size_t from = 0; from <= text.size();) {
            // When no NUL is left, find() gives npos, the largest size, and min() turns it into
            // the end of the text.
            const std::size_t nul = std::min(text.find('\0', from), text.size());
            codePoints.append(text.data() + from, static_cast<std::int32_t>(nul - from),
                              core::UTF8Encoding::instance());
            if (nul < text.size())
                codePoints.appendChar(0);
            from = nul + 1;
        }
        const std::string inPlace =
            scanned(SmartPtr<core::InputStream>(new core::StringInputStream(codePoints.toString())));
        // Offsets count characters, not bytes, so the two scans agree even where one character
        // takes several bytes in UTF-8.
        EXPECT_EQ(inPlace, scanned(SmartPtr<core::InputStream>(
                               new core::MemoryInputStream(text.data(), text.size()))));
    }
}

// The text "a b c d e" gives five string literals; which one is current after each step.
TEST(JSONScanner, marksReplayTheTokensAfterThem)
{
    SmartPtr<Scanner> scanner = scannerOf("a b c d e");
    const auto current = [&] { return utf8(scanner->getCurrentToken()->getText()); };

    scanner->mark();
    // The tokens are held here so that their addresses stay theirs; the comparisons below then
    // prove that the same object is replayed, not an equal one scanned again.
    SmartPtr<Scanner::Token> a = scanner->getCurrentToken();
    scanner->nextToken();
    SmartPtr<Scanner::Token> b = scanner->getCurrentToken();
    scanner->nextToken();
    SmartPtr<Scanner::Token> c = scanner->getCurrentToken();
    // The reset goes back to a, where the mark was set, and ends that mark; b and c stay buffered
    // for the replay.
    scanner->reset();
    EXPECT_FALSE(scanner->isMarked());
    EXPECT_EQ(scanner->getCurrentToken().get(), a.get());
    scanner->nextToken();
    EXPECT_EQ(scanner->getCurrentToken().get(), b.get());
    // A nested pair while replaying.
    scanner->mark();
    // This c comes from the buffer and the d after it from the input, so this mark spans both
    // sources.
    scanner->nextToken();
    EXPECT_EQ(scanner->getCurrentToken().get(), c.get());
    scanner->nextToken();
    EXPECT_EQ(current(), "d");
    // This is a second mark inside the one at b. The first reset below returns to d, the second to
    // b.
    scanner->mark();
    scanner->nextToken();
    EXPECT_EQ(current(), "e");
    scanner->reset();
    EXPECT_EQ(current(), "d");
    scanner->reset();
    EXPECT_EQ(scanner->getCurrentToken().get(), b.get());
    // The tokens c, d and e are replayed, and the empty text is that of the end of the stream
    // after them.
    for (const char* expected : {"c", "d", "e", ""}) {
        scanner->nextToken();
        EXPECT_EQ(current(), expected);
    }
}

TEST(JSONScanner, unmarkKeepsTheTokensReadSince)
{
    SmartPtr<Scanner> scanner = scannerOf("a b c");
    scanner->mark();
    scanner->nextToken();
    // The mark is dropped without going back, so b stays current.
    scanner->unmark();
    EXPECT_FALSE(scanner->isMarked());
    EXPECT_EQ(utf8(scanner->getCurrentToken()->getText()), "b");
    // A mark on the unbuffered current token, then back to it.
    scanner->mark();
    // Nothing was read since the mark, so the reset must leave b where it is.
    scanner->reset();
    EXPECT_EQ(utf8(scanner->getCurrentToken()->getText()), "b");
    // The next step must give c, neither b once more nor the end, which shows that the empty mark
    // and reset lost and repeated nothing.
    scanner->nextToken();
    EXPECT_EQ(utf8(scanner->getCurrentToken()->getText()), "c");
}

} // namespace
} // namespace base::json_scanner
