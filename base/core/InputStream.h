#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"

#include <bit>
#include <cstdint>
#include <cstring>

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
    // The next count bytes in place, read, where the stream holds them in memory and that many are
    // left; else null and nothing read. Readers of many small values skip a copy with it.
    virtual const std::uint8_t* take(std::uint64_t /*count*/) noexcept { return nullptr; }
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
    String readString() { return readString(maxStringBytes); }
    // The same with a lower limit: a header that promises more than maxBytes bytes of text is
    // refused with IOException before any of the text is waited for.
    String readString(std::uint64_t maxBytes);

    const TextEncoding& getEncoding() const noexcept { return *encoding_; }
    std::int32_t getEndianMode() const noexcept { return endianMode_; }
    void setEndianMode(std::int32_t endianMode) noexcept { endianMode_ = endianMode; }

    // Bytes that a decoder read beyond the code point it returns give back (at most 3, the last
    // byte read last): the next decode on this stream, in any encoding, takes them before the
    // stream's own bytes. The raw reads (read, readByte, readFully) do not see them.
    void putBack(const std::uint8_t* bytes, std::int32_t count) noexcept
    {
        for (std::int32_t i = count - 1; i >= 0; --i)
            putBack_[putBackCount_++] = bytes[i];
    }
    bool hasPutBackBytes() const noexcept { return putBackCount_ > 0; }
    // One byte for a decoder: a byte put back first, else readByte (EOSException at the end).
    std::uint8_t readDecoderByte() { return putBackCount_ > 0 ? putBack_[--putBackCount_] : readByte(); }
    // The same, answering false at the end of the stream instead of throwing.
    bool tryReadDecoderByte(std::uint8_t& byte)
    {
        if (putBackCount_ > 0) {
            byte = putBack_[--putBackCount_];
            return true;
        }
        return read(&byte, 1) == 1;
    }

protected:
    // The 32-bit value of the four bytes in the stream's endian mode.
    std::int32_t int32At(const std::uint8_t* bytes) const noexcept
    {
        std::uint32_t value;
        std::memcpy(&value, bytes, sizeof value);
        if (endianMode_ != machineOrder &&
            (endianMode_ == littleEndian) != (std::endian::native == std::endian::little))
            value = __builtin_bswap32(value);
        return static_cast<std::int32_t>(value);
    }

    const TextEncoding* encoding_;
    std::int32_t endianMode_ = bigEndian;

private:
    std::uint8_t putBack_[4] = {}; // a stack: the next byte is the last one
    std::int32_t putBackCount_ = 0;
};

} // namespace base::core
