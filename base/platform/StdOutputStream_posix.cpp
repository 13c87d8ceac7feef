// Console output through the C library's stdout and stderr, as UTF-8.
#include "base/core/StdOutputStream.h"

#include "base/core/Exception.h"
#include "base/core/MutexLock.h"
#include "base/core/UTF16LEEncoding.h"

#include <string>

namespace base::core {

namespace {

// Does not reject surrogates, so write() has to filter them out first. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool isHighSurrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

StdOutputStream::StdOutputStream(std::FILE* console) noexcept
    : OutputStream(&UTF16LEEncoding::instance()), console_(console)
{
}

// Works on whole units: a last odd byte is dropped, while a high surrogate at the end of the
// buffer is kept in pendingHighSurrogate_ for the next call to complete.
void StdOutputStream::write(const void* buffer, std::uint64_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::uint64_t units = count / 2;
    // Covers the pending surrogate as well as the output, so two threads' writes cannot mix their
    // halves or their text.
    MutexLock lock(lock_);
    std::string text;
    // A unit yields at most three bytes; the extra three are for a surrogate left pending by an
    // earlier call.
    text.reserve(static_cast<std::size_t>(units) * 3 + 3);
    for (std::uint64_t i = 0; i < units; ++i) {
        const std::uint32_t unit = bytes[2 * i] | (static_cast<std::uint32_t>(bytes[2 * i + 1]) << 8);
        if (pendingHighSurrogate_ != 0) {
            const std::uint32_t high = pendingHighSurrogate_;
            pendingHighSurrogate_ = 0;
            if (isLowSurrogate(unit)) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                appendUtf8(text, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            // Only the stranded high surrogate is replaced here. The current unit is still handled
            // below and may itself start a new pair.
            appendUtf8(text, unicodeReplacementCharacter);
        }
        if (isHighSurrogate(unit))
            pendingHighSurrogate_ = static_cast<std::uint16_t>(unit);
        else if (isLowSurrogate(unit))
            appendUtf8(text, unicodeReplacementCharacter);
        else
            appendUtf8(text, unit);
    }
    // The error flag of a stdio stream stays set until cleared, so after one failure later writes
    // throw too, even when text is empty.
    if (std::fwrite(text.data(), 1, text.size(), console_) != text.size() || std::ferror(console_))
        throw IOException("Error writing data");
}

void StdOutputStream::flush()
{
    std::fflush(console_);
}

} // namespace base::core
