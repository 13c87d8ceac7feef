/*
 * Converts between code points and UTF-8 byte sequences. The virtual methods only forward to
 * static functions, which hold the coding steps and can be called without an instance. Decoding
 * reads a lead byte, derives from it how many bytes follow and throws IOException on a malformed
 * sequence; encoding picks the length from the size of the code point. No state is kept between
 * calls.
 */
#include "base/core/UTF8Encoding.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

namespace base::core {

const UTF8Encoding& UTF8Encoding::instance() noexcept
{
    static constinit const UTF8Encoding shared;
    return shared;
}

std::int32_t UTF8Encoding::continuationCount(std::uint8_t lead) noexcept
{
    // The run of high one bits gives the length: 110xxxxx has one byte after it, 1110xxxx two and
    // 11110xxx three.
    if ((lead & 0xE0) == 0xC0)
        return 1;
    if ((lead & 0xF0) == 0xE0)
        return 2;
    if ((lead & 0xF8) == 0xF0)
        return 3;
    return 0;
}

// Continuation bytes are all read before any is tested, so a bad sequence is consumed whole.
std::uint32_t UTF8Encoding::decodeSequence(InputStream& stream)
{
    const std::uint8_t b0 = stream.readDecoderByte();
    // ASCII must leave here, since continuationCount answers 0 for it as well, which below means
    // an error.
    if (b0 < 0x80)
        return b0;
    const std::int32_t count = continuationCount(b0);
    if (count == 0)
        throw IOException("Invalid UTF8 encoding");
    std::uint8_t continuation[3];
    for (std::int32_t k = 0; k < count; ++k)
        continuation[k] = stream.readDecoderByte();
    // Keeps only the payload bits of the lead byte: 5, 4 or 3 bits for a count of 1, 2 or 3. For
    // E2 82 AC that is 2, and the two steps below make it 0x82 and then 0x20AC.
    std::uint32_t codePoint = b0 & (0x7Fu >> (count + 1));
    for (std::int32_t k = 0; k < count; ++k) {
        if ((continuation[k] & 0xC0) != 0x80)
            throw IOException("Invalid UTF8 encoding");
        codePoint = codePoint << 6 | (continuation[k] & 0x3Fu);
    }
    return codePoint;
}

void UTF8Encoding::encodeSequence(std::uint32_t c, OutputStream& stream)
{
    std::uint8_t bytes[4];
    std::uint64_t count;
    if (c < 0x80) {
        stream.writeByte(static_cast<std::uint8_t>(c));
        return;
    }
    // Two bytes carry 5 + 6 bits, enough for values below 0x800: 0xE9 becomes C3 A9.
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
        // Four bytes carry 3 + 6 + 6 + 6 bits: 0x1F600 becomes F0 9F 98 80.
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
    return decodeSequence(stream);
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
