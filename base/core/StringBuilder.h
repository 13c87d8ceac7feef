#pragma once

#include "base/core/String.h"

#include <cstdint>

namespace base::core {

class TextEncoding;

// Composes a String. The first 2048 code points live inline (normally on the caller's stack);
// beyond that the storage moves to the heap and at least quadruples on each growth. The storage
// always holds a 0 after the last code point. Belongs to one thread; not copyable.
class StringBuilder
{
public:
    static constexpr std::int32_t inlineCapacity = 2048;

    StringBuilder() noexcept;
    explicit StringBuilder(const char* utf8);
    explicit StringBuilder(const String& text);
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;
    ~StringBuilder();

    // Makes room for n code points plus the terminating 0.
    void reserve(std::int32_t n);

    // Decodes count bytes with the encoding and appends the code points; a decoded 0 ends the
    // append. Decoder errors pass on; what was appended before stays.
    void append(const void* bytes, std::int32_t count, const TextEncoding& encoding);
    // UTF-8 text up to its terminating zero.
    void append(const char* utf8);
    void appendString(const String& text);
    void appendCodePoints(const std::uint32_t* codePoints, std::int64_t count);
    void appendChar(std::uint32_t codePoint);
    void appendLine(const String& text);
    void appendBool(bool value);
    void appendInt(std::int32_t value);
    void appendLong(long value);
    void appendUInt64(std::uint64_t value);
    void appendInt64(std::int64_t value);
    // Six significant digits ("%g"), then ".0" when the text has no '.'.
    void appendDouble(double value);
    // "0x" and 2 * byteCount lower-case digits of the low byteCount bytes (1 to 8).
    void appendHex(std::uint64_t value, std::int32_t byteCount);

    StringBuilder& operator<<(const char* utf8)
    {
        append(utf8);
        return *this;
    }
    StringBuilder& operator<<(const String& text)
    {
        appendString(text);
        return *this;
    }

    std::int32_t length() const noexcept { return length_; }
    std::int32_t capacity() const noexcept { return capacity_; }
    // The zero-terminated code points collected so far.
    const std::uint32_t* codePoints() const noexcept { return storage(); }
    std::uint32_t operator[](std::int32_t index) const noexcept { return storage()[index]; }

    // A copy of the code points; the empty (null) String when nothing was appended.
    String toString() const;

private:
    std::uint32_t* storage() noexcept { return heap_ ? heap_ : inline_; }
    const std::uint32_t* storage() const noexcept { return heap_ ? heap_ : inline_; }
    void appendAscii(const char* text, std::int32_t count);
    void appendUtf8(const std::uint8_t* bytes, std::int32_t count);

    std::uint32_t* heap_ = nullptr;
    std::int32_t length_ = 0;
    std::int32_t capacity_ = inlineCapacity;
    std::uint32_t inline_[inlineCapacity];
};

// Bounded printf formatting into buffer (always zero-terminated when size > 0): the number of
// characters written, or -1 when formatting fails or the text does not fit. Numbers are formatted
// without regard to the C locale's decimal point.
int formatToBuffer(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The text appendDouble writes for value.
String doubleText(double value);

} // namespace base::core
