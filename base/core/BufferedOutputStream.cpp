/*
 * Gathers small writes in a buffer and hands them to an inner stream in their order. used_ counts
 * the bytes waiting at the front of the buffer and never exceeds capacity_.
 */
#include "base/core/BufferedOutputStream.h"

#include <cstring>

namespace base::core {

BufferedOutputStream::BufferedOutputStream(const SmartPtr<OutputStream>& inner, std::uint64_t capacity)
    : OutputStream(inner ? &inner->getEncoding() : nullptr), inner_(inner),
      buffer_(new std::uint8_t[static_cast<std::size_t>(capacity ? capacity : 1)]), capacity_(capacity)
{
}

BufferedOutputStream::~BufferedOutputStream() = default;

// `used_` is cleared only after the inner write has returned, so bytes survive a failed write.
void BufferedOutputStream::sendWaiting()
{
    if (used_ == 0)
        return;
    inner_->write(buffer_.get(), used_);
    used_ = 0;
}

void BufferedOutputStream::write(const void* buffer, std::uint64_t count)
{
    // Subtracting avoids the overflow that used_ + count could meet with a huge count. With
    // capacity 4 and 3 waiting, 1 more byte fits and 2 do not.
    if (count <= capacity_ - used_) {
        std::memcpy(buffer_.get() + used_, buffer, static_cast<std::size_t>(count));
        used_ += count;
        return;
    }
    // Older bytes go first to keep the order. If this throws, none of the new bytes has been
    // taken.
    sendWaiting();
    if (count >= capacity_) {
        inner_->write(buffer, count);
    } else {
        std::memcpy(buffer_.get(), buffer, static_cast<std::size_t>(count));
        used_ = count;
    }
}

bool BufferedOutputStream::isBinary() const
{
    return inner_->isBinary();
}

void BufferedOutputStream::setEncoding(const TextEncoding* encoding)
{
    OutputStream::setEncoding(encoding);
    inner_->setEncoding(encoding);
}

void BufferedOutputStream::flush()
{
    sendWaiting();
    inner_->flush();
}

void BufferedOutputStream::close()
{
    flush();
    inner_->close();
}

} // namespace base::core
