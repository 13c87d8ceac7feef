/*
 * Gathers code points in a growing array and copies them out as a String. The appending methods
 * end in appendAscii, appendCodePoints or appendChar, which make room, write, advance length_ and
 * put a 0 behind the last code point. That 0 is not counted in length_, so capacity_ must be at
 * least length_ + 1. Growth moves the text to new storage, so a pointer into it must be fetched
 * after reserve. toString copies, so the builder can be used further.
 */
#include "base/core/StringBuilder.h"

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/TextEncoding.h"
#include "base/core/UTF8Encoding.h"
#include "base/platform/CLocale.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>

namespace base::core {

StringBuilder::StringBuilder() noexcept
{
    inline_[0] = 0;
}

// Delegating first means that the object counts as constructed: if append throws while decoding,
// the destructor still runs and frees heap_.
StringBuilder::StringBuilder(const char* utf8) : StringBuilder()
{
    append(utf8);
}

StringBuilder::StringBuilder(const String& text) : StringBuilder()
{
    appendString(text);
}

StringBuilder::~StringBuilder()
{
    delete[] heap_;
}

// Makes room for n code points in total plus the terminating 0; a negative n or one that already
// fits does nothing. Growing by more than was asked keeps repeated appends cheap: with capacity
// 100 and n = 150 the new capacity is max(300, 400) = 400.
void StringBuilder::reserve(std::int32_t n)
{
    if (n < 0 || static_cast<std::int64_t>(n) + 1 <= capacity_)
        return;
    constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    std::int64_t grown = std::max(2 * static_cast<std::int64_t>(n), 4 * static_cast<std::int64_t>(capacity_));
    if (grown > limit)
        grown = limit;
    // True when n is the largest 32-bit value, which leaves no place for the terminating 0.
    if (static_cast<std::int64_t>(n) + 1 > grown)
        throw std::bad_alloc();
    // Allocated before anything is changed, so a failing new leaves the builder as it was.
    auto* storage = new std::uint32_t[static_cast<std::size_t>(grown)];
    // Everything in use (the code points and the terminating 0) moves over.
    std::memcpy(storage, this->storage(), (static_cast<std::size_t>(length_) + 1) * sizeof(std::uint32_t));
    delete[] heap_;
    heap_ = storage;
    capacity_ = static_cast<std::int32_t>(grown);
}

void StringBuilder::append(const void* bytes, std::int32_t count, const TextEncoding& encoding)
{
    if (count <= 0)
        return;
    // The most code points the bytes can yield, added to those present: 10 bytes at 2 or more per
    // character give at most 5. Reserving once here spares appendChar from growing step by step.
    const std::int64_t estimate =
        count / encoding.minBytesPerCharacter() + static_cast<std::int64_t>(length_);
    if (estimate + 1 > capacity_)
        reserve(static_cast<std::int32_t>(
            std::min<std::int64_t>(estimate, std::numeric_limits<std::int32_t>::max() - 1)));
    if (dynamic_cast<const UTF8Encoding*>(&encoding)) {
        appendUtf8(static_cast<const std::uint8_t*>(bytes), count);
        return;
    }
    MemoryInputStream stream(bytes, static_cast<std::uint64_t>(count), &encoding);
    // Bytes put back into the stream still have to be decoded after its memory is used up. If
    // decoding throws, the code points appended so far stay in the builder.
    while (!stream.atEnd() || stream.hasPutBackBytes()) {
        const std::uint32_t codePoint = stream.readCharacter(encoding);
        if (codePoint == 0)
            break;
        appendChar(codePoint);
    }
}

// UTF-8 straight from memory, the most common decoding; the same code points, the same stop at
// a decoded 0 and the same errors as UTF8Encoding::decode reading through a memory stream.
void StringBuilder::appendUtf8(const std::uint8_t* bytes, std::int32_t count)
{
    std::int32_t i = 0;
    while (i < count) {
        const std::uint32_t b0 = bytes[i];
        if (b0 < 0x80) {
            if (b0 == 0)
                return;
            appendChar(b0);
            ++i;
            continue;
        }
        std::int32_t continuation;
        std::uint32_t codePoint;
        if ((b0 & 0xE0) == 0xC0) {
            continuation = 1;
            codePoint = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            continuation = 2;
            codePoint = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            continuation = 3;
            codePoint = b0 & 0x07;
        } else {
            // Reached by a continuation byte without a lead byte (80 to BF) and by F8 to FF.
            throw IOException("Invalid UTF8 encoding");
        }
        // The last continuation byte is at i + continuation, which must be below count. E2 82 at
        // the end has continuation 2 and count - i = 2, so it throws before reading past the
        // bytes.
        if (continuation >= count - i)
            throw EOSException();
        for (std::int32_t k = 1; k <= continuation; ++k) {
            const std::uint32_t b = bytes[i + k];
            if ((b & 0xC0) != 0x80)
                throw IOException("Invalid UTF8 encoding");
            // Each byte adds 6 bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
            codePoint = codePoint << 6 | (b & 0x3F);
        }
        // A multi-byte sequence can decode to 0 as well, such as C0 80, and ends the text like a
        // zero byte.
        if (codePoint == 0)
            return;
        appendChar(codePoint);
        i += continuation + 1;
    }
}

void StringBuilder::append(const char* utf8)
{
    if (!utf8)
        return;
    const std::size_t count = std::strlen(utf8);
    // Plain ASCII, the common case of literals, needs no decoder.
    std::size_t i = 0;
    while (i < count && static_cast<unsigned char>(utf8[i]) < 0x80)
        ++i;
    if (i == count) {
        appendAscii(utf8, static_cast<std::int32_t>(count));
        return;
    }
    // One byte from 0x80 up sends the whole text through the decoder, the ASCII before it
    // included; nothing has been appended yet.
    append(utf8,
           static_cast<std::int32_t>(std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max())),
           UTF8Encoding::instance());
}

