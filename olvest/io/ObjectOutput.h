#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"
#include "base/core/UUID.h"

#include <cstdint>
#include <vector>

namespace olvest::io {

// Where an object graph is written to, one value at a time. The class and property definitions
// drive it: per object beginObject, then per property beginProperty, the value and endProperty,
// then endObject. An object-valued value is exactly one of writeNull, writeObjectReference,
// writeExternalReference or a whole object; a list is beginList, its items, endList; a map is
// beginMap, per entry writeMapKey and a whole object, endMap. One thread at a time.
class ObjectOutput : public base::core::Object
{
public:
    virtual void close() = 0;
    virtual void flush() = 0;
    // True for the compact binary writer.
    virtual bool isBinary() const = 0;

    virtual void writeByte(std::int8_t value) = 0;
    virtual void writeInt16(std::int16_t value) = 0;
    virtual void writeInt32(std::int32_t value) = 0;
    virtual void writeInt64(std::int64_t value) = 0;
    virtual void writeBool(bool value) = 0;
    virtual void writeFloat(float value) = 0;
    virtual void writeDouble(double value) = 0;
    virtual void writeString(const base::core::String& value) = 0;
    // A back-reference to the object given that number earlier in this graph (the root is 1).
    virtual void writeObjectReference(std::int32_t objectNumber) = 0;
    // A reference to an object outside the graph, as text.
    virtual void writeExternalReference(const base::core::String& reference) = 0;
    virtual void writeUUID(const base::core::UUID& value) = 0;

    // The encoding records the id, or the qualified name when the id is 0.
    virtual void beginObject(std::int32_t classId, const base::core::String& qualifiedClassName) = 0;
    virtual void endObject() = 0;
    virtual void writeNull() = 0;
    virtual void beginProperty(const base::core::String& name, std::int32_t memberId) = 0;
    virtual void endProperty() = 0;

    virtual void writeByteArray(const std::vector<std::int8_t>& values) = 0;
    virtual void writeInt16Array(const std::vector<std::int16_t>& values) = 0;
    virtual void writeInt32Array(const std::vector<std::int32_t>& values) = 0;
    virtual void writeInt64Array(const std::vector<std::int64_t>& values) = 0;
    virtual void writeFloatArray(const std::vector<float>& values) = 0;
    virtual void writeDoubleArray(const std::vector<double>& values) = 0;
    virtual void writeStringArray(const std::vector<base::core::String>& values) = 0;
    virtual void writeBoolArray(const std::vector<bool>& values) = 0;

    virtual void beginList() = 0;
    virtual void endList() = 0;
    virtual void beginMap() = 0;
    // The key of the next entry; the entry's object follows.
    virtual void writeMapKey(const base::core::String& key) = 0;
    virtual void endMap() = 0;
};

} // namespace olvest::io
