#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"

#include <cstdint>

namespace base::core {

class TextEncoding;

// Abstract byte input. A concrete stream supplies `read`; everything else has a default built on
// it. Every stream carries a text encoding for the text reads that take none (UTF-8 unless one is
// given) and an endian mode for readInt32 and the wire string's header. No lock: one thread at a
// time. The end of the stream is EOSException ("End of stream") for the reads that need bytes.
class InputStream : public Object
{
public:
    static constexpr std::int32_t bigEndian = 0;
    static constexpr std::int32_t littleEndian = 1;
    static constexpr std::int32_t machineOrder = 2;

    // Wire strings longer than this many bytes of text are refused with IOException.
    static constexpr std::uint64_t maxStringBytes = 256u * 1024 * 1024;

    // A null encoding means the shared UTF-8 encoding.
    explicit InputStream(const TextEncoding* encoding = nullptr) noexcept;

    // One byte; EOSException at the end.
    virtual std::uint8_t readByte();
    // Up to count bytes, at least one unless the stream is at its end; 0 means the end.
    virtual std::uint64_t read(void* buffer, std::uint64_t count) = 0;
    // Bytes that can be read without waiting.
    virtual std::int64_t available();
    virtual void close();
    virtual bool isBinary() const;
    virtual void setEncoding(const TextEncoding* encoding);
    virtual std::uint32_t readCharacter();
    virtual std::uint32_t readCharacter(const TextEncoding& encoding);
    // Code points up to the terminator (dropped), at most maxCount (-1: no limit); stops at the end
    // of the stream and at a code point 0.
    virtual String readUntil(const TextEncoding& encoding, std::uint32_t terminator, std::int32_t maxCount);
    virtual String readCharacters(const TextEncoding& encoding, std::int32_t count);
    // The text before the next "\n" (a "\r" before it stays); what is left at the end of the stream.
    virtual String readLine();
    virtual String readLine(const TextEncoding& encoding);

    // Exactly count bytes (none for 0); EOSException when the stream ends first.
    void readFully(void* buffer, std::uint64_t count);
    // One byte, 0 or 1; IOException "Unexpected value for bool" otherwise.
    bool readBool();
    // In the stream's endian mode.
    std::int32_t readInt32();
    std::int32_t readInt32BigEndian();
    std::int32_t readInt32LittleEndian();
    std::int32_t readInt32Native();
    std::int64_t readInt64Native();
    float readFloatNative();
    // One wire string: a 32-bit header in the stream's endian mode (bit 31: UTF-16 form, low 31
    // bits: text units), then one ASCII byte per code point or big-endian UTF-16 units.
    String readString();

    const TextEncoding& getEncoding() const noexcept { return *encoding_; }
    std::int32_t getEndianMode() const noexcept { return endianMode_; }
    void setEndianMode(std::int32_t endianMode) noexcept { endianMode_ = endianMode; }

    // A UTF-16 decoder that finds an unpaired high surrogate has already read the unit after it;
    // it parks that unit here and the next UTF-16 decode on this stream returns it first.
    void putBackUtf16Unit(std::uint16_t unit) noexcept { pendingUtf16Unit_ = unit; }
    bool hasPendingUtf16Unit() const noexcept { return pendingUtf16Unit_ >= 0; }
    bool takeUtf16Unit(std::uint16_t& unit) noexcept
    {
        if (pendingUtf16Unit_ < 0)
            return false;
        unit = static_cast<std::uint16_t>(pendingUtf16Unit_);
        pendingUtf16Unit_ = -1;
        return true;
    }

protected:
    const TextEncoding* encoding_;
    std::int32_t endianMode_ = bigEndian;

private:
    std::int32_t pendingUtf16Unit_ = -1;
};

} // namespace base::core
