#pragma once

#include "base/core/TextEncoding.h"

namespace base::core {

// UTF-16, high byte first; surrogate pairs are joined and split. The wire form of strings.
class UTF16BEEncoding final : public TextEncoding
{
public:
    constexpr UTF16BEEncoding() noexcept = default;

    // The process-wide instance.
    static const UTF16BEEncoding& instance() noexcept;

    void encode(std::uint32_t codePoint, OutputStream& stream) const override;
    std::uint32_t decode(InputStream& stream) const override;
    std::int32_t minBytesPerCharacter() const override;
    std::int32_t maxBytesPerCharacter() const override;
    std::uint64_t textByteLength(const void* text) const override;
};

} // namespace base::core
