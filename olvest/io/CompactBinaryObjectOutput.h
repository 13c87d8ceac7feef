#pragma once

#include "olvest/io/ObjectOutput.h"

#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

namespace olvest::core {

// Writes object graphs in the compact binary encoding, the object protocol's wire form: integers
// most significant byte first, reals as their bit patterns, strings in the stream's string form,
// and a 32-bit tag in front of every object slot (0 null, 1 back-reference, 2 external reference,
// 3 end of list, 4 class by name, else the class id). Properties are neither named nor counted, so
// the reader must share the schema and accept the same properties. Keeps no state of its own that
// affects the bytes; one thread at a time.
class CompactBinaryObjectOutput : public io::ObjectOutput
{
public:
    // The slot tags.
    static constexpr std::int32_t nullTag = 0;
    static constexpr std::int32_t referenceTag = 1;
    static constexpr std::int32_t externalReferenceTag = 2;
    static constexpr std::int32_t endOfListTag = 3;
    static constexpr std::int32_t classNameTag = 4;

    explicit CompactBinaryObjectOutput(const base::core::SmartPtr<base::core::OutputStream>& stream);

    void close() override;
    void flush() override;
    bool isBinary() const override { return true; }

    void writeByte(std::int8_t value) override;
    void writeInt16(std::int16_t value) override;
    void writeInt32(std::int32_t value) override;
    void writeInt64(std::int64_t value) override;
    void writeBool(bool value) override;
    void writeFloat(float value) override;
    void writeDouble(double value) override;
    void writeString(const base::core::String& value) override;
    void writeObjectReference(std::int32_t objectNumber) override;
    void writeExternalReference(const base::core::String& reference) override;
    void writeUUID(const base::core::UUID& value) override;

    void beginObject(std::int32_t classId, const base::core::String& qualifiedClassName) override;
    void endObject() override {}
    void writeNull() override;
    void beginProperty(const base::core::String&, std::int32_t) override {}
    void endProperty() override {}

    void writeByteArray(const std::vector<std::int8_t>& values) override;
    void writeInt16Array(const std::vector<std::int16_t>& values) override;
    void writeInt32Array(const std::vector<std::int32_t>& values) override;
    void writeInt64Array(const std::vector<std::int64_t>& values) override;
    void writeFloatArray(const std::vector<float>& values) override;
    void writeDoubleArray(const std::vector<double>& values) override;
    void writeStringArray(const std::vector<base::core::String>& values) override;
    void writeBoolArray(const std::vector<bool>& values) override;

    void beginList() override {}
    void endList() override;
    void beginMap() override;
    void writeMapKey(const base::core::String& key) override;
    void endMap() override;

private:
    template <class T> void writeBigEndian(T value);
    void writeCount(std::size_t count);

    base::core::SmartPtr<base::core::OutputStream> stream_;
};

} // namespace olvest::core