// Widens each char to one code point without decoding, so the text must be ASCII. It needs no
// terminating 0, as count sets the end.
void StringBuilder::appendAscii(const char* text, std::int32_t count)
{
    if (static_cast<std::int64_t>(length_) + count + 1 > capacity_)
        reserve(length_ + count);
    std::uint32_t* to = storage() + length_;
    for (std::int32_t i = 0; i < count; ++i)
        to[i] = static_cast<unsigned char>(text[i]);
    length_ += count;
    storage()[length_] = 0;
}

void StringBuilder::appendString(const String& text)
{
    appendCodePoints(text.codePoints(), text.length());
}

// The source must not lie in this builder's own storage, because reserve frees the old array
// before the copy.
void StringBuilder::appendCodePoints(const std::uint32_t* codePoints, std::int64_t count)
{
    // Also keeps the null pointer that an empty String gives for its code points away from memcpy.
    if (count <= 0)
        return;
    if (length_ + count + 1 > capacity_) {
        // Equality is refused too, since the terminating 0 needs one more place. The sum is
        // 64-bit, so it is checked before the cast below.
        if (length_ + count >= std::numeric_limits<std::int32_t>::max())
            throw std::bad_alloc();
        reserve(static_cast<std::int32_t>(length_ + count));
    }
    std::memcpy(storage() + length_, codePoints, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
    length_ += static_cast<std::int32_t>(count);
    storage()[length_] = 0;
}

void StringBuilder::appendChar(std::uint32_t codePoint)
{
    // Room for the new code point and the 0 behind it.
    if (length_ + 2 > capacity_)
        reserve(length_ + 1);
    std::uint32_t* to = storage();
    to[length_] = codePoint;
    ++length_;
    to[length_] = 0;
}

void StringBuilder::appendLine(const String& text)
{
    appendString(text);
    appendChar('\n');
}

void StringBuilder::appendBool(bool value)
{
    if (value)
        appendAscii("true", 4);
    else
        appendAscii("false", 5);
}

namespace {

// Decimal or hexadecimal digits of an integer, as printf would write them ("%d", "%lld", "%llu"),
// independent of the C locale.
template <class T>
void appendNumber(StringBuilder& builder, T value,
                  void (StringBuilder::*appendAscii)(const char*, std::int32_t))
{
    // A 64-bit value needs at most 20 characters, sign included, so to_chars cannot run out of
    // room and its error code is not looked at.
    char digits[80];
    const auto end = std::to_chars(digits, digits + sizeof digits, value);
    (builder.*appendAscii)(digits, static_cast<std::int32_t>(end.ptr - digits));
}

} // namespace

void StringBuilder::appendInt(std::int32_t value)
{
    appendNumber(*this, value, &StringBuilder::appendAscii);
}

void StringBuilder::appendLong(long value)
{
    appendNumber(*this, value, &StringBuilder::appendAscii);
}

void StringBuilder::appendUInt64(std::uint64_t value)
{
    appendNumber(*this, value, &StringBuilder::appendAscii);
}

void StringBuilder::appendInt64(std::int64_t value)
{
    appendNumber(*this, value, &StringBuilder::appendAscii);
}

void StringBuilder::appendDouble(double value)
{
    // "%g": six significant digits, exponent form below 1e-4 and from 1e6, no trailing zeros.
    char text[256];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    const auto count = static_cast<std::int32_t>(end.ptr - text);
    appendAscii(text, count);
    // Marks a whole number as floating-point: 3 is written as "3" and becomes "3.0", while 2.5
    // already has its point.
    if (std::find(text, end.ptr, '.') == end.ptr)
        appendAscii(".0", 2);
}

// Writes a fixed width of two digits per byte, keeping leading zeros and dropping higher bytes:
// 0x1ab with byteCount 2 gives "0x01ab", and 0x12345 gives "0x2345".
void StringBuilder::appendHex(std::uint64_t value, std::int32_t byteCount)
{
    static constexpr char digits[] = "0123456789abcdef";
    char text[2 + 16];
    text[0] = '0';
    text[1] = 'x';
    // At most 8 bytes, so the 16 digits and the prefix fit in text.
    const std::int32_t n = std::min(byteCount, 8);
    std::int32_t count = 2;
    for (std::int32_t i = 2 * n - 1; i >= 0; --i)
        text[count++] = digits[(value >> (4 * i)) & 0xF];
    appendAscii(text, count);
}

String StringBuilder::toString() const
{
    String result;
    if (length_ == 0)
        return result;
    // The record's length counts the terminating 0, which is copied along with the code points.
    StringData* data = StringData::create(length_ + 1);
    std::memcpy(data->codePoints, storage(), (static_cast<std::size_t>(length_) + 1) * sizeof(std::uint32_t));
    result.assign(data);
    return result;
}

// Packs its variable arguments into a va_list for formatInCLocale and returns that function's
// result unchanged.
int formatToBuffer(char* buffer, std::size_t size, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int written = formatInCLocale(buffer, size, format, args);
    va_end(args);
    return written;
}

// Gives the same text as appendDouble, so 2 becomes "2.0".
String doubleText(double value)
{
    StringBuilder text;
    text.appendDouble(value);
    return text.toString();
}

} // namespace base::core
