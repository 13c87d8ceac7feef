/*
 * Handles UTF-16 text with the low byte of each unit first. Encoding and decoding run the shared
 * steps of UTF16BEEncoding with bigEndian false, so a change to those steps alters both byte
 * orders.
 */
#include "base/core/UTF16LEEncoding.h"

#include "base/core/UTF16BEEncoding.h"

namespace base::core {

const UTF16LEEncoding& UTF16LEEncoding::instance() noexcept
{
    static constinit const UTF16LEEncoding shared;
    return shared;
}

void UTF16LEEncoding::encode(std::uint32_t codePoint, OutputStream& stream) const
{
    UTF16BEEncoding::encodeUnits(codePoint, stream, false);
}

// Surrogates are paired as in UTF16BEEncoding::decodeUnits.
std::uint32_t UTF16LEEncoding::decode(InputStream& stream) const
{
    return UTF16BEEncoding::decodeUnits(stream, false);
}

std::int32_t UTF16LEEncoding::minBytesPerCharacter() const
{
    return 2;
}

std::int32_t UTF16LEEncoding::maxBytesPerCharacter() const
{
    return 2;
}

std::uint64_t UTF16LEEncoding::textByteLength(const void* text) const
{
    // The end mark is a zero unit, the same two bytes in either order.
    return UTF16BEEncoding::zeroTerminatedLength(text);
}

} // namespace base::core
