#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace base::core {

// Decodes UTF-8 from outside (console input, another program's data) into UTF-16 units appended to
// out. Every byte that starts no valid sequence (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a sequence cut short) becomes one U+FFFD, and decoding goes on
// with the next byte. Returns the bytes consumed: all of them when final; otherwise it stops
// before a sequence that is valid so far but incomplete at the end, which the caller keeps for the
// next call.
std::size_t decodeUtf8Replacing(const std::uint8_t* bytes, std::size_t count, bool final,
                                std::u16string& out);

} // namespace base::core
