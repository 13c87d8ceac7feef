#pragma once

#include "olvest/core/attributes/TypedAttributeDefinition.h"

namespace olvest::core {

// Attributes holding a variable-length array of plain values. The array is a field of the
// generated object (std::vector of the element; std::vector<bool> packs the bits), reached by
// reference through getValueStorage, so that readers fill it in place. Arrays have no default:
// resetting leaves them as they are, and without a flag they are required. Boxes are Vectors
// holding a copy.
template <class K> class ArrayAttributeDefinitionOf : public TypedAttributeDefinition<K>
{
public:
    using typename TypedAttributeDefinition<K>::ValueType;

    using TypedAttributeDefinition<K>::TypedAttributeDefinition;

    // The object's own array: use on the manager's thread, do not keep beyond the operation.
    virtual ValueType& getValueStorage(ModelObject* object) const = 0;

    const ValueType& getValue(ModelObject* object) const final { return getValueStorage(object); }
    void setValueRaw(ModelObject* object, const ValueType& value) const final
    {
        getValueStorage(object) = value;
    }
    bool hasDefaultValue() const override { return false; }
    bool isDefaultValue(ModelObject*) const override { return false; }
    void resetToDefault(ModelObject*) const override {}
};

#define OLVEST_ARRAY_ATTRIBUTE(Name)                                                                         \
    class Name##AttributeDefinition : public ArrayAttributeDefinitionOf<Name##Kind>                          \
    {                                                                                                        \
    public:                                                                                                  \
        using ArrayAttributeDefinitionOf::ArrayAttributeDefinitionOf;                                        \
    };

OLVEST_ARRAY_ATTRIBUTE(ByteArray)
OLVEST_ARRAY_ATTRIBUTE(Int16Array)
OLVEST_ARRAY_ATTRIBUTE(Int32Array)
OLVEST_ARRAY_ATTRIBUTE(Int64Array)
OLVEST_ARRAY_ATTRIBUTE(FloatArray)
OLVEST_ARRAY_ATTRIBUTE(DoubleArray)
OLVEST_ARRAY_ATTRIBUTE(StringArray)
OLVEST_ARRAY_ATTRIBUTE(BoolArray)

#undef OLVEST_ARRAY_ATTRIBUTE

} // namespace olvest::core
