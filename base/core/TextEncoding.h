#pragma once

#include "base/core/String.h"

#include <cstdint>

namespace base::core {

class InputStream;
class OutputStream;

// U+FFFD, which stands for what could not be decoded.
constexpr std::uint32_t unicodeReplacementCharacter = 0xFFFD;

// Converts between code points and bytes, one code point at a time, through the byte operations
// of the stream it is given. Keeps no state: the shared instances (each encoding's `instance()`)
// exist before any other code runs, never change, and serve all threads at once; a local instance
// behaves identically. Not an Object; never deleted through this interface.
class TextEncoding
{
public:
    constexpr TextEncoding() noexcept = default;

    // Writes the bytes of one code point.
    virtual void encode(std::uint32_t codePoint, OutputStream& stream) const = 0;
    // Every code point of a zero-terminated UTF-8 text, re-encoded in this encoding.
    virtual void encodeUtf8Text(const char* text, OutputStream& stream) const;
    virtual void encodeString(const String& text, OutputStream& stream) const;
    // Reads one code point. EOSException at the end of the stream, IOException on invalid bytes.
    virtual std::uint32_t decode(InputStream& stream) const = 0;
    // Up to count code points (-1: no limit); stops quietly at the end of the stream and at a
    // decoded 0, which is consumed and dropped.
    virtual String decodeCharacters(InputStream& stream, std::int32_t count) const;
    // Code points up to the terminator (consumed, not kept), at most count (-1: no limit); stops
    // quietly at the end of the stream and at a decoded 0.
    virtual String decodeUntil(InputStream& stream, std::uint32_t terminator, std::int32_t count) const;
    virtual std::int32_t minBytesPerCharacter() const = 0;
    virtual std::int32_t maxBytesPerCharacter() const = 0;
    // Bytes before the zero unit that ends text in this encoding (not counted).
    virtual std::uint64_t textByteLength(const void* text) const = 0;

protected:
    // Never deleted through the interface.
    ~TextEncoding() = default;
};

} // namespace base::core
