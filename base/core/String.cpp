/*
 * Builds, compares, cuts and converts immutable texts of 32-bit code points. Encoded input goes
 * through a StringBuilder, whose toString makes the record, while plain ASCII and substrings fill
 * a new StringData directly. A record's text is written only by the code that has just created it;
 * after that, copies share it and just the reference count changes. An empty result has no record,
 * so code here goes by length() before it touches the code points. The integer parsers share one
 * digit loop and differ in base and limits.
 */
#include "base/core/String.h"

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmallBlockCache.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "base/core/UTF16LEEncoding.h"
#include "base/core/UTF8Encoding.h"
#include "base/platform/CLocale.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace base::core {

String::String(const char* utf8) : String(fromUtf8(utf8)) {}

String String::permanent(const char* utf8)
{
    String text = fromUtf8(utf8);
    // Replaces the count of 1 that assign set. This must happen before the first copy is made,
    // while no other String holds the record; an empty text has no record to mark.
    if (text.data_)
        text.data_->referenceCount.store(StringData::permanentCount, std::memory_order_relaxed);
    return text;
}

String& String::operator=(const String& other) noexcept
{
    // Covers self-assignment and two Strings that already share a record; the count stays as it
    // is.
    if (data_ == other.data_)
        return *this;
    other.addReference();
    // release leaves data_ pointing at the old record, which may now be freed, so data_ must be
    // overwritten at once.
    release();
    data_ = other.data_;
    return *this;
}

String String::fromUtf8(const char* text)
{
    if (!text || !*text)
        return String();
    // Plain ASCII, the common case of names and labels, is widened straight into the record; any
    // other byte takes the full decoder with its checks.
    std::size_t length = 0;
    // Subtracting 1 in unsigned arithmetic turns the terminating 0 into 0xFFFFFFFF, so one
    // comparison stops at both the end and any byte from 0x80 up.
    while (static_cast<unsigned char>(text[length]) - 1u < 0x7fu)
        ++length;
    // Stopping at 0 means that the whole text was ASCII. The length limit keeps length + 1 within
    // the record's 32-bit length.
    if (text[length] == 0 && length < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        StringData* data = StringData::create(static_cast<std::int32_t>(length + 1));
        String result;
        result.assign(data);
        // Runs to length inclusive, so the terminating 0 is copied too.
        for (std::size_t i = 0; i <= length; ++i)
            data->codePoints[i] = static_cast<unsigned char>(text[i]);
        return result;
    }
    StringBuilder builder(text);
    return builder.toString();
}

String String::fromWide(const char16_t* text)
{
    if (!text || !*text)
        return String();
    std::size_t count = 0;
    while (text[count])
        ++count;
    // The byte count passed to append is count * 2 and must fit in 32 bits: the largest count let
    // through, 1073741823, gives 2147483646.
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2))
        throw std::bad_alloc();
    StringBuilder builder;
    // A UTF-16 unit yields at most one code point, so count is enough room; surrogate pairs only
    // need less.
    if (count + 1 > StringBuilder::inlineCapacity)
        builder.reserve(static_cast<std::int32_t>(count));
    builder.append(text, static_cast<std::int32_t>(count * 2), UTF16LEEncoding::instance());
    return builder.toString();
}

String String::fromEncoded(const void* text, const TextEncoding& encoding)
{
    if (!text)
        return String();
    const std::uint64_t length = encoding.textByteLength(text);
    // fromBytes takes a 32-bit count, so a longer text is refused here instead of being cut by the
    // cast.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::bad_alloc();
    return fromBytes(text, static_cast<std::int32_t>(length), encoding);
}

String String::fromBytes(const void* bytes, std::int32_t count, const TextEncoding& encoding)
{
    StringBuilder builder;
    builder.append(bytes, count, encoding);
    return builder.toString();
}

