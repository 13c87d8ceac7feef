/*
 * Turns UTF-8 into UTF-16 without ever failing, putting a replacement character where bytes are
 * malformed. Each pass of the loop judges one sequence by its lead byte, its continuation bytes
 * and its final value, and then either appends it whole or replaces the lead byte alone.
 */
#include "base/core/Utf8Replacing.h"

#include "base/core/TextEncoding.h"

#include <algorithm>

namespace base::core {

namespace {

void appendUtf16(std::u16string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        // The 20 bits left are split in two halves of 10: 0x1F600 becomes 0xF600, then D83D DE00.
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF)));
    }
}

// Length of the UTF-8 sequence that lead starts, 0 when it starts none.
int sequenceLength(std::uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms of values below 0x80.
    if ((lead & 0xE0) == 0xC0)
        return lead >= 0xC2 ? 2 : 0;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    // Lead bytes from F5 up would give values past 0x10FFFF.
    if ((lead & 0xF8) == 0xF0)
        return lead <= 0xF4 ? 4 : 0;
    return 0;
}

} // namespace

std::size_t decodeUtf8Replacing(const std::uint8_t* bytes, std::size_t count, bool final, std::u16string& out)
{
    std::size_t i = 0;
    while (i < count) {
        const int length = sequenceLength(bytes[i]);
        if (length == 0) {
            appendUtf16(out, unicodeReplacementCharacter);
            ++i;
            continue;
        }
        const std::size_t present = std::min(count - i, static_cast<std::size_t>(length));
        std::uint32_t codePoint = length == 1 ? bytes[i] : bytes[i] & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; k < present && valid; ++k) {
            const std::uint8_t next = bytes[i + k];
            valid = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // With E2 82 at the end of a block, i still points at E2, so the caller gets both bytes
        // back as not consumed. A sequence already known to be wrong does not wait.
        if (valid && present < static_cast<std::size_t>(length) && !final)
            break; // the rest of the sequence is still to come
        valid = valid && present == static_cast<std::size_t>(length);
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || codePoint < smallest[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
            codePoint > 0x10FFFF) {
            appendUtf16(out, unicodeReplacementCharacter);
            // Steps over one byte only, so that good text after a broken sequence is kept: E2 82
            // 41 gives two replacements and then "A".
            ++i;
            continue;
        }
        appendUtf16(out, codePoint);
        i += static_cast<std::size_t>(length);
    }
    return i;
}

} // namespace base::core
