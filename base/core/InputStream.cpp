#include "base/core/InputStream.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "base/core/UTF8Encoding.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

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

namespace {

std::int32_t int32BigEndian(const std::uint8_t* b)
{
    return static_cast<std::int32_t>(std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                                     std::uint32_t{b[2]} << 8 | b[3]);
}

std::int32_t int32LittleEndian(const std::uint8_t* b)
{
    return static_cast<std::int32_t>(std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 |
                                     std::uint32_t{b[1]} << 8 | b[0]);
}

std::int32_t int32Native(const std::uint8_t* b)
{
    std::int32_t value;
    std::memcpy(&value, b, sizeof value);
    return value;
}

} // namespace

std::int32_t InputStream::readInt32()
{
    // A stream that holds its bytes hands the four over in place.
    if (const std::uint8_t* b = take(4))
        return int32At(b);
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
    return int32BigEndian(b);
}

std::int32_t InputStream::readInt32LittleEndian()
{
    std::uint8_t b[4];
    readFully(b, 4);
    return int32LittleEndian(b);
}

std::int32_t InputStream::readInt32Native()
{
    std::uint8_t b[4];
    readFully(b, 4);
    return int32Native(b);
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

[[noreturn]] void throwInvalidAscii(std::uint8_t byte)
{
    char digits[3] = {};
    std::to_chars(digits, digits + 2, byte, 16);
    StringBuilder message("Invalid ASCII byte: ");
    message.append(digits);
    throw IOException(message.toString());
}

// The text of a wire string in its one-byte form: ASCII bytes, a 0 ends the text. Answers how
// many of the count bytes come before a 0 (all of them without one); a byte above 0x7F before
// that is refused. Eight bytes at a time while they are all plain text.
std::uint64_t asciiLength(const std::uint8_t* bytes, std::uint64_t count)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highBits = 0x8080808080808080u;
    std::uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        // A byte 0 borrows into its high bit; a byte above 0x7F has it set. The byte loop below
        // finds which.
        if (((word - ones) | word) & highBits)
            break;
    }
    for (; i < count; ++i) {
        if (bytes[i] == 0)
            return i;
        if (bytes[i] >= 0x80)
            throwInvalidAscii(bytes[i]);
    }
    return count;
}

// asciiLength, storing each code point of the text in codePoints as it goes.
std::uint64_t copyAscii(const std::uint8_t* bytes, std::uint64_t count, std::uint32_t* codePoints)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        if (bytes[i] == 0)
            return i;
        if (bytes[i] >= 0x80)
            throwInvalidAscii(bytes[i]);
        codePoints[i] = bytes[i];
    }
    return count;
}

// A record of the first count code points of text.
String prefixOf(const std::uint32_t* text, std::uint32_t count)
{
    String prefix;
    StringData* data = StringData::create(static_cast<std::int32_t>(count + 1));
    prefix.assign(data);
    std::memcpy(data->codePoints, text, count * sizeof *text);
    data->codePoints[count] = 0;
    return prefix;
}

// The text of a wire string: big-endian UTF-16 units, a 0 ends the text. A high surrogate pairs
// only with a low surrogate that follows it; unpaired, it stays a code point of its own, also as
// the last unit, so whatever writeString wrote reads back.
template <typename Emit> void decodeUtf16(const std::uint8_t* bytes, std::uint64_t unitCount, Emit&& emit)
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
        emit(unit);
    }
}

// Reads byteCount bytes of text. Short texts go to `small`; longer ones into `large`, which grows
// with what actually arrives, so a hostile header never makes us allocate much more than the peer
// has sent.
const std::uint8_t* readText(InputStream& stream, std::uint64_t byteCount, std::uint8_t (&small)[1024],
                             std::unique_ptr<std::uint8_t[]>& large)
{
    if (const std::uint8_t* inPlace = stream.take(byteCount))
        return inPlace;
    if (byteCount < sizeof small) {
        stream.readFully(small, byteCount);
        return small;
    }
    std::uint64_t capacity = std::min<std::uint64_t>(byteCount, 64 * 1024);
    large.reset(new std::uint8_t[static_cast<std::size_t>(capacity)]);
    std::uint64_t received = 0;
    for (;;) {
        stream.readFully(large.get() + received, capacity - received);
        received = capacity;
        if (received == byteCount)
            return large.get();
        capacity = std::min(byteCount, 2 * capacity);
        std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[static_cast<std::size_t>(capacity)]);
        std::memcpy(grown.get(), large.get(), static_cast<std::size_t>(received));
        large = std::move(grown);
    }
}

} // namespace

String InputStream::readString(std::uint64_t maxBytes)
{
    // Names and labels: one-byte texts of at most this many units take the one-pass decode.
    constexpr std::uint32_t shortText = 64;

    const auto header = static_cast<std::uint32_t>(readInt32());
    const std::uint32_t units = header & 0x7FFFFFFFu;
    const bool utf16 = (header & 0x80000000u) != 0;
    if (units == 0)
        return String();
    const std::uint64_t byteCount = utf16 ? 2 * std::uint64_t{units} : units;
    if (byteCount > std::min(maxBytes, maxStringBytes))
        throwTooLong(byteCount);

    // The whole text arrives before its code points are allocated, once, at their exact count
    // (the first pass counts, the second stores): a String costs its text's bytes plus four bytes
    // per code point at its peak, and no more than the four bytes once it is returned. Short
    // one-byte texts take one pass.
    try {
        std::uint8_t small[1024];
        std::unique_ptr<std::uint8_t[]> large;
        const std::uint8_t* bytes = readText(*this, byteCount, small, large);
        if (!utf16 && units <= shortText) {
            // A short text is stored as it is checked, in one pass, in a record of all its units:
            // only a 0 can end it early, and then it moves to a record of its own length.
            String text;
            StringData* data = StringData::create(static_cast<std::int32_t>(units + 1));
            text.assign(data);
            const auto count = static_cast<std::uint32_t>(copyAscii(bytes, units, data->codePoints));
            if (count < units)
                return count == 0 ? String() : prefixOf(data->codePoints, count);
            data->codePoints[count] = 0;
            return text;
        }
        std::uint32_t count = 0;
        if (utf16)
            decodeUtf16(bytes, units, [&](std::uint32_t) { ++count; });
        else
            count = static_cast<std::uint32_t>(asciiLength(bytes, units));
        if (count == 0)
            return String();
        String text;
        StringData* data = StringData::create(static_cast<std::int32_t>(count + 1));
        text.assign(data);
        std::uint32_t* next = data->codePoints;
        if (utf16) {
            decodeUtf16(bytes, units, [&](std::uint32_t codePoint) { *next++ = codePoint; });
        } else {
            // asciiLength has checked these bytes: the text is their first count, each a code
            // point.
            for (std::uint32_t i = 0; i < count; ++i)
                *next++ = bytes[i];
        }
        *next = 0;
        return text;
    } catch (const std::bad_alloc&) {
        throwTooLong(byteCount);
    }
}

} // namespace base::core
