/*
 * Compares and searches UTF-8 text byte by byte, without decoding or allocating. The constructor
 * of SearchTerm cuts the term to the fixed array size and lays out both variants for lookup by
 * place. The exact search then uses the term's own bytes, while the two case-blind searches read
 * only the variants, through matchesVariant. After construction nothing changes, so one term can
 * serve many texts.
 */
#include "native/native-platform/Utf8Search.h"

#include <algorithm>
#include <cstring>

namespace native::platform {
namespace {

std::int32_t signedByte(std::uint8_t byte)
{
    return static_cast<std::int8_t>(byte);
}

// Bytes above 127 arrive here as negative numbers, so they fall outside A to Z and pass unchanged.
std::int32_t lowerAscii(std::int32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The classes between which words change: upper case 3, lower case 2, digit 1, anything else 0.
std::int32_t characterClass(std::uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return 3;
    if (c >= 'a' && c <= 'z')
        return 2;
    if (c >= '0' && c <= '9')
        return 1;
    return 0;
}

// Bytes are stored as 0 to 255, the way matchesVariant compares them, so the filler -1 can equal
// no text byte. A variant longer than the term is cut to the term's length.
void fillVariant(std::array<std::int16_t, SearchTerm::maximumLength>& variant, std::string_view text,
                 std::int32_t length)
{
    variant.fill(-1);
    const auto known = std::min<std::size_t>(text.size(), static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < known; ++i)
        variant[i] = static_cast<std::uint8_t>(text[i]);
}

} // namespace

std::int32_t compareUtf8(const std::uint8_t* a, std::int32_t lengthA, const std::uint8_t* b,
                         std::int32_t lengthB)
{
    const std::int32_t common = std::min(lengthA, lengthB);
    for (std::int32_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return signedByte(a[i]) - signedByte(b[i]);
    // Reached only when the common part is equal, so "ab" against "abc" gives -1.
    return lengthA - lengthB;
}

std::int32_t compareUtf8IgnoreCase(const std::uint8_t* a, std::int32_t lengthA, const std::uint8_t* b,
                                   std::int32_t lengthB)
{
    const std::int32_t common = std::min(lengthA, lengthB);
    for (std::int32_t i = 0; i < common; ++i) {
        const std::int32_t x = lowerAscii(signedByte(a[i]));
        const std::int32_t y = lowerAscii(signedByte(b[i]));
        if (x != y)
            return x - y;
    }
    return lengthA - lengthB;
}

SearchTerm::SearchTerm(std::string_view term, std::string_view variantA, std::string_view variantB) noexcept
    : length_(static_cast<std::int32_t>(std::min<std::size_t>(term.size(), maximumLength)))
{
    std::memcpy(term_.data(), term.data(), static_cast<std::size_t>(length_));
    fillVariant(variantA_, variantA, length_);
    fillVariant(variantB_, variantB, length_);
}

bool SearchTerm::isContainedIn(const std::uint8_t* text, std::int32_t length) const noexcept
{
    if (length_ == 0)
        return true;
    // Without this check the first position below would lie beyond the end of a shorter text.
    if (length < length_)
        return false;
    // Anchored on the term's last byte, the rest compared backwards from it.
    const std::uint8_t last = term_[length_ - 1];
    const std::uint8_t* end = text + length;
    // The search starts where the term's last byte can first stand, so stepping back length_ - 1
    // bytes never leaves the text. After a mismatch the loop moves one byte past the hit and looks
    // for the next.
    for (const std::uint8_t* at = text + length_ - 1; at < end; ++at) {
        at = static_cast<const std::uint8_t*>(std::memchr(at, last, static_cast<std::size_t>(end - at)));
        if (!at)
            return false;
        // For a term of one byte this compares zero bytes, which counts as equal, so the hit alone
        // decides.
        if (std::memcmp(at - (length_ - 1), term_.data(), static_cast<std::size_t>(length_ - 1)) == 0)
            return true;
    }
    return false;
}

bool SearchTerm::isContainedInIgnoreCase(const std::uint8_t* text, std::int32_t length) const noexcept
{
    if (length_ == 0)
        return true;
    const std::int32_t lastPlace = length_ - 1;
    // end is the place of the term's last byte in the text. A text shorter than the term never
    // enters the loop.
    for (std::int32_t end = lastPlace; end < length; ++end) {
        if (!matchesVariant(text[end], lastPlace))
            continue;
        std::int32_t place = lastPlace - 1;
        while (place >= 0 && matchesVariant(text[end - lastPlace + place], place))
            --place;
        if (place < 0)
            return true;
    }
    return false;
}

bool SearchTerm::isContainedAsWordIn(const std::uint8_t* text, std::int32_t length) const noexcept
{
    if (length_ == 0)
        return true;
    // -1 equals no class, so the first byte of the text always starts a word.
    std::int32_t previous = -1;
    for (std::int32_t start = 0; start <= length - length_; ++start) {
        const std::int32_t current = characterClass(text[start]);
        // In "CopyPaste" the step from y (2) to P (3) starts a word, and the step from P (3) to a
        // (2) does not.
        const bool wordStart = current != previous && !(current == 2 && previous == 3);
        // Must come before the continue, because each byte is judged against its direct neighbour.
        previous = current;
        if (!wordStart)
            continue;
        std::int32_t place = 0;
        while (place < length_ && matchesVariant(text[start + place], place))
            ++place;
        if (place == length_)
            return true;
    }
    return false;
}

} // namespace native::platform
