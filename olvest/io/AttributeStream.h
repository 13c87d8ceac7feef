#pragma once

#include "olvest/io/ObjectInput.h"
#include "olvest/io/ObjectOutput.h"
#include "olvest/io/TypeIdentifier.h"

#include <cstdint>

namespace olvest::core {
class AttributeDefinition;
class ModelObject;
class PropertyDefinition;
} // namespace olvest::core

// How attribute values travel: one step per value type, written once for every attribute kind
// through visitAttribute.

namespace olvest::io {

// The kind of the values the property holds: its attribute kind's identifier, the object-list kind
// for one-to-many relationships and the object kind for one-to-one relationships.
const TypeIdentifier& valueTypeOf(const core::PropertyDefinition& property);

// Writes the attribute's value in object with the output operation of its kind (an enumeration
// value as its int32 value id).
void writeAttributeValue(ObjectOutput& output, const core::AttributeDefinition& attribute,
                         core::ModelObject* object);

// Reads a value that the input reports as of kind found, converted to the attribute's kind, and
// stores it in object under the attribute's limits (setValueFromStream).
void readAttributeValue(ObjectInput& input, const TypeIdentifier& found,
                        const core::AttributeDefinition& attribute, core::ModelObject* object);

// readAttributeValue for a value that arrives as the attribute's own kind, with the kind's visit
// done once: an input that knows each property's kind ahead keeps one per property. Input is an
// input class, whose reads the step calls directly; instantiated for CompactBinaryObjectInput.
template <class Input>
using OwnKindReader = void (*)(Input& input, const core::AttributeDefinition& attribute,
                               core::ModelObject* object);
template <class Input> OwnKindReader<Input> ownKindReaderOf(const core::AttributeDefinition& attribute);

// For a bool or fixed-size number attribute, the store of one value from the bytes it travels as
// in Input (decoded by Input::decodeFixed), and their count; for any other attribute, none
// (null, 0). An input that has a run of such values at hand stores each without a read of its own.
template <class Input>
using FixedStore = void (*)(const std::uint8_t* bytes, const core::AttributeDefinition& attribute,
                            core::ModelObject* object);
template <class Input> struct FixedStoreOf
{
    FixedStore<Input> store = nullptr;
    std::size_t size = 0;
};
template <class Input> FixedStoreOf<Input> fixedStoreOf(const core::AttributeDefinition& attribute);

} // namespace olvest::io
