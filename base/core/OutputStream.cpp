/*
 * Builds text, integer and wire string output on the one call a concrete stream must supply,
 * write. Text calls without an encoding add the stream's own and go to the overload that takes
 * one, which passes the text and this stream to the encoding. Integers are split into bytes by the
 * endian mode, which also orders the header of a wire string. Errors thrown by write pass through
 * to the caller.
 */
#include "base/core/OutputStream.h"

#include "base/core/ASCIIEncoding.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "base/core/UTF16BEEncoding.h"
#include "base/core/UTF8Encoding.h"

#include <algorithm>

namespace base::core {

// Only the pointer is kept, so a given encoding must live as long as the stream uses it.
OutputStream::OutputStream(const TextEncoding* encoding) noexcept
    : encoding_(encoding ? encoding : &UTF8Encoding::instance())
{
}

void OutputStream::writeByte(std::uint8_t value)
{
    write(&value, 1);
}

bool OutputStream::isBinary() const
{
    return true;
}

void OutputStream::setEncoding(const TextEncoding* encoding)
{
    encoding_ = encoding ? encoding : &UTF8Encoding::instance();
}

void OutputStream::writeText(const char* utf8)
{
    writeText(utf8, *encoding_);
}

void OutputStream::writeText(const char* utf8, const TextEncoding& encoding)
{
    encoding.encodeUtf8Text(utf8, *this);
}

void OutputStream::writeCharacters(const String& text)
{
    writeCharacters(text, *encoding_);
}

void OutputStream::writeCharacters(const String& text, const TextEncoding& encoding)
{
    encoding.encodeString(text, *this);
}

void OutputStream::writeCharacter(std::uint32_t codePoint)
{
    writeCharacter(codePoint, *encoding_);
}

void OutputStream::writeCharacter(std::uint32_t codePoint, const TextEncoding& encoding)
{
    encoding.encode(codePoint, *this);
}

void OutputStream::writeCodePoints(const std::uint32_t* codePoints, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        writeCharacter(codePoints[i]);
}

// Nothing is held back at this level; a stream that buffers overrides this, and writeLine relies
// on it.
void OutputStream::flush() {}

void OutputStream::close() {}

void OutputStream::writeInt32(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    switch (endianMode_) {
    case littleEndian:
        writeByte(static_cast<std::uint8_t>(bits));
        writeByte(static_cast<std::uint8_t>(bits >> 8));
        writeByte(static_cast<std::uint8_t>(bits >> 16));
        writeByte(static_cast<std::uint8_t>(bits >> 24));
        break;
    case machineOrder:
        write(&value, sizeof value);
        break;
    // Any mode other than the two above is written as big-endian: 0x01020304 goes out as 01 02 03
    // 04, and as 04 03 02 01 in little-endian mode.
    default:
        writeByte(static_cast<std::uint8_t>(bits >> 24));
        writeByte(static_cast<std::uint8_t>(bits >> 16));
        writeByte(static_cast<std::uint8_t>(bits >> 8));
        writeByte(static_cast<std::uint8_t>(bits));
        break;
    }
}

// The header's low 31 bits count the units that follow, and its top bit marks UTF-16. In
// big-endian mode "Ab" gives 00 00 00 02 41 42, and a lone U+00E9 gives 80 00 00 01 00 E9.
void OutputStream::writeString(const String& text)
{
    const std::int64_t length = text.length();
    bool utf16 = false;
    std::int64_t units = length;
    for (std::int64_t i = 0; i < length; ++i) {
        if (text[i] >= 128)
            utf16 = true;
        // Code points above 0xFFFF take a surrogate pair in UTF-16, hence a second unit.
        if (text[i] > 0xFFFF && text[i] <= 0x10FFFF)
            ++units;
    }
    // A larger count would run into the flag bit. The check comes before the header, so a refused
    // text leaves no bytes behind.
    if (units > 0x7FFFFFFF)
        throw IOException("Error writing data");
    const auto header = static_cast<std::uint32_t>(units) | (utf16 ? 0x80000000u : 0u);
    writeInt32(static_cast<std::int32_t>(header));
    if (utf16) {
        // The units are big-endian whatever the stream's endian mode, which affects only the
        // header.
        writeCharacters(text, UTF16BEEncoding::instance());
        return;
    }
    // One byte a code point, written a block at a time.
    std::uint8_t block[4096];
    for (std::int64_t from = 0; from < length;) {
        const std::int64_t count = std::min<std::int64_t>(length - from, sizeof block);
        const std::uint32_t* const codePoints = text.codePoints() + from;
        // Every code point is below 128 here, so the cast loses nothing.
        for (std::int64_t i = 0; i < count; ++i)
            block[i] = static_cast<std::uint8_t>(codePoints[i]);
        write(block, static_cast<std::uint64_t>(count));
        from += count;
    }
}

void OutputStream::writeLine(const String& text, const TextEncoding& encoding)
{
    writeCharacters(text, encoding);
    writeCharacter('\n', encoding);
    flush();
}

void OutputStream::writeLine(const String& text)
{
    writeLine(text, *encoding_);
}

void OutputStream::writeLine(const StringBuilder& text)
{
    const std::uint32_t* codePoints = text.codePoints();
    // Goes straight to the encoding, so an overridden writeCharacter sees only the line end.
    for (std::int32_t i = 0; i < text.length(); ++i)
        encoding_->encode(codePoints[i], *this);
    flush();
    writeCharacter('\n');
    flush();
}

} // namespace base::core
