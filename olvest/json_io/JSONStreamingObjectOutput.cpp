/*
 * Writes objects as indented text straight to an IndentableOutput, without building a tree first.
 * The caller sets the order: beginObject, then beginProperty and a value for each property, then
 * endObject; lists and maps are bracketed by their own begin and end calls. Commas depend on three
 * stacks: states_ holds what is open, propertyFirst_ and itemFirst_ whether something was already
 * written in it. A begin call pushes what its end call pops, so the calls must pair up.
 */
#include "olvest/json_io/JSONStreamingObjectOutput.h"

#include "base/core/StringBuilder.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace olvest::json_io {

using base::core::String;
using base::core::StringBuilder;

// 100000 has one digit and exponent 5, below the minimum of six, so it is written fixed, as
// 100000.0; 1000000 has exponent 6 and stays 1e+06. 1234567 has seven digits and becomes
// 1234567.0. Without the ".0" the reader would take such a value for an integer.
String JSONStreamingObjectOutput::realText(double value)
{
    // NaN and the infinities have to leave here: their to_chars text has no exponent for the code
    // below to parse.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    // The shortest digits that read back as the value, in the notation "%g" would choose for that
    // many digits (at least six): fixed unless the exponent is below -4 or not below the digits.
    char text[64];
    // A double needs at most 17 digits, so neither notation exceeds 24 characters here and the
    // buffer cannot run out.
    const auto scientific = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const char* const begin = text;
    const char* const exponentMark = std::find(begin, static_cast<const char*>(scientific.ptr), 'e');
    const auto digits = std::count_if(begin, exponentMark, [](char c) { return c >= '0' && c <= '9'; });
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a plus is stepped over: "e+06" is parsed from
    // "06", "e-05" from "-05".
    std::from_chars(exponentMark + (exponentMark[1] == '+' ? 2 : 1), scientific.ptr, exponent);
    auto written = scientific;
    if (exponent >= -4 && exponent < std::max<std::ptrdiff_t>(digits, 6))
        written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    StringBuilder builder;
    for (const char* c = text; c != written.ptr; ++c)
        builder.appendChar(static_cast<unsigned char>(*c));
    // A whole number in fixed notation is marked as real.
    if (std::none_of(text, written.ptr, [](char c) { return c == '.' || c == 'e'; }))
        builder.append(".0");
    return builder.toString();
}

JSONStreamingObjectOutput::JSONStreamingObjectOutput(
    const base::core::SmartPtr<base::core::IndentableOutput>& output)
    : output_(output)
{
    states_.reserve(32);
    itemFirst_.reserve(32);
    propertyFirst_.reserve(32);
    // Keeps the stack from being empty, so separateListItem can look at its top even when nothing
    // is open.
    states_.push_back(State::topLevel);
}

void JSONStreamingObjectOutput::close()
{
    output_->close();
}

void JSONStreamingObjectOutput::flush()
{
    output_->flush();
}

// Writes one character per byte, so it suits ASCII text; a multi-byte UTF-8 sequence would come
// out as several characters. Other text goes through the String overload.
void JSONStreamingObjectOutput::print(const char* text)
{
    for (; *text; ++text)
        output_->writeCharacter(static_cast<unsigned char>(*text));
}

void JSONStreamingObjectOutput::print(const String& text)
{
    output_->write(text);
}

void JSONStreamingObjectOutput::println(const char* text)
{
    print(text);
    output_->newLine();
}

