#pragma once

#include "base/core/TextEncoding.h"

namespace base::core {

// One byte per code point 0 to 255 (ISO 8859-1); higher code points are errors.
class ExtendedASCIIEncoding final : public TextEncoding
{
public:
    constexpr ExtendedASCIIEncoding() noexcept = default;

    // The process-wide instance.
    static const ExtendedASCIIEncoding& instance() noexcept;

    void encode(std::uint32_t codePoint, OutputStream& stream) const override;
    std::uint32_t decode(InputStream& stream) const override;
    std::int32_t minBytesPerCharacter() const override;
    std::int32_t maxBytesPerCharacter() const override;
    std::uint64_t textByteLength(const void* text) const override;
};

} // namespace base::core
