/*
 * Maps each code point to one byte and back, with '?' for whatever lies outside ASCII, so a
 * two-byte UTF-8 character decodes as two question marks.
 */
#include "base/core/SafeASCIIEncoding.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

namespace base::core {

const SafeASCIIEncoding& SafeASCIIEncoding::instance() noexcept
{
    // constinit has the object built at compile time, so it can be used while other statics are
    // still being initialised.
    static constinit const SafeASCIIEncoding shared;
    return shared;
}

void SafeASCIIEncoding::encode(std::uint32_t codePoint, OutputStream& stream) const
{
    stream.writeByte(codePoint < 128 ? static_cast<std::uint8_t>(codePoint) : '?');
}

std::uint32_t SafeASCIIEncoding::decode(InputStream& stream) const
{
    const std::uint8_t byte = stream.readDecoderByte();
    return byte < 0x80 ? byte : '?';
}

std::int32_t SafeASCIIEncoding::minBytesPerCharacter() const
{
    return 1;
}

std::int32_t SafeASCIIEncoding::maxBytesPerCharacter() const
{
    return 1;
}

std::uint64_t SafeASCIIEncoding::textByteLength(const void* text) const
{
    const auto* bytes = static_cast<const std::uint8_t*>(text);
    std::uint64_t n = 0;
    // The text must end with a zero byte, which is not counted.
    while (bytes[n] != 0)
        ++n;
    return n;
}

} // namespace base::core
