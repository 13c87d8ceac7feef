/*
 * Turns each call of an object writer into bytes on the stream, holding nothing back between
 * calls. Numbers wider than a byte go through writeBigEndian, and arrays send their length through
 * writeCount before their elements; the form of strings is left to the stream. Nothing here checks
 * the order of calls, so the caller must nest objects, lists and maps properly.
 */
#include "olvest/io/CompactBinaryObjectOutput.h"

#include "olvest/io/SerializationException.h"

#include <bit>
#include <limits>
#include <type_traits>

namespace olvest::core {

using base::core::String;

CompactBinaryObjectOutput::CompactBinaryObjectOutput(
    const base::core::SmartPtr<base::core::OutputStream>& stream)
    : stream_(stream)
{
}

// Byte i takes the bits from 8 * (size - 1 - i) upwards, whatever the byte order of the machine:
// the int16 -2 is 0xFFFE and leaves as FF FE.
template <class T> void CompactBinaryObjectOutput::writeBigEndian(T value)
{
    using Unsigned = std::make_unsigned_t<T>;
    // Shifting the unsigned form brings in zeros rather than copies of the sign.
    const auto bits = static_cast<Unsigned>(value);
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * (sizeof(T) - 1 - i)));
    stream_->write(bytes, sizeof bytes);
}

// Counts travel as int32; a longer array cannot be written.
void CompactBinaryObjectOutput::writeCount(std::size_t count)
{
    // Checked before the first byte goes out, so a refused array leaves nothing of itself on the
    // stream.
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw io::SerializationException("An array of more than 2147483647 elements cannot be written.");
    writeBigEndian(static_cast<std::int32_t>(count));
}

void CompactBinaryObjectOutput::close()
{
    stream_->close();
}
void CompactBinaryObjectOutput::flush()
{
    stream_->flush();
}

void CompactBinaryObjectOutput::writeByte(std::int8_t value)
{
    stream_->writeByte(static_cast<std::uint8_t>(value));
}
void CompactBinaryObjectOutput::writeInt16(std::int16_t value)
{
    writeBigEndian(value);
}
void CompactBinaryObjectOutput::writeInt32(std::int32_t value)
{
    writeBigEndian(value);
}
void CompactBinaryObjectOutput::writeInt64(std::int64_t value)
{
    writeBigEndian(value);
}
void CompactBinaryObjectOutput::writeBool(bool value)
{
    stream_->writeByte(value ? 1 : 0);
}
void CompactBinaryObjectOutput::writeFloat(float value)
{
    // The bits are copied, not converted, so negative zero and NaN keep their patterns; 1.0f
    // leaves as 3F 80 00 00.
    writeBigEndian(std::bit_cast<std::int32_t>(value));
}
void CompactBinaryObjectOutput::writeDouble(double value)
{
    writeBigEndian(std::bit_cast<std::int64_t>(value));
}
void CompactBinaryObjectOutput::writeString(const String& value)
{
    stream_->writeString(value);
}

void CompactBinaryObjectOutput::writeObjectReference(std::int32_t objectNumber)
{
    writeBigEndian(referenceTag);
    writeBigEndian(objectNumber);
}

void CompactBinaryObjectOutput::writeExternalReference(const String& reference)
{
    writeBigEndian(externalReferenceTag);
    stream_->writeString(reference);
}

void CompactBinaryObjectOutput::writeUUID(const base::core::UUID& value)
{
    stream_->write(value.getBytes().data(), value.getBytes().size());
}

void CompactBinaryObjectOutput::beginObject(std::int32_t classId, const String& qualifiedClassName)
{
    // Class id 0 stands for a class without a number, which goes out by name. Another id is itself
    // the tag, so it must not be one of 1 to 4, which a reader takes for the other kinds of slot.
    if (classId == 0) {
        writeBigEndian(classNameTag);
        stream_->writeString(qualifiedClassName);
    } else {
        writeBigEndian(classId);
    }
}

void CompactBinaryObjectOutput::writeNull()
{
    writeBigEndian(nullTag);
}

void CompactBinaryObjectOutput::writeByteArray(const std::vector<std::int8_t>& values)
{
    writeCount(values.size());
    // Single bytes have no order to fix, so the whole array goes out in one write.
    stream_->write(values.data(), values.size());
}

void CompactBinaryObjectOutput::writeInt16Array(const std::vector<std::int16_t>& values)
{
    writeCount(values.size());
    for (auto value : values)
        writeBigEndian(value);
}

void CompactBinaryObjectOutput::writeInt32Array(const std::vector<std::int32_t>& values)
{
    writeCount(values.size());
    for (auto value : values)
        writeBigEndian(value);
}

void CompactBinaryObjectOutput::writeInt64Array(const std::vector<std::int64_t>& values)
{
    writeCount(values.size());
    for (auto value : values)
        writeBigEndian(value);
}

void CompactBinaryObjectOutput::writeFloatArray(const std::vector<float>& values)
{
    writeCount(values.size());
    for (auto value : values)
        writeFloat(value);
}

void CompactBinaryObjectOutput::writeDoubleArray(const std::vector<double>& values)
{
    writeCount(values.size());
    for (auto value : values)
        writeDouble(value);
}

void CompactBinaryObjectOutput::writeStringArray(const std::vector<String>& values)
{
    writeCount(values.size());
    for (const auto& value : values)
        stream_->writeString(value);
}

// Eight elements a byte, the first in the most significant bit; the unused low bits of the last
// byte stay 0.
void CompactBinaryObjectOutput::writeBoolArray(const std::vector<bool>& values)
{
    writeCount(values.size());
    std::uint8_t byte = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i])
            byte |= static_cast<std::uint8_t>(0x80u >> (i % 8));
        // A byte leaves once its eighth element is in: nine true elements send FF at i = 7 and
        // leave 80 for after the loop.
        if (i % 8 == 7) {
            stream_->writeByte(byte);
            byte = 0;
        }
    }
    // A length divisible by 8 has no byte pending, so an empty array is just its four count bytes.
    if (values.size() % 8 != 0)
        stream_->writeByte(byte);
}

void CompactBinaryObjectOutput::endList()
{
    // The end tag stands where the next item's tag would, so a list needs no count in front.
    writeBigEndian(endOfListTag);
}

// Each entry is the byte 1, its key and its object; the byte 0 ends the map.
void CompactBinaryObjectOutput::beginMap() {}
void CompactBinaryObjectOutput::writeMapKey(const String& key)
{
    stream_->writeByte(1);
    stream_->writeString(key);
}
void CompactBinaryObjectOutput::endMap()
{
    stream_->writeByte(0);
}

} // namespace olvest::core
