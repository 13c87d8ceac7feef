/*
 * Maps code points one to one onto bytes: encoding is a range check and a narrowing cast, decoding
 * hands back the stream's byte unchanged. The class adds no state, so one constant-initialised
 * instance can be shared.
 */
#include "base/core/ExtendedASCIIEncoding.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"

namespace base::core {

const ExtendedASCIIEncoding& ExtendedASCIIEncoding::instance() noexcept
{
    static constinit const ExtendedASCIIEncoding shared;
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

void ExtendedASCIIEncoding::encode(std::uint32_t codePoint, OutputStream& stream) const
{
    // The check comes before the cast, which would otherwise turn 256 into byte 0.
    if (codePoint > 255)
        throw IOException(characterMessage(codePoint, "Extended ASCII"));
    stream.writeByte(static_cast<std::uint8_t>(codePoint));
}

std::uint32_t ExtendedASCIIEncoding::decode(InputStream& stream) const
{
    return stream.readDecoderByte();
}

std::int32_t ExtendedASCIIEncoding::minBytesPerCharacter() const
{
    return 1;
}

std::int32_t ExtendedASCIIEncoding::maxBytesPerCharacter() const
{
    return 1;
}

// The text must not be null and must end in a 0 byte, which is not counted: "ab" gives 2.
std::uint64_t ExtendedASCIIEncoding::textByteLength(const void* text) const
{
    const auto* bytes = static_cast<const std::uint8_t*>(text);
    std::uint64_t n = 0;
    while (bytes[n] != 0)
        ++n;
    return n;
}

} // namespace base::core
