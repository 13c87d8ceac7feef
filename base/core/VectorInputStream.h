#pragma once

#include "base/core/InputStream.h"

#include <vector>

namespace base::core {

// Reads a byte vector the owner keeps alive; bytes appended to it meanwhile are read too.
class VectorInputStream final : public InputStream
{
public:
    explicit VectorInputStream(const std::vector<std::uint8_t>& bytes) noexcept;

    std::uint64_t read(void* buffer, std::uint64_t count) override;

    const std::uint8_t* take(std::uint64_t count) noexcept override
    {
        if (count > bytes_.size() || position_ > bytes_.size() - count)
            return nullptr;
        const std::uint8_t* bytes = bytes_.data() + position_;
        position_ += count;
        return bytes;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t position_ = 0;
};

} // namespace base::core
