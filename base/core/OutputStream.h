#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"

#include <cstdint>

namespace base::core {

class StringBuilder;
class TextEncoding;

// Abstract byte output. A concrete stream supplies `write`; everything else has a default built on
// it. Every stream carries a text encoding for the text writes that take none (UTF-8 unless one is
// given) and an endian mode for writeInt32 and the wire string's header. Nothing flushes by itself
// except writeLine. No lock: one thread at a time.
class OutputStream : public Object
{
public:
    static constexpr std::int32_t bigEndian = 0;
    static constexpr std::int32_t littleEndian = 1;
    static constexpr std::int32_t machineOrder = 2;

    // A null encoding means the shared UTF-8 encoding.
    explicit OutputStream(const TextEncoding* encoding = nullptr) noexcept;

    virtual void writeByte(std::uint8_t value);
    // Writes all count bytes or throws.
    virtual void write(const void* buffer, std::uint64_t count) = 0;
    virtual bool isBinary() const;
    virtual void setEncoding(const TextEncoding* encoding);
    // Every code point of a zero-terminated UTF-8 text, encoded in the stream's or the given encoding.
    virtual void writeText(const char* utf8);
    virtual void writeText(const char* utf8, const TextEncoding& encoding);
    virtual void writeCharacters(const String& text);
    virtual void writeCharacters(const String& text, const TextEncoding& encoding);
    virtual void writeCharacter(std::uint32_t codePoint);
    virtual void writeCharacter(std::uint32_t codePoint, const TextEncoding& encoding);
    // count code points, as writeCharacter writes each.
    virtual void writeCodePoints(const std::uint32_t* codePoints, std::int64_t count);
    virtual void flush();
    virtual void close();

    // In the stream's endian mode.
    void writeInt32(std::int32_t value);
    // One wire string (see InputStream::readString); not flushed.
    void writeString(const String& text);
    // The text, "\n", then flush.
    void writeLine(const String& text, const TextEncoding& encoding);
    void writeLine(const String& text);
    // The text, flush, "\n", flush.
    void writeLine(const StringBuilder& text);

    const TextEncoding& getEncoding() const noexcept { return *encoding_; }
    std::int32_t getEndianMode() const noexcept { return endianMode_; }
    void setEndianMode(std::int32_t endianMode) noexcept { endianMode_ = endianMode; }

protected:
    const TextEncoding* encoding_;
    std::int32_t endianMode_ = bigEndian;
};

} // namespace base::core
