#include "base/core/InputStream.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "base/core/UTF8Encoding.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

namespace base::core {

InputStream::InputStream(const TextEncoding* encoding) noexcept
    : encoding_(encoding ? encoding : &UTF8Encoding::instance())
{
}

std::uint8_t InputStream::readByte()
{
    std::uint8_t byte;
    if (read(&byte, 1) == 0)
        throw EOSException();
    return byte;
}

std::int64_t InputStream::available()
{
    return 0;
}

void InputStream::close() {}

bool InputStream::isBinary() const
{
    return true;
}

void InputStream::setEncoding(const TextEncoding* encoding)
{
    encoding_ = encoding ? encoding : &UTF8Encoding::instance();
}

std::uint32_t InputStream::readCharacter()
{
    return readCharacter(*encoding_);
}

std::uint32_t InputStream::readCharacter(const TextEncoding& encoding)
{
    return encoding.decode(*this);
}

String InputStream::readUntil(const TextEncoding& encoding, std::uint32_t terminator, std::int32_t maxCount)
{
    return encoding.decodeUntil(*this, terminator, maxCount);
}

String InputStream::readCharacters(const TextEncoding& encoding, std::int32_t count)
{
    return encoding.decodeCharacters(*this, count);
}

String InputStream::readLine()
{
    return readLine(*encoding_);
}

String InputStream::readLine(const TextEncoding& encoding)
{
    return readUntil(encoding, '\n', -1);
}

void InputStream::readFully(void* buffer, std::uint64_t count)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t got = read(bytes + done, count - done);
        if (got == 0)
            throw EOSException();
        done += got;
    }
}

bool InputStream::readBool()
{
    switch (readByte()) {
    case 0:
        return false;
    case 1:
        return true;
    default:
        throw IOException("Unexpected value for bool");
    }
}

std::int32_t InputStream::readInt32()
{
    switch (endianMode_) {
    case littleEndian:
        return readInt32LittleEndian();
    case machineOrder:
        return readInt32Native();
    default:
        return readInt32BigEndian();
    }
}

std::int32_t InputStream::readInt32BigEndian()
{
    std::uint8_t b[4];
    readFully(b, 4);
    return static_cast<std::int32_t>(std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                                     std::uint32_t{b[2]} << 8 | b[3]);
}

std::int32_t InputStream::readInt32LittleEndian()
{
    std::uint8_t b[4];
    readFully(b, 4);
    return static_cast<std::int32_t>(std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 |
                                     std::uint32_t{b[1]} << 8 | b[0]);
}

std::int32_t InputStream::readInt32Native()
{
    std::int32_t value;
    readFully(&value, sizeof value);
    return value;
}

std::int64_t InputStream::readInt64Native()
{
    std::int64_t value;
    readFully(&value, sizeof value);
    return value;
}

float InputStream::readFloatNative()
{
    float value;
    readFully(&value, sizeof value);
    return value;
}

namespace {

[[noreturn]] void throwTooLong(std::uint64_t byteCount)
{
    StringBuilder message("Could not allocate ");
    message.appendUInt64(byteCount);
    message.append(" bytes for reading a string");
    throw IOException(message.toString());
}

// The text of a wire string: ASCII bytes, a 0 ends the text.
void decodeAscii(const std::uint8_t* bytes, std::uint64_t count, StringBuilder& text)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte == 0)
            return;
        if (byte >= 0x80) {
            char digits[3] = {};
            std::to_chars(digits, digits + 2, byte, 16);
            StringBuilder message("Invalid ASCII byte: ");
            message.append(digits);
            throw IOException(message.toString());
        }
        text.appendChar(byte);
    }
}

// The text of a wire string: big-endian UTF-16 units, a 0 ends the text. A high surrogate pairs
// only with a low surrogate that follows it; unpaired, it stays a code point of its own, also as
// the last unit, so whatever writeString wrote reads back.
void decodeUtf16(const std::uint8_t* bytes, std::uint64_t unitCount, StringBuilder& text)
{
    for (std::uint64_t i = 0; i < unitCount; ++i) {
        std::uint32_t unit = std::uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < unitCount) {
            const std::uint32_t next = std::uint32_t{bytes[2 * i + 2]} << 8 | bytes[2 * i + 3];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                unit = 0x10000 + ((unit & 0x3FF) << 10) + (next & 0x3FF);
                ++i;
            }
        }
        if (unit == 0)
            return;
        text.appendChar(unit);
    }
}

} // namespace

String InputStream::readString()
{
    const auto header = static_cast<std::uint32_t>(readInt32());
    const std::uint32_t units = header & 0x7FFFFFFFu;
    const bool utf16 = (header & 0x80000000u) != 0;
    if (units == 0)
        return String();
    const std::uint64_t byteCount = utf16 ? 2 * std::uint64_t{units} : units;
    if (byteCount > maxStringBytes)
        throwTooLong(byteCount);

    // Short texts stay on the stack. Longer ones grow with what actually arrives, so a hostile
    // header never makes us allocate much more than the peer has sent.
    std::uint8_t small[1024];
    std::vector<std::uint8_t> large;
    const std::uint8_t* bytes = small;
    if (byteCount < sizeof small) {
        readFully(small, byteCount);
    } else {
        constexpr std::uint64_t firstChunk = 64 * 1024;
        std::uint64_t received = 0;
        while (received < byteCount) {
            const std::uint64_t chunk = std::min(byteCount - received, std::max(firstChunk, received));
            large.resize(static_cast<std::size_t>(received + chunk));
            readFully(large.data() + received, chunk);
            received += chunk;
        }
        bytes = large.data();
    }

    StringBuilder text;
    if (units + 1 > static_cast<std::uint32_t>(text.capacity()))
        text.reserve(static_cast<std::int32_t>(units));
    if (utf16)
        decodeUtf16(bytes, units, text);
    else
        decodeAscii(bytes, units, text);
    return text.toString();
}

} // namespace base::core
