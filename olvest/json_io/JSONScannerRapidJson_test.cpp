// The scanner against RapidJSON's parser on strict JSON: both turn a document into the same values
// (structure, strings after escapes, numbers, literals), and both refuse lexically malformed text.
#include "olvest/json_io/JSONScanner.h"

#include "base/core/StringInputStream.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace base::json_scanner {
namespace {

using core::SmartPtr;
using core::String;

// Values in one spelling for both sides: an integer that fits 64 signed bits as itself, any other
// number as the bits of its double.
std::string integer(std::int64_t value)
{
    // The prefixes keep the classes of value apart, so the integer 1 ("i:1") never equals the real
    // 1.0 ("d:" and its bits) or the string "1" ("s:1").
    return "i:" + std::to_string(value);
}

std::string real(double value)
{
    // The bits are compared because std::to_string of a double keeps six decimals: 4.9e-324 would
    // read as 0.000000, the same as zero. The bits also show a result that is off in its last
    // place.
    return "d:" + std::to_string(std::bit_cast<std::uint64_t>(value));
}

std::string text(const char* data, std::size_t length)
{
    return "s:" + std::string(data, length);
}

// RapidJSON calls one method for each value or bracket as it parses. Each returns the true of
// add(), since a handler that returns false stops the parse with an error.
struct Recorder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Recorder>
{
    std::vector<std::string> events;

