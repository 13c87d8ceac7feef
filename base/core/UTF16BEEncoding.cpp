#include "base/core/UTF16BEEncoding.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

namespace base::core {

const UTF16BEEncoding& UTF16BEEncoding::instance() noexcept
{
    static constinit const UTF16BEEncoding shared;
    return shared;
}

namespace {

std::uint16_t joinBytes(std::uint8_t first, std::uint8_t second, bool bigEndian)
{
    return bigEndian ? static_cast<std::uint16_t>(first << 8 | second)
                     : static_cast<std::uint16_t>(second << 8 | first);
}

void writeUnit(std::uint16_t unit, OutputStream& stream, bool bigEndian)
{
    const auto hi = static_cast<std::uint8_t>(unit >> 8);
    const auto lo = static_cast<std::uint8_t>(unit);
    stream.writeByte(bigEndian ? hi : lo);
    stream.writeByte(bigEndian ? lo : hi);
}

} // namespace

void UTF16BEEncoding::encodeUnits(std::uint32_t codePoint, OutputStream& stream, bool bigEndian)
{
    if (codePoint < 0x10000) {
        writeUnit(static_cast<std::uint16_t>(codePoint), stream, bigEndian);
    } else if (codePoint <= 0x10FFFF) {
        writeUnit(static_cast<std::uint16_t>(0xD800 | ((codePoint - 0x10000) >> 10)), stream, bigEndian);
        writeUnit(static_cast<std::uint16_t>(0xDC00 | (codePoint & 0x3FF)), stream, bigEndian);
    } else {
        writeUnit(0xFFFD, stream, bigEndian); // no UTF-16 form exists beyond U+10FFFF
    }
}

// A high surrogate takes the next unit only when that unit is a low surrogate. An unpaired high
// surrogate is returned as it is: at the end of the stream, or before any other unit, whose bytes
// go back to the stream for the next decode.
std::uint32_t UTF16BEEncoding::decodeUnits(InputStream& stream, bool bigEndian)
{
    const std::uint8_t a = stream.readDecoderByte();
    const std::uint8_t b = stream.readDecoderByte();
    const std::uint16_t first = joinBytes(a, b, bigEndian);
    if (first < 0xD800 || first > 0xDBFF)
        return first;
    std::uint8_t next[2];
    if (!stream.tryReadDecoderByte(next[0]))
        return first;
    next[1] = stream.readDecoderByte();
    const std::uint16_t second = joinBytes(next[0], next[1], bigEndian);
    if (second < 0xDC00 || second > 0xDFFF) {
        stream.putBack(next, 2);
        return first;
    }
    return 0x10000 + ((first & 0x3FFu) << 10) + (second & 0x3FFu);
}

void UTF16BEEncoding::encode(std::uint32_t codePoint, OutputStream& stream) const
{
    encodeUnits(codePoint, stream, true);
}

std::uint32_t UTF16BEEncoding::decode(InputStream& stream) const
{
    return decodeUnits(stream, true);
}

std::int32_t UTF16BEEncoding::minBytesPerCharacter() const
{
    return 2;
}

std::int32_t UTF16BEEncoding::maxBytesPerCharacter() const
{
    return 2;
}

std::uint64_t UTF16BEEncoding::textByteLength(const void* text) const
{
    return zeroTerminatedLength(text);
}

std::uint64_t UTF16BEEncoding::zeroTerminatedLength(const void* text) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*>(text);
    std::uint64_t n = 0;
    while (bytes[n] != 0 || bytes[n + 1] != 0)
        n += 2;
    return n;
}

} // namespace base::core
