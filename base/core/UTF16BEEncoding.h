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

    // The coding steps in either byte order, shared with UTF16LEEncoding.
    static void encodeUnits(std::uint32_t codePoint, OutputStream& stream, bool bigEndian);
    static std::uint32_t decodeUnits(InputStream& stream, bool bigEndian);
    // Bytes before the terminating zero unit.
    static std::uint64_t zeroTerminatedLength(const void* text) noexcept;
};

} // namespace base::core
