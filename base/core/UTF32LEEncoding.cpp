/*
 * Writes and reads each code point as four bytes, low byte first. The shifts run upwards from 0,
 * and no value is checked in either direction.
 */
#include "base/core/UTF32LEEncoding.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

namespace base::core {

const UTF32LEEncoding& UTF32LEEncoding::instance() noexcept
{
    static constinit const UTF32LEEncoding shared;
    return shared;
}

void UTF32LEEncoding::encode(std::uint32_t codePoint, OutputStream& stream) const
{
    for (int shift : {0, 8, 16, 24})
        stream.writeByte(static_cast<std::uint8_t>(codePoint >> shift));
}

std::uint32_t UTF32LEEncoding::decode(InputStream& stream) const
{
    std::uint32_t codePoint = 0;
    // The first byte read fills the lowest bits: 00 F6 01 00 gives 0x1F600.
    for (int shift : {0, 8, 16, 24})
        codePoint |= static_cast<std::uint32_t>(stream.readDecoderByte()) << shift;
    return codePoint;
}

std::int32_t UTF32LEEncoding::minBytesPerCharacter() const
{
    return 4;
}

std::int32_t UTF32LEEncoding::maxBytesPerCharacter() const
{
    return 4;
}

std::uint64_t UTF32LEEncoding::textByteLength(const void* text) const
{
    const auto* bytes = static_cast<const std::uint8_t*>(text);
    std::uint64_t n = 0;
    // Tests four bytes at a time, since "A" is 41 00 00 00 and its zero bytes must not end the
    // text. Without an aligned zero unit the loop would run past the buffer.
    while (bytes[n] != 0 || bytes[n + 1] != 0 || bytes[n + 2] != 0 || bytes[n + 3] != 0)
        n += 4;
    return n;
}

} // namespace base::core
