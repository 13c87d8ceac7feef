#include "base/core/UTF8Encoding.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

namespace base::core {

namespace {
constinit const UTF8Encoding shared;
}

const UTF8Encoding& UTF8Encoding::instance() noexcept
{
    return shared;
}

// Continuation bytes are all read before any is tested, so a bad sequence is consumed whole.
std::uint32_t UTF8Encoding::decodeSequence(InputStream& stream, bool ansiFallback)
{
    const std::uint8_t b0 = stream.readByte();
    if (b0 < 0x80)
        return b0;
    if ((b0 & 0xE0) == 0xC0) {
        const std::uint8_t b1 = stream.readByte();
        if ((b1 & 0xC0) != 0x80)
            throw IOException("Invalid UTF8 encoding");
        return (b0 & 0x1Fu) << 6 | (b1 & 0x3Fu);
    }
    if ((b0 & 0xF0) == 0xE0) {
        const std::uint8_t b1 = stream.readByte();
        const std::uint8_t b2 = stream.readByte();
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80)
            throw IOException("Invalid UTF8 encoding");
        return (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
    }
    if ((b0 & 0xF8) == 0xF0) {
        const std::uint8_t b1 = stream.readByte();
        const std::uint8_t b2 = stream.readByte();
        const std::uint8_t b3 = stream.readByte();
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || (b3 & 0xC0) != 0x80)
            throw IOException("Invalid UTF8 encoding");
        return (b0 & 0x07u) << 18 | (b1 & 0x3Fu) << 12 | (b2 & 0x3Fu) << 6 | (b3 & 0x3Fu);
    }
    if (ansiFallback)
        return b0;
    throw IOException("Invalid UTF8 encoding");
}

void UTF8Encoding::encodeSequence(std::uint32_t c, OutputStream& stream)
{
    std::uint8_t bytes[4];
    std::uint64_t count;
    if (c < 0x80) {
        stream.writeByte(static_cast<std::uint8_t>(c));
        return;
    }
    if (c < 0x800) {
        bytes[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        bytes[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        count = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        bytes[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        count = 3;
    } else if (c <= 0x10FFFF) {
        bytes[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
        bytes[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        count = 4;
    } else {
        return; // beyond Unicode: nothing is written
    }
    for (std::uint64_t i = 0; i < count; ++i)
        stream.writeByte(bytes[i]);
}

std::uint64_t UTF8Encoding::zeroTerminatedLength(const void* text) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*>(text);
    std::uint64_t n = 0;
    while (bytes[n] != 0)
        ++n;
    return n;
}

void UTF8Encoding::encode(std::uint32_t codePoint, OutputStream& stream) const
{
    encodeSequence(codePoint, stream);
}

std::uint32_t UTF8Encoding::decode(InputStream& stream) const
{
    return decodeSequence(stream, false);
}

std::int32_t UTF8Encoding::minBytesPerCharacter() const
{
    return 1;
}

std::int32_t UTF8Encoding::maxBytesPerCharacter() const
{
    return 4;
}

std::uint64_t UTF8Encoding::textByteLength(const void* text) const
{
    return zeroTerminatedLength(text);
}

} // namespace base::core
