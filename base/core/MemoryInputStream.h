#pragma once

#include "base/core/InputStream.h"

namespace base::core {

// Reads bytes the owner keeps alive. `available` stays 0: it does not report what is left.
class MemoryInputStream : public InputStream
{
public:
    MemoryInputStream(const void* bytes, std::uint64_t length,
                      const TextEncoding* encoding = nullptr) noexcept;

    std::uint64_t read(void* buffer, std::uint64_t count) override;

    std::uint64_t position() const noexcept { return position_; }
    bool atEnd() const noexcept { return position_ == length_; }

private:
    const std::uint8_t* bytes_;
    std::uint64_t length_;
    std::uint64_t position_ = 0;
};

} // namespace base::core
