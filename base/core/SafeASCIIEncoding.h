#pragma once

#include "base/core/TextEncoding.h"

namespace base::core {

// 7-bit ASCII that turns every byte from 0x80 and every code point above 127 into '?'.
class SafeASCIIEncoding final : public TextEncoding
{
public:
    constexpr SafeASCIIEncoding() noexcept = default;

    // The process-wide instance.
    static const SafeASCIIEncoding& instance() noexcept;

    void encode(std::uint32_t codePoint, OutputStream& stream) const override;
    std::uint32_t decode(InputStream& stream) const override;
    std::int32_t minBytesPerCharacter() const override;
    std::int32_t maxBytesPerCharacter() const override;
    std::uint64_t textByteLength(const void* text) const override;
};

} // namespace base::core