namespace {

String decimal(std::int64_t value)
{
    StringBuilder text;
    text.appendInt64(value);
    return text.toString();
}

void appendHexUnit(StringBuilder& text, std::uint32_t unit)
{
    static constexpr char digits[] = "0123456789abcdef";
    text.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        text.appendChar(static_cast<unsigned char>(digits[(unit >> shift) & 0xF]));
}

// Must agree with the switch in quoted: a character accepted here is copied in a run and does not
// reach the switch, so a new escape needs a change in both places.
bool isWrittenAsItIs(std::uint32_t c) noexcept
{
    return (c < 256 || c > 0x10FFFF) && c != '"' && c != '\\' && c != 8 && c != 12 && c != 10 && c != 13 &&
           c != 9 && c != 0;
}

// The quoted text: what the scanner decodes back to the same code points. Object data inside a
// request runs to hundreds of kilobytes: runs written as they are go in at once, into room made
// once for the text and a few escapes.
String quoted(const String& value)
{
    StringBuilder text;
    const std::int64_t length = value.length();
    // A reservation, not a limit: 800 characters reserve 902, two of them for the quotes. The cap
    // keeps the cast within int32.
    text.reserve(static_cast<std::int32_t>(std::min<std::int64_t>(length + length / 8 + 2, 1 << 30)));
    text.appendChar('"');
    const std::uint32_t* const codePoints = value.codePoints();
    for (std::int64_t i = 0; i < length; ++i) {
        std::int64_t run = i;
        while (run < length && isWrittenAsItIs(codePoints[run]))
            ++run;
        if (run > i) {
            // For ab"c, the run "ab" goes in at once and i moves to the quote, which is escaped
            // below. The next run, "c", reaches the end, and the loop must break there before
            // codePoints[length] is read.
            text.appendCodePoints(codePoints + i, run - i);
            i = run;
            if (i == length)
                break;
        }
        const std::uint32_t c = codePoints[i];
        switch (c) {
        case '"':
            text.append("\\\"");
            break;
        case '\\':
            text.append("\\\\");
            break;
        case 8:
            text.append("\\b");
            break;
        case 12:
            text.append("\\f");
            break;
        case 10:
            text.append("\\n");
            break;
        case 13:
            text.append("\\r");
            break;
        case 9:
            text.append("\\t");
            break;
        case 0:
            // A raw 0 would end the text for the scanner.
            appendHexUnit(text, 0);
            break;
        default:
            if (c < 256 || c > 0x10FFFF) {
                text.appendChar(c);
            } else if (c <= 0xFFFF) {
                appendHexUnit(text, c);
            } else {
                // Above 0xFFFF a code point becomes a surrogate pair: 0x1F600 less 0x10000 is
                // 0xF600, whose upper bits give 0xD83D and whose lower ten bits give 0xDE00.
                appendHexUnit(text, 0xD800 + ((c - 0x10000) >> 10));
                appendHexUnit(text, 0xDC00 + ((c - 0x10000) & 0x3FF));
            }
            break;
        }
    }
    text.appendChar('"');
    return text.toString();
}

} // namespace

void JSONStreamingObjectOutput::printQuoted(const String& text)
{
    print(quoted(text));
}

// Gives "x(12)" for a name with an id, "x" when the id is 0 and "12" when the name is empty. One
// of the two must be present, since the reader refuses a plain 0.
void JSONStreamingObjectOutput::printNameAndId(const String& name, std::int32_t id)
{
    if (name.isEmpty()) {
        print(decimal(id));
        return;
    }
    print(name);
    if (id != 0) {
        print("(");
        print(decimal(id));
        print(")");
    }
}

// Looks at the innermost open thing alone, so a value inside an object that is itself a list item
// gets no comma. The scalar writers do not call this: writeArray places the commas between their
// values.
void JSONStreamingObjectOutput::separateListItem()
{
    if (states_.back() != State::inList)
        return;
    if (itemFirst_.back())
        itemFirst_.back() = false;
    else
        output_->writeCharacter(',');
}

void JSONStreamingObjectOutput::writeByte(std::int8_t value)
{
    print(decimal(value));
}
void JSONStreamingObjectOutput::writeInt16(std::int16_t value)
{
    print(decimal(value));
}
void JSONStreamingObjectOutput::writeInt32(std::int32_t value)
{
    print(decimal(value));
}
void JSONStreamingObjectOutput::writeInt64(std::int64_t value)
{
    print(decimal(value));
}
void JSONStreamingObjectOutput::writeBool(bool value)
{
    print(value ? "true" : "false");
}
// Widened: the double's shortest text reads back as exactly the widened value.
void JSONStreamingObjectOutput::writeFloat(float value)
{
    print(realText(static_cast<double>(value)));
}
void JSONStreamingObjectOutput::writeDouble(double value)
{
    print(realText(value));
}
void JSONStreamingObjectOutput::writeString(const String& value)
{
    printQuoted(value);
}
void JSONStreamingObjectOutput::writeUUID(const base::core::UUID& value)
{
    printQuoted(value.toString());
}

void JSONStreamingObjectOutput::writeObjectReference(std::int32_t objectNumber)
{
    separateListItem();
    print("{ object_ref : ");
    print(decimal(objectNumber));
    print(" }");
}

void JSONStreamingObjectOutput::writeExternalReference(const String& reference)
{
    separateListItem();
    print("{ ext_object_ref : ");
    printQuoted(reference);
    print(" }");
}

void JSONStreamingObjectOutput::writeNull()
{
    separateListItem();
    print("null");
}

void JSONStreamingObjectOutput::beginObject(std::int32_t classId, const String& qualifiedClassName)
{
    // Has to come before the push below, while the enclosing list is still on top of states_.
    separateListItem();
    output_->ensureNewLine();
    println("{");
    output_->indent();
    print("class");
    print(" : \"");
    printNameAndId(qualifiedClassName, classId);
    println("\",");
    print("object_id");
    print(" : ");
    // Numbers follow the order of opening, so an object has a lower number than the objects nested
    // in it.
    print(decimal(nextObjectId_++));
    println(",");
    print("data");
    println(" :");
    println("{");
    output_->indent();
    propertyFirst_.push_back(true);
    states_.push_back(State::inObject);
}

