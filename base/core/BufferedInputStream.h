#pragma once

#include "base/core/InputStream.h"
#include "base/core/SmartPtr.h"

#include <memory>

namespace base::core {

// A buffer in front of another stream, so that byte-at-a-time decoding costs a memory copy per
// byte and one inner read per buffer. A read larger than the buffer goes straight to the inner
// stream. Destroying it releases the inner stream without closing it. One thread at a time.
class BufferedInputStream : public InputStream
{
public:
    // Takes the inner stream's encoding.
    BufferedInputStream(const SmartPtr<InputStream>& inner, std::uint64_t bufferSize);
    ~BufferedInputStream() override;

    std::uint64_t read(void* buffer, std::uint64_t count) override;
    // The inner stream's count plus the bytes waiting in the buffer.
    std::int64_t available() override;
    // Waits until a byte can be read from the buffer: when it is empty, one read of the inner stream
    // fills it. False at the inner stream's end (a read of 0); the inner stream's errors pass, so a
    // socket's end is its ConnectionClosedException.
    bool awaitByte();
    // Closes the inner stream; bytes still buffered can be read afterwards.
    void close() override;
    bool isBinary() const override;
    // The stream this one buffers.
    const SmartPtr<InputStream>& inner() const noexcept { return inner_; }
    // Sets the encoding of this stream and of the inner one.
    void setEncoding(const TextEncoding* encoding) override;

private:
    SmartPtr<InputStream> inner_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t bufferSize_;
    std::uint64_t position_ = 0;
    std::uint64_t fill_ = 0;
};

} // namespace base::core
