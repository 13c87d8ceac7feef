#pragma once

#include "base/core/OutputStream.h"

namespace base::core {

// Writes into a buffer of fixed capacity the owner keeps alive. A write that would pass the
// capacity throws IOException "End of valid memory area reached" and writes nothing.
class MemoryOutputStream : public OutputStream
{
public:
    MemoryOutputStream(void* buffer, std::uint64_t capacity, const TextEncoding* encoding = nullptr) noexcept;

    void writeByte(std::uint8_t value) override;
    void write(const void* buffer, std::uint64_t count) override;

    // Bytes written so far.
    std::uint64_t position() const noexcept { return position_; }

private:
    std::uint8_t* buffer_;
    std::uint64_t capacity_;
    std::uint64_t position_ = 0;
};

} // namespace base::core
