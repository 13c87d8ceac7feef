/*
 * Converts a UUID to its 36-character text and back. Both directions use the same position tables,
 * so the layout is defined in one place; parsing checks length, dashes and digits before it builds
 * a value.
 */
#include "base/core/UUID.h"

#include "base/core/Exception.h"

namespace base::core {

namespace {

// Text positions where a byte's two digits start; a dash precedes bytes 4, 6, 8 and 10.
constexpr int digitPositions[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
constexpr int dashPositions[4] = {8, 13, 18, 23};
constexpr int textLength = 36;

// Takes a whole code point, so characters outside ASCII also end at -1.
int hexValue(std::uint32_t c) noexcept
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

} // namespace

String UUID::toString() const
{
    static const char digits[] = "0123456789abcdef";
    char text[textLength + 1];
    // The dashes and the sixteen digit pairs together fill all 36 places.
    for (int position : dashPositions)
        text[position] = '-';
    for (int i = 0; i < 16; ++i) {
        text[digitPositions[i]] = digits[bytes_[i] >> 4];
        text[digitPositions[i] + 1] = digits[bytes_[i] & 0xF];
    }
    text[textLength] = '\0';
    return String(text);
}

UUID UUID::parse(const String& text)
{
    // Comes first, because the fixed positions read below reach up to index 35.
    if (text.length() != textLength)
        throw InvalidUUIDException(text);
    for (int position : dashPositions) {
        if (text[position] != '-')
            throw InvalidUUIDException(text);
    }
    Bytes bytes;
    for (int i = 0; i < 16; ++i) {
        const int high = hexValue(text[digitPositions[i]]);
        const int low = hexValue(text[digitPositions[i] + 1]);
        // Tested before the digits are joined, as -1 would spoil the byte. Digits 0xA and 0xB join
        // to 0xAB.
        if (high < 0 || low < 0)
            throw InvalidUUIDException(text);
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return UUID(bytes);
}

} // namespace base::core
