#pragma once

#include "base/core/TextEncoding.h"

namespace base::core {

// UTF-8 where the bytes are valid UTF-8; elsewhere each byte is the code point of its own value
// (ANSI text of the Western code page). Never fails on any bytes. Texts that plug-ins hand over.
class UTF8OrAnsiEncoding final : public TextEncoding
{
public:
    constexpr UTF8OrAnsiEncoding() noexcept = default;

    // The process-wide instance.
    static const UTF8OrAnsiEncoding& instance() noexcept;

    void encode(std::uint32_t codePoint, OutputStream& stream) const override;
    std::uint32_t decode(InputStream& stream) const override;
    std::int32_t minBytesPerCharacter() const override;
    std::int32_t maxBytesPerCharacter() const override;
    std::uint64_t textByteLength(const void* text) const override;
};

} // namespace base::core
