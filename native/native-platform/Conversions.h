#pragma once

// The value rules of native-platform's natives, apart from the natives so that they can be
// checked on their own.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace native::platform {

// The milliseconds that a timed wait of the given seconds waits: truncated toward zero; a
// negative or NaN time waits 0 ms, one beyond the largest 32-bit millisecond count waits that long.
inline std::uint32_t waitMillis(double seconds) noexcept
{
    const double millis = std::trunc(seconds * 1000.0);
    if (!(millis > 0.0))
        return 0;
    constexpr double longest = 2147483647.0;
    return millis >= longest ? static_cast<std::uint32_t>(longest) : static_cast<std::uint32_t>(millis);
}

// A registry value's data read as text: its UTF-16 units (little-endian) less the last, the
// stored terminator; the empty text for data of fewer than 2 bytes; nothing for data that does
// not fit the 1024 bytes a value is read into.
inline std::optional<std::u16string> registryDataText(const std::vector<std::uint8_t>& data)
{
    constexpr std::size_t bufferBytes = 1024;
    if (data.size() > bufferBytes)
        return std::nullopt;
    if (data.size() < 2)
        return std::u16string();
    std::u16string text(data.size() / 2 - 1, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return text;
}

} // namespace native::platform
