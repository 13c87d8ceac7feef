/*
 * Converts single characters between code points and 7-bit bytes on streams, and throws
 * IOException for a value above 127 in either direction. The object holds no state, so callers can
 * share one instance.
 */
#include "base/core/ASCIIEncoding.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"

#include <charconv>

namespace base::core {

const ASCIIEncoding& ASCIIEncoding::instance() noexcept
{
    // constinit demands constant initialisation, so the first call runs no constructor and needs
    // no guard.
    static constinit const ASCIIEncoding shared;
    return shared;
}

namespace {

String characterMessage(std::uint32_t codePoint, const char* format)
{
    StringBuilder message("Character '");
    message.appendChar(codePoint);
    message.append("' cannot be encoded in ");
    message.append(format);
    message.append(" format");
    return message.toString();
}

} // namespace

void ASCIIEncoding::encode(std::uint32_t codePoint, OutputStream& stream) const
{
    if (codePoint > 127)
        throw IOException(characterMessage(codePoint, "ASCII"));
    stream.writeByte(static_cast<std::uint8_t>(codePoint));
}

std::uint32_t ASCIIEncoding::decode(InputStream& stream) const
{
    const std::uint8_t byte = stream.readDecoderByte();
    if (byte >= 0x80) {
        // Two hex digits cover 0x80 to 0xff, and the third element stays zero to end the string:
        // byte 200 gives "c8".
        char digits[3] = {};
        std::to_chars(digits, digits + 2, byte, 16);
        StringBuilder message("Invalid ASCII byte: ");
        message.append(digits);
        throw IOException(message.toString());
    }
    return byte;
}

std::int32_t ASCIIEncoding::minBytesPerCharacter() const
{
    return 1;
}

std::int32_t ASCIIEncoding::maxBytesPerCharacter() const
{
    return 1;
}

std::uint64_t ASCIIEncoding::textByteLength(const void* text) const
{
    const auto* bytes = static_cast<const std::uint8_t*>(text);
    std::uint64_t n = 0;
    // The zero byte ends the count and is not part of it: "abc" gives 3.
    while (bytes[n] != 0)
        ++n;
    return n;
}

} // namespace base::core
