#pragma once

#include "base/core/TextEncoding.h"

namespace base::core {

// Four bytes per code point, most significant first; any 32-bit value.
class UTF32BEEncoding final : public TextEncoding
{
public:
    constexpr UTF32BEEncoding() noexcept = default;

    // The process-wide instance.
    static const UTF32BEEncoding& instance() noexcept;

    void encode(std::uint32_t codePoint, OutputStream& stream) const override;
    std::uint32_t decode(InputStream& stream) const override;
    std::int32_t minBytesPerCharacter() const override;
    std::int32_t maxBytesPerCharacter() const override;
    std::uint64_t textByteLength(const void* text) const override;
};

} // namespace base::core
