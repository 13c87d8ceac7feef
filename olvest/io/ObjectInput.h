#pragma once

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/PropertyDefinition.h"

#include "base/core/Object.h"
#include "base/core/String.h"
#include "base/core/UUID.h"

#include <cstdint>
#include <vector>

namespace olvest::core {
class Model;
}

namespace olvest::io {

class TypeIdentifier;

// Objects, lists and maps open at once that a reader accepts, at most. The graph writer refuses a
// deeper graph, so that nothing is written that cannot be read back.
inline constexpr std::int32_t maxNestingDepth = 1000;

// Where an object graph is read from. The reader of one object calls beginObject, then while not
// isEndOfObject: readPropertyHeader, nextValueType, reads or skips the value as that kind, and
// endProperty; then endObject. A list: beginList, then while not isEndOfList: nextListItemType and
// the matching read (nothing for null), then endList. A map: beginMap, then while not isEndOfMap:
// readMapKey and an object, then endMap. One thread at a time; every error is a
// SerializationException or an error of the underlying stream.
class ObjectInput : public base::core::Object
{
public:
    virtual void close() = 0;
    virtual bool isBinary() const = 0;
    // The kind of the value of the property whose header was read last.
    virtual const TypeIdentifier& nextValueType() = 0;

    virtual std::int8_t readByte() = 0;
    virtual std::int16_t readInt16() = 0;
    virtual std::int32_t readInt32() = 0;
    virtual std::int64_t readInt64() = 0;
    virtual bool readBool() = 0;
    virtual float readFloat() = 0;
    virtual double readDouble() = 0;
    virtual base::core::String readString() = 0;
    virtual std::int32_t readObjectReference() = 0;
    virtual base::core::String readExternalReference() = 0;
    virtual base::core::UUID readUUID() = 0;

    virtual core::ClassReference beginObject() = 0;
    // The class that the last beginObject named, when the input resolved it in model itself; else
    // null, and the reader resolves the reference.
    virtual const core::ClassDefinition* getBegunClass(const core::Model& /*model*/) const { return nullptr; }
    virtual void endObject() = 0;
    virtual void beginMap() = 0;
    virtual void endMap() = 0;
    virtual base::core::String readMapKey() = 0;
    virtual bool isEndOfMap() = 0;
    // True when the current object has no further property.
    virtual bool isEndOfObject() = 0;
    virtual core::PropertyHeader readPropertyHeader() = 0;
    // readPropertyHeader, answering the property it names in definition (by member id, by name when
    // the id is 0), or null when definition has none. An input that walks the class's own property
    // list answers from that list without making a header.
    virtual const core::PropertyDefinition* readPropertyDefinition(const core::ClassDefinition& definition)
    {
        const core::PropertyHeader header = readPropertyHeader();
        return header.memberId != 0 ? definition.findPropertyById(header.memberId)
                                    : definition.findPropertyByName(header.name);
    }
    // One step of an object's property loop: false when the object has no further property; else
    // the property as readPropertyDefinition answers it and its value's kind as nextValueType does.
    // The value is read or skipped next, then endProperty. An input that knows both answers at once
    // gives them in one call.
    virtual bool readNextProperty(const core::ClassDefinition& definition,
                                  const core::PropertyDefinition*& property, const TypeIdentifier*& valueType)
    {
        if (isEndOfObject())
            return false;
        property = readPropertyDefinition(definition);
        valueType = &nextValueType();
        return true;
    }
    virtual void endProperty() = 0;
    virtual void beginList() = 0;
    virtual bool isEndOfList() = 0;
    virtual const TypeIdentifier& nextListItemType() = 0;
    virtual void endList() = 0;

    virtual std::vector<std::int8_t> readByteArray() = 0;
    virtual std::vector<std::int16_t> readInt16Array() = 0;
    virtual std::vector<std::int32_t> readInt32Array() = 0;
    virtual std::vector<std::int64_t> readInt64Array() = 0;
    virtual std::vector<float> readFloatArray() = 0;
    virtual std::vector<double> readDoubleArray() = 0;
    virtual std::vector<base::core::String> readStringArray() = 0;
    virtual std::vector<bool> readBoolArray() = 0;
};

} // namespace olvest::io
