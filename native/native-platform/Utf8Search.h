#pragma once

// Comparing and searching UTF-8 names as plain bytes, without Java strings.
#include <array>
#include <cstdint>
#include <string_view>

namespace native::platform {

// Byte order with the bytes read as signed: every byte of a non-ASCII character sorts before all
// ASCII; a prefix sorts first. The result is the first difference of bytes or of lengths.
std::int32_t compareUtf8(const std::uint8_t* a, std::int32_t lengthA, const std::uint8_t* b,
                         std::int32_t lengthB);
// The same with the ASCII letters folded to lower case.
std::int32_t compareUtf8IgnoreCase(const std::uint8_t* a, std::int32_t lengthA, const std::uint8_t* b,
                                   std::int32_t lengthB);

// A search term prepared once for many texts. Its length is that of its UTF-8 text, cut to 1024
// bytes. The two variants are the term as the case-blind searches accept it: a text byte matches
// where it equals the byte of either variant at that place; a place beyond a shorter variant
// matches nothing of it. An empty term is found in every text.
class SearchTerm
{
public:
    static constexpr std::int32_t maximumLength = 1024;

    SearchTerm(std::string_view term, std::string_view variantA, std::string_view variantB) noexcept;

    std::int32_t length() const noexcept { return length_; }
    // The term's bytes occur in the text.
    bool isContainedIn(const std::uint8_t* text, std::int32_t length) const noexcept;
    // The term occurs with every byte matching either variant.
    bool isContainedInIgnoreCase(const std::uint8_t* text, std::int32_t length) const noexcept;
    // The same at the start of a word: words change between upper case, lower case, digits and
    // other bytes, except that lower case after upper case continues a word ("OpenPaste").
    bool isContainedAsWordIn(const std::uint8_t* text, std::int32_t length) const noexcept;

private:
    bool matchesVariant(std::uint8_t byte, std::int32_t place) const noexcept
    {
        return variantA_[place] == byte || variantB_[place] == byte;
    }

    std::int32_t length_;
    std::array<std::uint8_t, maximumLength> term_;
    // -1 beyond the variant's own length.
    std::array<std::int16_t, maximumLength> variantA_;
    std::array<std::int16_t, maximumLength> variantB_;
};

} // namespace native::platform
