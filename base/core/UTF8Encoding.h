#pragma once

#include "base/core/TextEncoding.h"

namespace base::core {

// UTF-8 of up to four bytes, without checks for overlong forms or surrogates; code points above
// 0x10FFFF are written as nothing.
class UTF8Encoding final : public TextEncoding
{
public:
    constexpr UTF8Encoding() noexcept = default;

    // The process-wide instance.
    static const UTF8Encoding& instance() noexcept;

    void encode(std::uint32_t codePoint, OutputStream& stream) const override;
    std::uint32_t decode(InputStream& stream) const override;
    std::int32_t minBytesPerCharacter() const override;
    std::int32_t maxBytesPerCharacter() const override;
    std::uint64_t textByteLength(const void* text) const override;

    // The coding steps, shared with UTF8OrAnsiEncoding.
    static std::uint32_t decodeSequence(InputStream& stream);
    // The continuation bytes that follow a lead byte of 0x80 or above (1 to 3); 0 for a byte that
    // cannot begin a sequence.
    static std::int32_t continuationCount(std::uint8_t lead) noexcept;
    static void encodeSequence(std::uint32_t codePoint, OutputStream& stream);
    // Bytes before the terminating zero byte.
    static std::uint64_t zeroTerminatedLength(const void* text) noexcept;
};

} // namespace base::core