    bool add(std::string event)
    {
        events.push_back(std::move(event));
        return true;
    }
    bool Null() { return add("null"); }
    bool Bool(bool value) { return add(value ? "true" : "false"); }
    // RapidJSON picks the callback by sign and size (-2 comes to Int, 127 to Uint). All of them
    // widen to 64 bits, as the scanner's side does with asInt64(), so the width plays no part in
    // the comparison.
    bool Int(int value) { return add(integer(value)); }
    bool Uint(unsigned value) { return add(integer(value)); }
    bool Int64(std::int64_t value) { return add(integer(value)); }
    bool Uint64(std::uint64_t value)
    {
        // The scanner's widest integer is a signed 64-bit one, and anything above it is a real
        // there. So 9223372036854775807 stays an integer, while 9223372036854775808 is recorded as
        // the bits of 2^63.
        return add(value > static_cast<std::uint64_t>(INT64_MAX) ? real(static_cast<double>(value))
                                                                 : integer(static_cast<std::int64_t>(value)));
    }
    bool Double(double value) { return add(real(value)); }
    bool String(const char* data, rapidjson::SizeType length, bool) { return add(text(data, length)); }
    // Keys are spelled as strings because the scanner has a single string token for both.
    bool Key(const char* data, rapidjson::SizeType length, bool) { return add(text(data, length)); }
    bool StartObject() { return add("{"); }
    bool EndObject(rapidjson::SizeType) { return add("}"); }
    bool StartArray() { return add("["); }
    bool EndArray(rapidjson::SizeType) { return add("]"); }
};

// RapidJSON's events, or its error.
std::vector<std::string> rapidJsonEvents(const std::string& document, std::string& error)
{
    Recorder recorder;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(document.c_str());
    // Without full precision RapidJSON may miss the nearest double by a last place, which the
    // comparison of bits would report as a difference.
    const rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag>(stream,
                                                                                                 recorder);
    // An empty string stands for success. After an error the events recorded up to it are still
    // returned.
    error = result ? "" : rapidjson::GetParseError_En(result.Code());
    return recorder.events;
}

// Our tokens as the same events (separators carry no value), or the scanner's error.
std::vector<std::string> scannerEvents(const std::string& document, std::string& error)
{
    std::vector<std::string> events;
    error.clear();
    try {
        // The constructor scans the first token and may throw, so it stands inside the try block.
        JSONScanner scanner(
            SmartPtr<core::InputStream>(new core::StringInputStream(String::fromUtf8(document.c_str()))));
        // The first token is already current here, so the step comes after the body. The loop is
        // left only at the end of the stream or by an exception.
        for (;; scanner.nextToken()) {
            const JSONScanner::Token& token = *scanner.getCurrentToken();
            switch (token.getKind()) {
            case JSONScanner::Kind::endOfStream:
                return events;
            case JSONScanner::Kind::comma:
            case JSONScanner::Kind::colon:
                break;
            case JSONScanner::Kind::stringLiteral: {
                // The decoded value is taken, not getText(), which would give the quotes and
                // escapes of the source.
                const std::string value =
                    static_cast<const JSONScanner::StringLiteralToken&>(token).getValue().toUtf8();
                events.push_back(text(value.data(), value.size()));
                break;
            }
            case JSONScanner::Kind::realLiteral:
                events.push_back(real(static_cast<const JSONScanner::RealLiteralToken&>(token).getValue()));
                break;
            case JSONScanner::Kind::booleanLiteral:
            case JSONScanner::Kind::null:
            case JSONScanner::Kind::openBrace:
            case JSONScanner::Kind::closeBrace:
            case JSONScanner::Kind::openSquareBracket:
            case JSONScanner::Kind::closeSquareBracket:
                // For these kinds the token's text is the very word or bracket that Recorder
                // writes.
                events.push_back(token.getText().toUtf8());
                break;
            default:
                // Only the four integer kinds are left, and their classes all derive from
                // IntegerLiteralToken, which the cast relies on.
                events.push_back(
                    integer(static_cast<const JSONScanner::IntegerLiteralToken&>(token).asInt64()));
                break;
            }
        }
    } catch (const JSONScanner::Exception& failure) {
        error = failure.getMessage().toUtf8();
    }
    return events;
}

std::string nested(int depth, const std::string& open, const std::string& inner, const std::string& close)
{
    // For example, depth 3 with "[", "1" and "]" gives [[[1]]].
    std::string document;
    for (int i = 0; i < depth; ++i)
        document += open;
    document += inner;
    for (int i = 0; i < depth; ++i)
        document += close;
    return document;
}

TEST(JSONScannerRapidJson, strictDocumentsGiveTheSameValues)
{
    // A document belongs here only if both sides accept it. A lone high surrogate or 1e999 would
    // not do: RapidJSON refuses them, while the scanner keeps the half and reads infinity. The
    // integers sit on both sides of the 8, 16, 32 and 64-bit limits, where the scanner changes its
    // token class.
    const std::string documents[] = {
        R"({"a": [1, -2, 3.5, true, false, null], "b": {"c": "d"}, "": [], "e": {}})",
        " \t\r\n[ 1 ,\n\t2 ] \n",
        R"(["\"\\\/\b\f\n\r\t", "\u0041\u00e9\u20AC\u0000z", "a\u0000"])",
        R"(["\ud83c\udfb9", "\uD834\uDD1E x", "x\uDBFF\uDFFF"])",
        "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9\", \"\x7f\"]",
        R"([0, -0, 127, -128, 128, -129, 32767, 32768, -32768, -32769, 2147483647, -2147483648, 2147483648,
            -2147483649, 4294967295, 4294967296, 9223372036854775807, -9223372036854775808])",
        R"([9223372036854775808, 18446744073709551615, 18446744073709551616, -9223372036854775809,
            123456789012345678901234567890])",
        R"([1.7976931348623157e308, -1.7976931348623157e308, 4.9e-324, 5e-324, 2.2250738585072014e-308,
            2.2250738585072011e-308, 1e-400, 0.1, 1E+2, 1e-2, 0.30000000000000004, -0.0, 1.5e300, 123.456e-7])",
        "[\"" + std::string(10000, 'x') + "\"]",
        nested(500, "[", "1", "]"),
        nested(500, "{\"k\":", "null", "}"),
        nested(300, "[{\"a\":", "\"\\u00e9\"", "}]"),
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document.substr(0, 120));
        std::string theirError;
        std::string ourError;
        const auto theirs = rapidJsonEvents(document, theirError);
        // The errors are checked before the events, since a failed parse leaves only a shortened
        // list to compare.
        ASSERT_EQ(theirError, "");
        const auto ours = scannerEvents(document, ourError);
        ASSERT_EQ(ourError, "");
        EXPECT_EQ(ours, theirs);
    }
}

TEST(JSONScannerRapidJson, malformedTokensAreRefusedByBoth)
{
    // Each fault lies in a character or token, not in the order of tokens, because the scanner
    // knows no grammar and would pass [1 2]. In the last document RapidJSON objects to text after
    // the root value, the scanner to the semicolon itself.
    const std::string documents[] = {
        R"(["abc)",   R"(["ab\)",   R"(["\x"])",  R"(["\u12G4"])", R"(["\u 041"])", R"(["\u-041"])",
        R"(["\u00)",  R"([.5])",    R"([-])",     R"([-x])",       R"([@])",        R"(['a'])",
        R"([1, +2])", R"({"a":#})", R"([1 \ 2])", R"(["a"] ;)",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        std::string theirError;
        std::string ourError;
        // The events are dropped and only the presence of an error counts, as the two sides word
        // their messages differently.
        rapidJsonEvents(document, theirError);
        scannerEvents(document, ourError);
        EXPECT_NE(theirError, "");
        EXPECT_NE(ourError, "");
    }
}

} // namespace
} // namespace base::json_scanner