std::int32_t String::compareTo(const String& other) const noexcept
{
    const std::int64_t length = this->length();
    const std::int64_t otherLength = other.length();
    // Returning here keeps data_ from being read when it is null. A null record in other is not
    // read either, as the loop returns 1 at i == 0 first.
    if (length == 0)
        return otherLength == 0 ? 0 : -1;
    const std::uint32_t* mine = data_->codePoints;
    for (std::int64_t i = 0; i < length; ++i) {
        if (i == otherLength)
            return 1;
        const std::uint32_t theirs = other.data_->codePoints[i];
        // "a" against "c" gives 97 - 99 = -2; the unsigned subtraction wraps and the cast restores
        // the sign.
        if (mine[i] != theirs)
            return static_cast<std::int32_t>(mine[i] - theirs);
    }
    // Here this text is equal to the other or a prefix of it: "ab" against "abc" gives -1.
    return length == otherLength ? 0 : -1;
}

// Decodes one code point at a time and stops at the first mismatch, without building a String. The
// sign gives no order, since any differing code point returns 1. A null text counts as empty.
std::int32_t String::compareToUtf8(const char* text) const
{
    const std::size_t byteCount = text ? std::strlen(text) : 0;
    MemoryInputStream stream(text, byteCount, &UTF8Encoding::instance());
    const std::int64_t length = this->length();
    std::int64_t i = 0;
    while (!stream.atEnd()) {
        const std::uint32_t codePoint = UTF8Encoding::instance().decode(stream);
        if (i == length || data_->codePoints[i] != codePoint)
            return 1;
        ++i;
    }
    // The UTF-8 text has ended; if code points remain here, this String is the longer one.
    return i == length ? 0 : -1;
}

std::size_t String::hashCode() const noexcept
{
    // FNV-1a over the code points.
    std::uint32_t hash = 2166136261u;
    const std::int64_t length = this->length();
    for (std::int64_t i = 0; i < length; ++i) {
        std::uint32_t c = data_->codePoints[i];
        // Feeds all four bytes of the code point, lowest first, so the hash differs from one taken
        // over the UTF-8 bytes. The empty String gives the starting value.
        for (int b = 0; b < 4; ++b) {
            hash ^= c & 0xFF;
            hash *= 16777619u;
            c >>= 8;
        }
    }
    return hash;
}

