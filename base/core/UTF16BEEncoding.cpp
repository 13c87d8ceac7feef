#include "base/core/UTF16BEEncoding.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

namespace base::core {

namespace {
constinit const UTF16BEEncoding shared;
}

const UTF16BEEncoding& UTF16BEEncoding::instance() noexcept
{
    return shared;
}

namespace {

std::uint16_t readUnit(InputStream& stream)
{
    const std::uint8_t hi = stream.readByte();
    const std::uint8_t lo = stream.readByte();
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

void writeUnit(std::uint16_t unit, OutputStream& stream)
{
    stream.writeByte(static_cast<std::uint8_t>(unit >> 8));
    stream.writeByte(static_cast<std::uint8_t>(unit));
}

} // namespace

void UTF16BEEncoding::encode(std::uint32_t codePoint, OutputStream& stream) const
{
    if (codePoint < 0x10000) {
        writeUnit(static_cast<std::uint16_t>(codePoint), stream);
    } else if (codePoint <= 0x10FFFF) {
        writeUnit(static_cast<std::uint16_t>(0xD800 | ((codePoint - 0x10000) >> 10)), stream);
        writeUnit(static_cast<std::uint16_t>(0xDC00 | (codePoint & 0x3FF)), stream);
    } else {
        writeUnit(0xFFFD, stream); // no UTF-16 form exists beyond U+10FFFF
    }
}

// A high surrogate takes the next unit only when that unit is a low surrogate. An unpaired high
// surrogate is returned as it is: at the end of the stream, or before any other unit, which the
// stream keeps for the next decode.
std::uint32_t UTF16BEEncoding::decode(InputStream& stream) const
{
    std::uint16_t first;
    if (!stream.takeUtf16Unit(first))
        first = readUnit(stream);
    if (first < 0xD800 || first > 0xDBFF)
        return first;
    std::uint8_t firstByte;
    if (stream.read(&firstByte, 1) == 0)
        return first;
    const std::uint8_t secondByte = stream.readByte();
    const std::uint16_t second = static_cast<std::uint16_t>(firstByte << 8 | secondByte);
    if (second < 0xDC00 || second > 0xDFFF) {
        stream.putBackUtf16Unit(second);
        return first;
    }
    return 0x10000 + ((first & 0x3FFu) << 10) + (second & 0x3FFu);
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
    const auto* bytes = static_cast<const std::uint8_t*>(text);
    std::uint64_t n = 0;
    while (bytes[n] != 0 || bytes[n + 1] != 0)
        n += 2;
    return n;
}

} // namespace base::core
