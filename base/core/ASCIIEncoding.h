#pragma once

#include "base/core/TextEncoding.h"

namespace base::core {

// 7-bit ASCII; bytes from 0x80 and code points above 127 are errors.
class ASCIIEncoding final : public TextEncoding
{
public:
    constexpr ASCIIEncoding() noexcept = default;

    // The process-wide instance.
    static const ASCIIEncoding& instance() noexcept;

    void encode(std::uint32_t codePoint, OutputStream& stream) const override;
    std::uint32_t decode(InputStream& stream) const override;
    std::int32_t minBytesPerCharacter() const override;
    std::int32_t maxBytesPerCharacter() const override;
    std::uint64_t textByteLength(const void* text) const override;
};

} // namespace base::core
