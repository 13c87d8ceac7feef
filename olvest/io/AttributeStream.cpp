/*
 * Moves attribute values between model objects and streams by picking, at compile time, the step
 * that fits each value type. visitAttribute turns a general definition into its typed class, whose
 * ValueType selects a Stream specialization with the identifier, the write and the read. One path
 * accepts any arriving kind and converts it; the others assume the attribute's own kind and return
 * plain function pointers, so that a caller can do the visit once and keep the result. Nothing
 * here writes or reads the kind itself, so the caller must already know it.
 */
#include "olvest/io/AttributeStream.h"

#include "olvest/io/CompactBinaryObjectInput.h"

#include "olvest/core/attributes/ArrayAttributeDefinition.h"
#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/attributes/BoolAttributeDefinition.h"
#include "olvest/core/attributes/EnumAttributeDefinition.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/attributes/StringAttributeDefinition.h"
#include "olvest/core/attributes/UUIDAttributeDefinition.h"
#include "olvest/core/definitions/PropertyDefinition.h"

#include <type_traits>

namespace olvest::io {

using base::core::String;

namespace {

// Per value type: its identifier, its write and its converting read. A value that arrives as its
// own kind is read from the input straight away.
template <class V> struct Stream;

template <> struct Stream<bool>
{
    static const TypeIdentifier& type() { return BoolTypeIdentifier::instance(); }
    static void write(ObjectOutput& output, bool value) { output.writeBool(value); }
    template <class Input> static bool read(Input& input, const TypeIdentifier& found)
    {
        // The test compares addresses, so it relies on instance() giving the same object every
        // time. On a match the input is read directly; otherwise the arriving kind reads its own
        // form and converts it, for example an int32 into a bool.
        return &found == &type() ? input.readBool() : found.readAsBool(input);
    }
};

// Each use yields the same three members as the bool case above, but write takes a reference so
// that a String or UUID is not copied. The arguments are the value type, its identifier class, the
// output's write, the input's direct read and the identifier's converting read.
#define OLVEST_SCALAR_STREAM(Value, Identifier, writeOperation, inputOperation, readOperation)               \
    template <> struct Stream<Value>                                                                         \
    {                                                                                                        \
        static const TypeIdentifier& type() { return Identifier::instance(); }                               \
        static void write(ObjectOutput& output, const Value& value) { output.writeOperation(value); }        \
        template <class Input> static Value read(Input& input, const TypeIdentifier& found)                  \
        {                                                                                                    \
            return &found == &type() ? input.inputOperation() : found.readOperation(input);                  \
        }                                                                                                    \
    };

OLVEST_SCALAR_STREAM(std::int32_t, Int32TypeIdentifier, writeInt32, readInt32, readAsInt32)
OLVEST_SCALAR_STREAM(std::int64_t, Int64TypeIdentifier, writeInt64, readInt64, readAsInt64)
OLVEST_SCALAR_STREAM(float, FloatTypeIdentifier, writeFloat, readFloat, readAsFloat)
OLVEST_SCALAR_STREAM(double, DoubleTypeIdentifier, writeDouble, readDouble, readAsDouble)
OLVEST_SCALAR_STREAM(String, StringTypeIdentifier, writeString, readString, readAsString)
OLVEST_SCALAR_STREAM(base::core::UUID, UUIDTypeIdentifier, writeUUID, readUUID, readAsUUID)

#undef OLVEST_SCALAR_STREAM

#define OLVEST_ARRAY_STREAM(Element, Name)                                                                   \
    template <> struct Stream<std::vector<Element>>                                                          \
    {                                                                                                        \
        static const TypeIdentifier& type() { return Name##TypeIdentifier::instance(); }                     \
        static void write(ObjectOutput& output, const std::vector<Element>& value)                           \
        {                                                                                                    \
            output.write##Name(value);                                                                       \
        }                                                                                                    \
        template <class Input>                                                                               \
        static void readInto(Input& input, const TypeIdentifier& found, std::vector<Element>& values)        \
        {                                                                                                    \
            found.readAs##Name(input, values);                                                               \
        }                                                                                                    \
    };

OLVEST_ARRAY_STREAM(std::int8_t, ByteArray)
OLVEST_ARRAY_STREAM(std::int16_t, Int16Array)
OLVEST_ARRAY_STREAM(std::int32_t, Int32Array)
OLVEST_ARRAY_STREAM(std::int64_t, Int64Array)
OLVEST_ARRAY_STREAM(float, FloatArray)
OLVEST_ARRAY_STREAM(double, DoubleArray)
OLVEST_ARRAY_STREAM(String, StringArray)
OLVEST_ARRAY_STREAM(bool, BoolArray)

#undef OLVEST_ARRAY_STREAM

// An enumeration value travels as its int32 value id.
template <> struct Stream<core::EnumValue*>
{
    // Because of this, valueTypeOf reports an enumeration attribute as int32. There is no read
    // here: turning an id back into a value needs the attribute's definition, so readTypedValue
    // does it.
    static const TypeIdentifier& type() { return Int32TypeIdentifier::instance(); }
    static void write(ObjectOutput& output, core::EnumValue* value)
    {
        // The value is dereferenced unchecked, so an enumeration attribute must hold a non-null
        // value when it is written.
        output.writeInt32(value->getValueId());
    }
};

// readAttributeValue for the attribute as its kind's definition class. Input: ObjectInput or an
// input class whose reads are then called directly.
template <class Input, class Typed>
void readTypedValue(Input& input, const TypeIdentifier& found, const Typed& typed, core::ModelObject* object)
{
    using Value = typename Typed::ValueType;
    // Enumerations have to be handled apart, as their Stream has no read. Likewise the array
    // streams offer only readInto, so an array definition without getValueStorage would fail to
    // compile in the last branch.
    if constexpr (std::is_same_v<Value, core::EnumValue*>)
        typed.setValueFromStream(object, typed.valueForId(found.readAsInt32(input)));
    else if constexpr (requires { typed.getValueStorage(object); })
        // An array goes straight into the object's own (a document of megabytes travels as one).
        Stream<Value>::readInto(input, found, typed.getValueStorage(object));
    else
        typed.setValueFromStream(object, Stream<Value>::read(input, found));
}

// The read of a value that arrives as the attribute's own kind.
template <class Input, class Typed>
void readOwnKind(Input& input, const core::AttributeDefinition& attribute, core::ModelObject* object)
{
    // Passing the kind's own identifier as found makes the address test in the scalar reads
    // succeed, which selects the direct read. The cast is unchecked: the attribute must be of the
    // class Typed that this instance was chosen for.
    readTypedValue(input, Stream<typename Typed::ValueType>::type(), static_cast<const Typed&>(attribute),
                   object);
}

// Kept out of line so that the general read's stack frame and register saves do not end up in
// readFixedOwnKind.
template <class Input, class Typed>
[[gnu::noinline]] void readOwnKindOutOfLine(Input& input, const core::AttributeDefinition& attribute,
                                            core::ModelObject* object)
{
    readOwnKind<Input, Typed>(input, attribute, object);
}

// Enumerations are left out although they travel as int32, since their id must first be looked up
// in the definition.
template <class Value>
constexpr bool isFixed = std::is_same_v<Value, bool> || std::is_same_v<Value, std::int32_t> ||
                         std::is_same_v<Value, std::int64_t> || std::is_floating_point_v<Value>;

// readOwnKind for a bool or a fixed-size number, from an input that can take it from its bytes
// at once: that way calls nothing but the store, so it saves no registers, and every other way
// is a call of its own.
template <class Input, class Typed>
void readFixedOwnKind(Input& input, const core::AttributeDefinition& attribute, core::ModelObject* object)
{
    typename Typed::ValueType value{};
    // When tryReadFixed returns false it must have consumed nothing, because the fallback reads
    // the whole value again from the input's current position.
    if (input.tryReadFixed(value)) [[likely]]
        static_cast<const Typed&>(attribute).setValueFromStream(object, value);
    else
        readOwnKindOutOfLine<Input, Typed>(input, attribute, object);
}

// Tail-calls the store, so the run's loop keeps track of the bytes.
template <class Input, class Typed>
void storeFixed(const std::uint8_t* bytes, const core::AttributeDefinition& attribute,
                core::ModelObject* object)
{
    // No bounds are checked here: the caller must have at least the size reported by fixedStoreOf
    // readable at bytes, and must advance by that size itself.
    static_cast<const Typed&>(attribute).setValueFromStream(
        object, Input::template decodeFixed<typename Typed::ValueType>(bytes));
}

} // namespace

const TypeIdentifier& valueTypeOf(const core::PropertyDefinition& property)
{
    // Relationships must be sorted out before the cast below, which holds only for attributes.
    // One-to-many is tested first, as the general relationship test would report it as a single
    // object.
    const core::MemberKind kind = property.getMemberKind();
    if (kind == core::MemberKind::oneToMany)
        return ObjectListTypeIdentifier::instance();
    if (core::isRelationshipKind(kind))
        return ObjectTypeIdentifier::instance();
    // The lambda spells out its reference return type; a deduced one would return the identifier
    // by value instead of the shared instance whose address the reads compare.
    return core::visitAttribute(static_cast<const core::AttributeDefinition&>(property),
                                [](const auto& typed) -> const TypeIdentifier& {
                                    using Value = typename std::remove_cvref_t<decltype(typed)>::ValueType;
                                    return Stream<Value>::type();
                                });
}

void writeAttributeValue(ObjectOutput& output, const core::AttributeDefinition& attribute,
                         core::ModelObject* object)
{
    core::visitAttribute(attribute, [&](const auto& typed) {
        using Value = typename std::remove_cvref_t<decltype(typed)>::ValueType;
        Stream<Value>::write(output, typed.getValue(object));
    });
}

void readAttributeValue(ObjectInput& input, const TypeIdentifier& found,
                        const core::AttributeDefinition& attribute, core::ModelObject* object)
{
    core::visitAttribute(attribute, [&](const auto& typed) { readTypedValue(input, found, typed, object); });
}

template <class Input> OwnKindReader<Input> ownKindReaderOf(const core::AttributeDefinition& attribute)
{
    return core::visitAttribute(attribute, [](const auto& typed) -> OwnKindReader<Input> {
        using Typed = std::remove_cvref_t<decltype(typed)>;
        using Value = typename Typed::ValueType;
        // The requires clause lets an input class without tryReadFixed compile and simply get the
        // general reader. The returned pointer is tied to the attribute's class, so it must not be
        // used with an attribute of another kind.
        if constexpr (isFixed<Value> && requires(Input & input, Value & value) { input.tryReadFixed(value); })
            return &readFixedOwnKind<Input, Typed>;
        else
            return &readOwnKind<Input, Typed>;
    });
}

template <class Input> FixedStoreOf<Input> fixedStoreOf(const core::AttributeDefinition& attribute)
{
    return core::visitAttribute(attribute, [](const auto& typed) -> FixedStoreOf<Input> {
        using Typed = std::remove_cvref_t<decltype(typed)>;
        using Value = typename Typed::ValueType;
        // The size is that of the C++ type, so decodeFixed must use exactly as many bytes: 4 for a
        // float, 8 for an int64. Callers must check for a null store before using the result.
        if constexpr (isFixed<Value> &&
                      requires(const std::uint8_t* bytes) { Input::template decodeFixed<Value>(bytes); })
            return {&storeFixed<Input, Typed>, sizeof(Value)};
        else
            return {};
    });
}

// The template bodies are visible only in this source file, so each further input class needs its
// own pair of instantiations here, or its callers will not link.
template OwnKindReader<core::CompactBinaryObjectInput>
ownKindReaderOf(const core::AttributeDefinition& attribute);
template FixedStoreOf<core::CompactBinaryObjectInput>
fixedStoreOf(const core::AttributeDefinition& attribute);

} // namespace olvest::io
