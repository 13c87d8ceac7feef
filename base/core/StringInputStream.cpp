/*
 * Serves a String byte by byte or as whole code points, with position_ counting bytes for both.
 * readByte splits a code point into current_ and read loops over readByte, while readCharacter
 * moves four bytes at once. codePointsInPlace only looks ahead and leaves moving on to the caller.
 */
#include "base/core/StringInputStream.h"

#include "base/core/Exception.h"
#include "base/core/UTF32LEEncoding.h"

namespace base::core {

StringInputStream::StringInputStream(const String& text)
    : InputStream(&UTF32LEEncoding::instance()), text_(text)
{
}

std::uint8_t StringInputStream::readByte()
{
    if (atEnd())
        throw EOSException();
    // Refilled only at a code point boundary; the next three calls take their byte from current_.
    // 0x1F600 leaves as 00 01 F6 00.
    if (position_ % 4 == 0) {
        const std::uint32_t c = text_[static_cast<std::int64_t>(position_ / 4)];
        current_[0] = static_cast<std::uint8_t>(c >> 24);
        current_[1] = static_cast<std::uint8_t>(c >> 16);
        current_[2] = static_cast<std::uint8_t>(c >> 8);
        current_[3] = static_cast<std::uint8_t>(c);
    }
    return current_[position_++ % 4];
}

std::uint64_t StringInputStream::read(void* buffer, std::uint64_t count)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint64_t n = 0;
    // Checking the end before each byte makes a short read return its count instead of throwing.
    while (n < count && !atEnd())
        bytes[n++] = readByte();
    return n;
}

bool StringInputStream::isBinary() const
{
    return false;
}

std::uint32_t StringInputStream::readCharacter()
{
    if (atEnd())
        throw EOSException();
    const std::uint32_t c = text_[static_cast<std::int64_t>(position_ / 4)];
    position_ += 4;
    return c;
}

std::uint32_t StringInputStream::readCharacter(const TextEncoding&)
{
    return readCharacter();
}

const std::uint32_t* StringInputStream::codePointsInPlace(std::int64_t& count) const noexcept
{
    count = 0;
    if (position_ % 4 != 0 || atEnd())
        return nullptr;
    const auto index = static_cast<std::int64_t>(position_ / 4);
    count = text_.length() - index;
    return text_.codePoints() + index;
}

} // namespace base::core
