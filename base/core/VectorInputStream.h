#pragma once

#include "base/core/InputStream.h"

#include <vector>

namespace base::core {

// Reads a byte vector the owner keeps alive; bytes appended to it meanwhile are read too.
class VectorInputStream : public InputStream
{
public:
    explicit VectorInputStream(const std::vector<std::uint8_t>& bytes) noexcept;

    std::uint64_t read(void* buffer, std::uint64_t count) override;

private:
    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t position_ = 0;
};

} // namespace base::core
