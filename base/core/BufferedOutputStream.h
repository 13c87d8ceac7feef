#pragma once

#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

#include <memory>

namespace base::core {

// A buffer in front of another stream: writes collect until they no longer fit, then the waiting
// bytes go out in one inner write; a write at least as large as the capacity goes straight
// through. Nothing is sent until the buffer overflows, flush or close. Destroying it does NOT
// flush: waiting bytes are lost, so owners flush or close first. One thread at a time.
class BufferedOutputStream : public OutputStream
{
public:
    // Takes the inner stream's encoding.
    BufferedOutputStream(const SmartPtr<OutputStream>& inner, std::uint64_t capacity);
    ~BufferedOutputStream() override;

    void write(const void* buffer, std::uint64_t count) override;
    bool isBinary() const override;
    // The stream this one buffers.
    const SmartPtr<OutputStream>& inner() const noexcept { return inner_; }
    // Sets the encoding of this stream and of the inner one.
    void setEncoding(const TextEncoding* encoding) override;
    // Sends the waiting bytes, then flushes the inner stream. When the inner write throws, the
    // bytes stay waiting for the next flush.
    void flush() override;
    // flush, then the inner stream's close.
    void close() override;
    // Sends the waiting bytes in one inner write without flushing the inner stream: for a pipe the
    // bytes are on their way, but the reader may not have taken them yet. For a writer whose next
    // step waits for the reader's answer anyway. When the inner write throws, the bytes stay
    // waiting.
    void sendWaiting();

private:
    SmartPtr<OutputStream> inner_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t used_ = 0;
    std::uint64_t capacity_;
};

} // namespace base::core