std::string String::toUtf8() const
{
    std::string text;
    const std::int64_t length = this->length();
    // One byte per code point is exact for ASCII; other text makes the string grow.
    text.reserve(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) {
        const std::uint32_t c = data_->codePoints[i];
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC becomes E2 82 AC: the top 4 bits, then twice 6 bits. Surrogate values also
            // take this branch and are written as three bytes.
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::u16string String::toWide() const
{
    std::u16string text;
    const std::int64_t length = this->length();
    text.reserve(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) {
        const std::uint32_t c = data_->codePoints[i];
        if (c == 0)
            break;
        if (c < 0x10000) {
            text += static_cast<char16_t>(c);
        } else if (c <= 0x10FFFF) {
            // U+1F600 less 0x10000 is 0xF600, which gives D83D here and DE00 below. The low half
            // needs no subtraction, as 0x10000 has no bits among the lowest ten.
            text += static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        } else {
            text += u'\uFFFD'; // not representable in UTF-16
        }
    }
    return text;
}

String String::substring(std::int64_t begin, std::int64_t end) const
{
    const std::int64_t length = this->length();
    if (length == 0 || begin < 0 || begin >= length)
        return String();
    // With length 5, begin 3 and end 9 this is min(2, 6) = 2. An end before begin makes it
    // negative, and the next check returns the empty String.
    const std::int64_t count = end == toEnd ? length - begin : std::min(length - begin, end - begin);
    if (count <= 0)
        return String();
    // The whole text shares the record instead of copying it.
    if (begin == 0 && count == length)
        return *this;
    // One record of the exact size, one copy.
    String piece;
    StringData* data = StringData::create(static_cast<std::int32_t>(count + 1));
    piece.assign(data);
    std::memcpy(data->codePoints, data_->codePoints + begin,
                static_cast<std::size_t>(count) * sizeof *data->codePoints);
    // The source has a 0 only at its own end, so a piece cut earlier needs one written.
    data->codePoints[count] = 0;
    return piece;
}

// Splitting "a,,b," at ',' adds "a", "" and "b": a separator at the very end leaves start equal to
// length, which ends the loop. An empty String adds nothing.
void String::split(std::uint32_t separator, std::vector<String>& pieces) const
{
    const std::int64_t length = this->length();
    std::int64_t start = 0;
    while (start < length) {
        std::int64_t i = start;
        while (i < length && data_->codePoints[i] != separator)
            ++i;
        if (i == length) {
            pieces.push_back(substring(start));
            return;
        }
        pieces.push_back(substring(start, i));
        start = i + 1;
    }
}

namespace {

bool isBlank(std::uint32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Gives -1 for whatever is not a digit in the chosen base; callers use the sign as the test.
int digitValue(std::uint32_t c, bool hex)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (hex && c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (hex && c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The digits of an integer: '-' signs (each flips the sign) and blanks before the first digit,
// blanks after the last; nothing else. Returns the magnitude, refusing any value above the largest
// magnitude that the result type can take for the sign found.
std::uint64_t parseMagnitude(const String& text, bool hex, std::uint64_t positiveLimit,
                             std::uint64_t negativeLimit, bool& negative)
{
    const std::int64_t length = text.length();
    negative = false;
    std::int64_t first = 0;
    for (; first < length; ++first) {
        const std::uint32_t c = text[first];
        if (c == '-')
            negative = !negative;
        else if (isBlank(c))
            continue;
        else if (digitValue(c, hex) >= 0)
            break;
        else
            throw NumberFormatException(text);
    }
    // No digit was found, or a hexadecimal number had an odd number of '-' signs. Past this point
    // first is at a digit, which also stops the backward scan over blanks.
    if (first == length || (hex && negative))
        throw NumberFormatException(text);
    std::int64_t last = length - 1;
    while (last > first && isBlank(text[last]))
        --last;
    const std::uint64_t base = hex ? 16 : 10;
    const std::uint64_t limit = negative ? negativeLimit : positiveLimit;
    std::uint64_t value = 0;
    for (std::int64_t i = first; i <= last; ++i) {
        const int digit = digitValue(text[i], hex);
        if (digit < 0)
            throw NumberFormatException(text);
        // Tests value * base + digit <= limit without computing a product that could overflow. For
        // 2147483648 the last step has value 214748364 and digit 8: the positive limit gives
        // 214748363, so it throws; the negative limit gives 214748364, so it passes.
        if (value > (limit - static_cast<std::uint64_t>(digit)) / base)
            throw NumberFormatException(text);
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    return value;
}

} // namespace

std::int32_t String::parseInt32() const
{
    bool negative = false;
    const std::uint64_t magnitude = parseMagnitude(*this, false, 0x7FFFFFFFu, 0x80000000u, negative);
    const auto bits = static_cast<std::uint32_t>(magnitude);
    // Negating as unsigned keeps the lowest value valid: 0u - 0x80000000 is 0x80000000 again,
    // which the cast turns into -2147483648.
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

std::int64_t String::parseInt64() const
{
    bool negative = false;
    const std::uint64_t magnitude =
        parseMagnitude(*this, false, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, negative);
    return static_cast<std::int64_t>(negative ? 0ull - magnitude : magnitude);
}

std::uint32_t String::parseHex32() const
{
    bool negative = false;
    // The negative limit of 0 is never applied, as parseMagnitude throws first for a negative
    // hexadecimal number. A "0x" prefix is refused too, since 'x' is no digit.
    return static_cast<std::uint32_t>(parseMagnitude(*this, true, 0xFFFFFFFFu, 0, negative));
}

double String::parseDouble() const
{
    // Only ASCII can take part in a number; the first other code point ends the text.
    const std::int64_t length = this->length();
    std::string text;
    text.reserve(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) {
        const std::uint32_t c = data_->codePoints[i];
        // Values from 0x80 up must not reach the cast to char, which would cut them down to some
        // other character.
        if (c == 0 || c >= 0x80)
            break;
        text += static_cast<char>(c);
    }
    return parseDoubleInCLocale(text.c_str());
}

} // namespace base::core
