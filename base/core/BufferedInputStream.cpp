/*
 * Serves reads from a block fetched ahead from an inner stream. The unread bytes lie from
 * position_ up to fill_, and a new block is fetched only when the two meet, so a read may return
 * fewer bytes than asked although the inner stream has more.
 */
#include "base/core/BufferedInputStream.h"

#include <algorithm>
#include <cstring>

namespace base::core {

BufferedInputStream::BufferedInputStream(const SmartPtr<InputStream>& inner, std::uint64_t bufferSize)
    : InputStream(inner ? &inner->getEncoding() : nullptr), inner_(inner),
      buffer_(new std::uint8_t[static_cast<std::size_t>(bufferSize ? bufferSize : 1)]),
      bufferSize_(bufferSize)
{
}

BufferedInputStream::~BufferedInputStream() = default;

std::uint64_t BufferedInputStream::read(void* buffer, std::uint64_t count)
{
    if (position_ < fill_) {
        const std::uint64_t n = std::min(count, fill_ - position_);
        std::memcpy(buffer, buffer_.get() + position_, static_cast<std::size_t>(n));
        position_ += n;
        return n;
    }
    position_ = 0;
    // Nothing is buffered here, so bypassing the buffer keeps the byte order. With a 1024-byte
    // buffer, 1500 goes straight through and 1024 does not.
    if (count > bufferSize_) {
        fill_ = 0;
        return inner_->read(buffer, count);
    }
    // Cleared first, so that an inner read that throws leaves the buffer empty instead of offering
    // old bytes again.
    fill_ = 0;
    fill_ = inner_->read(buffer_.get(), bufferSize_);
    if (fill_ == 0)
        return 0;
    const std::uint64_t n = std::min(count, fill_);
    std::memcpy(buffer, buffer_.get(), static_cast<std::size_t>(n));
    position_ = n;
    return n;
}

bool BufferedInputStream::awaitByte()
{
    if (position_ < fill_)
        return true;
    position_ = 0;
    fill_ = 0;
    fill_ = inner_->read(buffer_.get(), bufferSize_);
    return fill_ != 0;
}

std::int64_t BufferedInputStream::available()
{
    return inner_->available() + static_cast<std::int64_t>(fill_ - position_);
}

void BufferedInputStream::close()
{
    inner_->close();
}

bool BufferedInputStream::isBinary() const
{
    return inner_->isBinary();
}

void BufferedInputStream::setEncoding(const TextEncoding* encoding)
{
    InputStream::setEncoding(encoding);
    inner_->setEncoding(encoding);
}

} // namespace base::core
