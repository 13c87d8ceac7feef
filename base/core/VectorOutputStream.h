#pragma once

#include "base/core/OutputStream.h"

#include <vector>

namespace base::core {

// Appends to a byte vector the owner keeps alive.
class VectorOutputStream : public OutputStream
{
public:
    explicit VectorOutputStream(std::vector<std::uint8_t>& bytes) noexcept;

    void writeByte(std::uint8_t value) override;
    void write(const void* buffer, std::uint64_t count) override;

private:
    std::vector<std::uint8_t>& bytes_;
};

} // namespace base::core
