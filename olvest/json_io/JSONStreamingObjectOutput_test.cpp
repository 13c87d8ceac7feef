/*
 * Drives the JSON-like writer through sequences of calls and compares the whole text it produces,
 * character for character. Two helpers put the same outer object around the calls and around the
 * expected text, so a layout row states only what its own properties write. Each row gets a new
 * writer, which makes object numbering start at 1 again every time. Reals are checked from two
 * sides: a table fixes the notation, and pseudo-random bit patterns are scanned back to show that
 * no digit is lost.
 */
#include "olvest/json_io/JSONScanner.h"
#include "olvest/json_io/JSONSerializationFormat.h"
#include "olvest/json_io/JSONStreamingObjectOutput.h"

#include "base/core/StringBuilder.h"
#include "base/core/StringInputStream.h"
#include "base/core/StringOutputStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace olvest::json_io {
namespace {

using base::core::SmartPtr;
using base::core::String;

// What the writer makes of one sequence of calls.
std::string written(const std::function<void(io::ObjectOutput&)>& calls)
{
    // Kept in a variable of its own because the output is handed only a base-class pointer, and
    // the text is read from this one at the end.
    SmartPtr<base::core::StringOutputStream> stream(new base::core::StringOutputStream());
    SmartPtr<io::ObjectOutput> output =
        JSONSerializationFormat::instance().createOutput(SmartPtr<base::core::OutputStream>(stream));
    calls(*output);
    // The text is read without closing the output, so the flush must come first: anything a layer
    // above the stream still holds back would be absent from the comparison.
    output->flush();
    return stream->toString().toUtf8();
}

// One object of class "c(5)" around the calls, which write its properties.
std::string inObject(const std::function<void(io::ObjectOutput&)>& properties)
{
    // The capture by reference holds because written() runs the lambda before it returns.
    return written([&](io::ObjectOutput& output) {
        output.beginObject(5, "c");
        properties(output);
        output.endObject();
    });
}

// The properties must bring their own two tabs of indentation and end with a newline, because the
// brace that closes the data follows them directly. An empty string therefore gives the two data
// braces on consecutive lines.
std::string objectText(const std::string& properties)
{
    // There is no space after the colon of data here, while a property key and the data of a map
    // keep one before the line break. The comparison is exact, so the difference counts.
    return "{\n\tclass : \"c(5)\",\n\tobject_id : 1,\n\tdata :\n\t{\n" + properties + "\t}\n}";
}

TEST(JSONStreamingObjectOutput, layoutOfObjectsPropertiesListsAndMaps)
{
    struct Case
    {
        const char* name;
        std::function<void(io::ObjectOutput&)> properties;
        std::string text;
    };
    const Case cases[] = {
        {"no properties", [](io::ObjectOutput&) {}, objectText("")},
        {"scalars stay on the key's line, the comma after the value",
         [](io::ObjectOutput& output) {
             // The writer's endProperty() does nothing, so the comma after 5 can only come once
             // the next property begins. That is why the last property, "7", ends its line without
             // one.
             output.beginProperty("count", 2);
             output.writeInt32(5);
             output.endProperty();
             output.beginProperty("link", 3);
             output.writeNull();
             output.endProperty();
             // An id of 0 is left out of the key, giving "value" and not "value(0)". The property
             // after it shows the opposite case: with an empty name the id stands alone, as "7".
             output.beginProperty("value", 0);
             output.writeBool(true);
             output.endProperty();
             output.beginProperty("", 7);
             output.writeString("x");
             output.endProperty();
         },
         objectText(
             "\t\t\"count(2)\" : 5,\n\t\t\"link(3)\" : null,\n\t\t\"value\" : true,\n\t\t\"7\" : \"x\"\n")},
        {"an empty list",
         [](io::ObjectOutput& output) {
             output.beginProperty("items", 7);
             output.beginList();
             output.endList();
             output.endProperty();
         },
         objectText("\t\t\"items(7)\" : \n\t\t[\n\t\t]\n")},
        {"references, null and external references share a line",
         [](io::ObjectOutput& output) {
             output.beginProperty("items", 7);
             output.beginList();
             output.writeObjectReference(1);
             output.writeNull();
             output.writeExternalReference("out");
             output.endList();
             output.endProperty();
         },
         objectText("\t\t\"items(7)\" : \n\t\t[\n\t\t\t{ object_ref : 1 },null,{ ext_object_ref : \"out\" "
                    "}\n\t\t]\n")},
        {"objects in a list close with a comma",
         [](io::ObjectOutput& output) {
             // The enclosing object has taken number 1, so these two become 2 and 3. Their class
             // texts use the same rule as property keys: id 0 leaves "m.a", an empty name leaves
             // "9".
             output.beginProperty("items", 7);
             output.beginList();
             output.beginObject(0, "m.a");
             output.endObject();
             output.beginObject(9, "");
             output.endObject();
             // A reference stays on the line of the closing brace before it, whereas an object
             // after an object starts a new line. The number 2 names the "m.a" object above.
             output.writeObjectReference(2);
             output.endList();
             output.endProperty();
         },
         objectText("\t\t\"items(7)\" : \n\t\t[\n"
                    "\t\t\t{\n\t\t\t\tclass : \"m.a\",\n\t\t\t\tobject_id : 2,\n\t\t\t\tdata :\n\t\t\t\t{\n"
                    "\t\t\t\t}\n\t\t\t},\n"
                    "\t\t\t{\n\t\t\t\tclass : \"9\",\n\t\t\t\tobject_id : 3,\n\t\t\t\tdata :\n\t\t\t\t{\n"
                    "\t\t\t\t}\n\t\t\t},{ object_ref : 2 }\n\t\t]\n")},
        {"typed arrays sit in their envelope",
         [](io::ObjectOutput& output) {
             output.beginProperty("bytes", 1);
             output.writeByteArray({-1, 5, -128});
             output.endProperty();
             output.beginProperty("none", 2);
             output.writeDoubleArray({});
             output.endProperty();
             output.beginProperty("texts", 3);
             output.writeStringArray({"a", "\""});
             output.endProperty();
             output.beginProperty("flags", 4);
             output.writeBoolArray({true, false});
             output.endProperty();
         },
         objectText(
             "\t\t\"bytes(1)\" : \n\t\t{\n\t\t\ttype : \"byte[]\",\n\t\t\tdata : [-1,5,-128]\n\t\t},\n"
             "\t\t\"none(2)\" : \n\t\t{\n\t\t\ttype : \"double[]\",\n\t\t\tdata : []\n\t\t},\n"
             "\t\t\"texts(3)\" : \n\t\t{\n\t\t\ttype : \"string[]\",\n\t\t\tdata : [\"a\",\"\\\"\"]\n\t\t},\n"
             "\t\t\"flags(4)\" : \n\t\t{\n\t\t\ttype : \"bool[]\",\n\t\t\tdata : [true,false]\n\t\t}\n")},
        {"a property after a map has its comma on a line of its own",
         [](io::ObjectOutput& output) {
             // Closing the map's envelope ends the line, so the comma that the next property
             // brings lands alone on the following one. Between two map entries the comma still
             // directly follows the closing brace.
             output.beginProperty("map", 4);
             output.beginMap();
             output.writeMapKey("k");
             output.beginObject(6, "d");
             output.endObject();
             output.writeMapKey("l");
             output.beginObject(6, "d");
             output.endObject();
             output.endMap();
             output.endProperty();
             output.beginProperty("after", 5);
             output.writeInt64(-1);
             output.endProperty();
         },
         objectText("\t\t\"map(4)\" : \n\t\t{\n\t\t\ttype : \"map<string,object>\",\n\t\t\tdata : \n\t\t\t{\n"
                    "\t\t\t\t\"k\" : \n\t\t\t\t{\n\t\t\t\t\tclass : \"d(6)\",\n\t\t\t\t\tobject_id : 2,\n"
                    "\t\t\t\t\tdata :\n\t\t\t\t\t{\n\t\t\t\t\t}\n\t\t\t\t},\n"
                    "\t\t\t\t\"l\" : \n\t\t\t\t{\n\t\t\t\t\tclass : \"d(6)\",\n\t\t\t\t\tobject_id : 3,\n"
                    "\t\t\t\t\tdata :\n\t\t\t\t\t{\n\t\t\t\t\t}\n\t\t\t\t}\n"
                    "\t\t\t}\n\t\t}\n\t\t,\n\t\t\"after(5)\" : -1\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inObject(c.properties), c.text);
    }
}

TEST(JSONStreamingObjectOutput, scalarsAndStrings)
{
    struct Case
    {
        std::function<void(io::ObjectOutput&)> call;
        const char* text;
    };
    // Sixteen different bytes, a0 to af, so that a swapped or dropped byte shows in the expected
    // text.
    base::core::UUID::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    // These values are written with no object around them. The float 0.1f appears as the double it
    // widens to, hence the long digits. U+00E9 stays as it is, while U+0100 is the first code
    // point escaped. U+1F3B9 becomes a pair: less 0x10000 it is 0xF3B9, whose upper ten bits 0x3C
    // give d83c and lower ten 0x3B9 give dfb9. The slash and the control character 1 pass
    // unescaped.
    const Case cases[] = {
        {[](io::ObjectOutput& output) { output.writeByte(-1); }, "-1"},
        {[](io::ObjectOutput& output) { output.writeInt16(-32768); }, "-32768"},
        {[](io::ObjectOutput& output) { output.writeInt64(std::numeric_limits<std::int64_t>::min()); },
         "-9223372036854775808"},
        {[](io::ObjectOutput& output) { output.writeFloat(0.1f); }, "0.10000000149011612"},
        {[](io::ObjectOutput& output) { output.writeFloat(2.0f); }, "2.0"},
        {[](io::ObjectOutput& output) { output.writeString(""); }, "\"\""},
        {[](io::ObjectOutput& output) { output.writeString("\xc3\xa9"); }, "\"\xc3\xa9\""},
        {[](io::ObjectOutput& output) { output.writeString("\xc4\x80\xe4\xb8\xad\xe2\x82\xac"); },
         "\"\\u0100\\u4e2d\\u20ac\""},
        {[](io::ObjectOutput& output) { output.writeString("\xf0\x9f\x8e\xb9"); }, "\"\\ud83c\\udfb9\""},
        {[](io::ObjectOutput& output) { output.writeString("\n"); }, "\"\\n\""},
        {[](io::ObjectOutput& output) { output.writeString("\"\\\b\f\r\t/\x01"); },
         "\"\\\"\\\\\\b\\f\\r\\t/\x01\""},
        {[](io::ObjectOutput& output) {
             // The zero character is appended by a call because a string literal passed as a C
             // string would end at it.
             base::core::StringBuilder text("a");
             text.appendChar(0);
             output.writeString(text.toString());
         },
         "\"a\\u0000\""},
        {[&](io::ObjectOutput& output) { output.writeUUID(base::core::UUID(bytes)); },
         "\"a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(written(c.call), c.text);
    }
}

TEST(JSONStreamingObjectOutput, realsAreTheirShortestExactText)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // The number of digits needed takes part in the choice of notation: 1e6 needs one digit and
    // gets an exponent, while 1234567.0 needs seven and stays plain. At the small end 0.0001 is
    // still plain and 1e-5 is not. Negative zero keeps its sign.
    const Case cases[] = {
        {100000.0, "100000.0"},
        {0.0001, "0.0001"},
        {-0.0, "-0.0"},
        {2.5, "2.5"},
        {3.0, "3.0"},
        {0.1, "0.1"},
        {123.456789, "123.456789"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1234567.0, "1234567.0"},
        {1e6, "1e+06"},
        {1e20, "1e+20"},
        {1e-5, "1e-05"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JSONStreamingObjectOutput::realText(c.value).toUtf8(), c.text);
}

// Any bit pattern: its text scans as one real literal of exactly those bits (NaNs as a NaN).
TEST(JSONStreamingObjectOutput, everyRealReadsBackExactly)
{
    // The fixed seed gives the same patterns on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Drawing bits instead of numbers spreads the values over all exponents and both signs,
        // and lets subnormals, infinities and NaNs occur.
        const double value = std::bit_cast<double>(random());
        const String text = JSONStreamingObjectOutput::realText(value);
        base::json_scanner::JSONScanner scanner(
            SmartPtr<base::core::InputStream>(new base::core::StringInputStream(text)));
        // This refers to the scanner's current token, so everything needed from it is read before
        // nextToken() moves on.
        const auto& token = *scanner.getCurrentToken();
        // An assertion that stops the test, because the cast below is valid only for a real
        // literal.
        ASSERT_EQ(token.getKind(), base::json_scanner::JSONScanner::Kind::realLiteral) << text.toUtf8();
        const double back =
            static_cast<const base::json_scanner::JSONScanner::RealLiteralToken&>(token).getValue();
        // A NaN compares unequal to itself, and its text carries no payload bits. Everything else
        // is compared by bits, which also tells -0.0 from 0.0.
        if (std::isnan(value))
            EXPECT_TRUE(std::isnan(back));
        else
            EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value))
                << text.toUtf8();
        // The end of the stream must follow at once, so a text that scans as a number with
        // something left over fails here.
        scanner.nextToken();
        EXPECT_EQ(scanner.getCurrentToken()->getKind(), base::json_scanner::JSONScanner::Kind::endOfStream);
    }
}

TEST(JSONStreamingObjectOutput, objectIdsCountEveryObjectBegun)
{
    const std::string text = written([](io::ObjectOutput& output) {
        output.beginObject(1, "a");
        output.beginProperty("items", 2);
        output.beginList();
        for (int i = 0; i < 2; ++i) {
            // The outer object is 1, the loop makes 2 and 3, and the object after it is 4. The
            // references written in between use up no numbers.
            output.beginObject(1, "a");
            output.endObject();
            output.writeObjectReference(1);
        }
        output.beginObject(1, "a");
        output.endObject();
        output.endList();
        output.endProperty();
        output.endObject();
    });
    EXPECT_NE(text.find("object_id : 4,"), std::string::npos);
    EXPECT_EQ(text.find("object_id : 5,"), std::string::npos);
}

} // namespace
} // namespace olvest::json_io
