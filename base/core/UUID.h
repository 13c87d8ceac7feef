#pragma once

#include "base/core/String.h"

#include <array>
#include <cstdint>

namespace base::core {

// A 16-byte identifier, byte 0 first; copied by value. Its text form is 36 characters of
// lower-case hexadecimal, byte 0 to byte 15, with "-" after bytes 3, 5, 7 and 9.
class UUID
{
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // All zeros.
    constexpr UUID() noexcept = default;
    constexpr explicit UUID(const Bytes& bytes) noexcept : bytes_(bytes) {}

    // A version-4 UUID from the system's random source; any thread.
    static UUID random();
    // The exact text form, hexadecimal digits of either case; InvalidUUIDException "Invalid UUID: "
    // and the text for anything else (no braces, blanks or missing dashes).
    static UUID parse(const String& text);

    String toString() const;
    const Bytes& getBytes() const noexcept { return bytes_; }

    friend bool operator==(const UUID&, const UUID&) noexcept = default;
    friend auto operator<=>(const UUID&, const UUID&) noexcept = default;

private:
    Bytes bytes_{};
};

} // namespace base::core
