#include "base/core/UTF8OrAnsiEncoding.h"

#include "base/core/InputStream.h"
#include "base/core/UTF8Encoding.h"

namespace base::core {

const UTF8OrAnsiEncoding& UTF8OrAnsiEncoding::instance() noexcept
{
    static constinit const UTF8OrAnsiEncoding shared;
    return shared;
}

void UTF8OrAnsiEncoding::encode(std::uint32_t codePoint, OutputStream& stream) const
{
    UTF8Encoding::encodeSequence(codePoint, stream);
}

// Valid UTF-8 decodes as UTF8Encoding does. Where the bytes are no UTF-8 sequence (a byte that
// cannot begin one, a lead byte whose continuation bytes are wrong or missing), the first byte is
// one character of its own value, as in the ANSI text of Western systems ("Caf\xE9"), and the
// bytes read after it go back to the stream for the next decode.
std::uint32_t UTF8OrAnsiEncoding::decode(InputStream& stream) const
{
    const std::uint8_t b0 = stream.readDecoderByte();
    const std::int32_t count = b0 < 0x80 ? 0 : UTF8Encoding::continuationCount(b0);
    if (count == 0)
        return b0;
    std::uint8_t ahead[3];
    std::uint32_t codePoint = b0 & (0x7Fu >> (count + 1));
    for (std::int32_t k = 0; k < count; ++k) {
        if (!stream.tryReadDecoderByte(ahead[k])) {
            stream.putBack(ahead, k);
            return b0;
        }
        if ((ahead[k] & 0xC0) != 0x80) {
            stream.putBack(ahead, k + 1);
            return b0;
        }
        codePoint = codePoint << 6 | (ahead[k] & 0x3Fu);
    }
    return codePoint;
}

std::int32_t UTF8OrAnsiEncoding::minBytesPerCharacter() const
{
    return 1;
}

std::int32_t UTF8OrAnsiEncoding::maxBytesPerCharacter() const
{
    return 4;
}

std::uint64_t UTF8OrAnsiEncoding::textByteLength(const void* text) const
{
    return UTF8Encoding::zeroTerminatedLength(text);
}

} // namespace base::core
