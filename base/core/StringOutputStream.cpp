/*
 * Gathers characters and bytes into one StringBuilder. Characters go to the builder at once,
 * whereas bytes wait in pending_ until four of them make a code point, so a character written in
 * between lands ahead of the unfinished one.
 */
#include "base/core/StringOutputStream.h"

#include "base/core/UTF32LEEncoding.h"

namespace base::core {

StringOutputStream::StringOutputStream()
    : OutputStream(&UTF32LEEncoding::instance()), builder_(new StringBuilder)
{
}

void StringOutputStream::writeByte(std::uint8_t value)
{
    pending_[pendingCount_++] = value;
    if (pendingCount_ == 4) {
        // The bytes 00 01 F6 00 give 0x1F600. Widening to 32 bits unsigned comes first because a
        // plain std::uint8_t would be promoted to int, where a high byte of 0x80 or more shifted
        // by 24 reaches the sign bit.
        builder_->appendChar(std::uint32_t{pending_[0]} << 24 | std::uint32_t{pending_[1]} << 16 |
                             std::uint32_t{pending_[2]} << 8 | pending_[3]);
        pendingCount_ = 0;
    }
}

void StringOutputStream::write(const void* buffer, std::uint64_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    for (std::uint64_t i = 0; i < count; ++i)
        writeByte(bytes[i]);
}

bool StringOutputStream::isBinary() const
{
    return false;
}

void StringOutputStream::writeCharacters(const String& text)
{
    builder_->appendString(text);
}

void StringOutputStream::writeCharacters(const String& text, const TextEncoding&)
{
    builder_->appendString(text);
}

void StringOutputStream::writeCharacter(std::uint32_t codePoint)
{
    builder_->appendChar(codePoint);
}

void StringOutputStream::writeCharacter(std::uint32_t codePoint, const TextEncoding&)
{
    builder_->appendChar(codePoint);
}

void StringOutputStream::writeCodePoints(const std::uint32_t* codePoints, std::int64_t count)
{
    builder_->appendCodePoints(codePoints, count);
}

String StringOutputStream::toString() const
{
    return builder_->toString();
}

} // namespace base::core
