/*
 * Writes and reads each code point as four bytes, high byte first. No value is checked, so
 * surrogates and numbers past 0x10FFFF pass through in both directions.
 */
#include "base/core/UTF32BEEncoding.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

namespace base::core {

const UTF32BEEncoding& UTF32BEEncoding::instance() noexcept
{
    static constinit const UTF32BEEncoding shared;
    return shared;
}

void UTF32BEEncoding::encode(std::uint32_t codePoint, OutputStream& stream) const
{
    for (int shift : {24, 16, 8, 0})
        stream.writeByte(static_cast<std::uint8_t>(codePoint >> shift));
}

std::uint32_t UTF32BEEncoding::decode(InputStream& stream) const
{
    std::uint32_t codePoint = 0;
    // The list order is the byte order of the stream: 00 01 F6 00 gives 0x1F600.
    for (int shift : {24, 16, 8, 0})
        codePoint |= static_cast<std::uint32_t>(stream.readDecoderByte()) << shift;
    return codePoint;
}

std::int32_t UTF32BEEncoding::minBytesPerCharacter() const
{
    return 4;
}

std::int32_t UTF32BEEncoding::maxBytesPerCharacter() const
{
    return 4;
}

std::uint64_t UTF32BEEncoding::textByteLength(const void* text) const
{
    const auto* bytes = static_cast<const std::uint8_t*>(text);
    std::uint64_t n = 0;
    // Moves by whole units, because single zero bytes are common inside text: "A" is 00 00 00 41.
    // The text must end in four zero bytes.
    while (bytes[n] != 0 || bytes[n + 1] != 0 || bytes[n + 2] != 0 || bytes[n + 3] != 0)
        n += 4;
    return n;
}

} // namespace base::core