void JSONStreamingObjectOutput::endObject()
{
    output_->unindent();
    output_->ensureNewLine();
    println("}");
    output_->unindent();
    print("}");
    propertyFirst_.pop_back();
    states_.pop_back();
}

void JSONStreamingObjectOutput::beginProperty(const String& name, std::int32_t memberId)
{
    // The top entry belongs to the innermost open object, as nested objects have popped theirs by
    // now. Calling this with no object open would read an empty stack.
    if (propertyFirst_.back())
        propertyFirst_.back() = false;
    else
        output_->writeCharacter(',');
    output_->ensureNewLine();
    print("\"");
    printNameAndId(name, memberId);
    print("\"");
    print(" : ");
}

// Wraps the values in an envelope with their type name, so that even an empty array tells the
// reader its element type. It pushes no state and keeps its own first flag, because elements are
// written by the plain scalar methods.
template <class Values, class WriteElement>
void JSONStreamingObjectOutput::writeArray(const char* typeName, const Values& values,
                                           WriteElement writeElement)
{
    output_->ensureNewLine();
    println("{");
    output_->indent();
    print("type : \"");
    print(typeName);
    println("\",");
    print("data : [");
    bool first = true;
    for (const auto& value : values) {
        if (!first)
            output_->writeCharacter(',');
        first = false;
        writeElement(value);
    }
    println("]");
    output_->unindent();
    print("}");
}

void JSONStreamingObjectOutput::writeByteArray(const std::vector<std::int8_t>& values)
{
    writeArray("byte[]", values, [this](std::int8_t value) { writeByte(value); });
}
void JSONStreamingObjectOutput::writeInt16Array(const std::vector<std::int16_t>& values)
{
    writeArray("int16[]", values, [this](std::int16_t value) { writeInt16(value); });
}
void JSONStreamingObjectOutput::writeInt32Array(const std::vector<std::int32_t>& values)
{
    writeArray("int32[]", values, [this](std::int32_t value) { writeInt32(value); });
}
void JSONStreamingObjectOutput::writeInt64Array(const std::vector<std::int64_t>& values)
{
    writeArray("int64[]", values, [this](std::int64_t value) { writeInt64(value); });
}
void JSONStreamingObjectOutput::writeFloatArray(const std::vector<float>& values)
{
    writeArray("float[]", values, [this](float value) { writeFloat(value); });
}
void JSONStreamingObjectOutput::writeDoubleArray(const std::vector<double>& values)
{
    writeArray("double[]", values, [this](double value) { writeDouble(value); });
}
void JSONStreamingObjectOutput::writeStringArray(const std::vector<String>& values)
{
    writeArray("string[]", values, [this](const String& value) { writeString(value); });
}
void JSONStreamingObjectOutput::writeBoolArray(const std::vector<bool>& values)
{
    writeArray("bool[]", values, [this](bool value) { writeBool(value); });
}

void JSONStreamingObjectOutput::beginList()
{
    output_->ensureNewLine();
    println("[");
    output_->indent();
    // Pushed and popped together with itemFirst_: separateListItem trusts that under inList the
    // top flag is this list's.
    states_.push_back(State::inList);
    itemFirst_.push_back(true);
}

void JSONStreamingObjectOutput::endList()
{
    output_->unindent();
    output_->ensureNewLine();
    print("]");
    states_.pop_back();
    itemFirst_.pop_back();
}

void JSONStreamingObjectOutput::beginMap()
{
    // With inMap on top, an object written as a map value gets no comma from separateListItem;
    // writeMapKey has already placed it before the key.
    states_.push_back(State::inMap);
    itemFirst_.push_back(true);
    output_->ensureNewLine();
    println("{");
    output_->indent();
    println("type : \"map<string,object>\",");
    println("data : ");
    println("{");
    output_->indent();
}

void JSONStreamingObjectOutput::writeMapKey(const String& key)
{
    if (itemFirst_.back())
        itemFirst_.back() = false;
    else
        println(",");
    printQuoted(key);
    print(" : ");
}

void JSONStreamingObjectOutput::endMap()
{
    states_.pop_back();
    itemFirst_.pop_back();
    // Two levels are closed, the data braces and then the envelope, matching the two indents in
    // beginMap.
    output_->unindent();
    output_->ensureNewLine();
    println("}");
    output_->unindent();
    output_->ensureNewLine();
    println("}");
}

} // namespace olvest::json_io
