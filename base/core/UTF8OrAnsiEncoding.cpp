#include "base/core/UTF8OrAnsiEncoding.h"

#include "base/core/UTF8Encoding.h"

namespace base::core {

namespace {
constinit const UTF8OrAnsiEncoding shared;
}

const UTF8OrAnsiEncoding& UTF8OrAnsiEncoding::instance() noexcept
{
    return shared;
}

void UTF8OrAnsiEncoding::encode(std::uint32_t codePoint, OutputStream& stream) const
{
    UTF8Encoding::encodeSequence(codePoint, stream);
}

std::uint32_t UTF8OrAnsiEncoding::decode(InputStream& stream) const
{
    return UTF8Encoding::decodeSequence(stream, true);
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
