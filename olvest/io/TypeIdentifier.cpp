/*
 * Reads or skips one value from an ObjectInput according to the kind the input announced. The
 * caller takes a kind from nextValueType or nextListItemType, then calls skip or the readAs method
 * for the type it wants; the kind makes the matching primitive read and converts the result. The
 * base class answers each readAs with an exception, so a kind supports just the conversions it
 * overrides. Skipping an object, list or map follows the call order of ObjectInput and recurses
 * through the nested values. The methods use no state of the kind itself: the position lives in
 * the input.
 */
#include "olvest/io/TypeIdentifier.h"

#include "olvest/io/ObjectInput.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <limits>

namespace olvest::io {

using base::core::String;
using base::core::StringBuilder;

namespace {

String realText(double value)
{
    StringBuilder text;
    text.appendDouble(value);
    return text.toString();
}

String conversionMessage(const TypeIdentifier& source, const TypeIdentifier& target)
{
    StringBuilder text("Cannot convert a value from type ");
    text.appendString(source.getName());
    text.append(" to type ");
    text.appendString(target.getName());
    text.append(".");
    return text.toString();
}

String invalidUUIDMessage(const String& text)
{
    StringBuilder message("Invalid UUID ");
    message.appendString(text);
    message.append(".");
    return message.toString();
}

// The names forName knows; the external-reference kind is left out on purpose.
const TypeIdentifier* const* namedKinds()
{
    // The closing null ends the loop in forName, which has no other bound, so it must stay last.
    // The table is filled on the first call, which also obtains the instances then rather than
    // during static initialization. A new kind is unknown to forName until it is entered here.
    static const TypeIdentifier* const kinds[] = {
        &ByteTypeIdentifier::instance(),
        &Int16TypeIdentifier::instance(),
        &Int32TypeIdentifier::instance(),
        &Int64TypeIdentifier::instance(),
        &BoolTypeIdentifier::instance(),
        &FloatTypeIdentifier::instance(),
        &DoubleTypeIdentifier::instance(),
        &StringTypeIdentifier::instance(),
        &UUIDTypeIdentifier::instance(),
        &ObjectTypeIdentifier::instance(),
        &ObjectReferenceTypeIdentifier::instance(),
        &NullObjectTypeIdentifier::instance(),
        &ObjectListTypeIdentifier::instance(),
        &ByteArrayTypeIdentifier::instance(),
        &Int16ArrayTypeIdentifier::instance(),
        &Int32ArrayTypeIdentifier::instance(),
        &Int64ArrayTypeIdentifier::instance(),
        &FloatArrayTypeIdentifier::instance(),
        &DoubleArrayTypeIdentifier::instance(),
        &StringArrayTypeIdentifier::instance(),
        &BoolArrayTypeIdentifier::instance(),
        &StringToObjectMapTypeIdentifier::instance(),
        nullptr,
    };
    return kinds;
}

} // namespace

// Keeps the addresses of both kinds, not copies, so they must outlive the exception; the shared
// instances passed in this code suit that.
CannotConvertTypeException::CannotConvertTypeException(const TypeIdentifier& source,
                                                       const TypeIdentifier& target)
    : SerializationException(conversionMessage(source, target)), source_(&source), target_(&target)
{
}

InvalidUUIDException::InvalidUUIDException(const String& text)
    : SerializationException(invalidUUIDMessage(text)), text_(text)
{
}

// Compares the names one by one and answers the shared instance, which the caller does not own. An
// unknown name gives null rather than an exception, so the caller must test the result.
const TypeIdentifier* TypeIdentifier::forName(const String& name)
{
    for (auto kind = namedKinds(); *kind; ++kind) {
        if ((*kind)->getName() == name)
            return *kind;
    }
    return nullptr;
}

void TypeIdentifier::cannotConvertTo(const TypeIdentifier& target) const
{
    // The source is the kind found in the input, the target the kind the caller asked for. Since
    // this always throws, the refusing methods below need no return value.
    throw CannotConvertTypeException(*this, target);
}

// The base refuses every conversion, naming the kind that was asked for.
std::int32_t TypeIdentifier::readAsInt32(ObjectInput&) const
{
    // The input is not touched, so the value is still unread when the exception leaves. A caller
    // that catches it and wants to go on must still skip the value.
    cannotConvertTo(Int32TypeIdentifier::instance());
}
std::int64_t TypeIdentifier::readAsInt64(ObjectInput&) const
{
    cannotConvertTo(Int64TypeIdentifier::instance());
}
float TypeIdentifier::readAsFloat(ObjectInput&) const
{
    cannotConvertTo(FloatTypeIdentifier::instance());
}
double TypeIdentifier::readAsDouble(ObjectInput&) const
{
    cannotConvertTo(DoubleTypeIdentifier::instance());
}
String TypeIdentifier::readAsString(ObjectInput&) const
{
    cannotConvertTo(StringTypeIdentifier::instance());
}
std::int32_t TypeIdentifier::readAsObjectReference(ObjectInput&) const
{
    cannotConvertTo(ObjectReferenceTypeIdentifier::instance());
}
String TypeIdentifier::readAsExternalReference(ObjectInput&) const
{
    cannotConvertTo(ExternalObjectReferenceTypeIdentifier::instance());
}
bool TypeIdentifier::readAsBool(ObjectInput&) const
{
    cannotConvertTo(BoolTypeIdentifier::instance());
}
void TypeIdentifier::readAsBoolArray(ObjectInput&, std::vector<bool>&) const
{
    // Thrown before the vector is used, so the caller's elements stay as they were.
    cannotConvertTo(BoolArrayTypeIdentifier::instance());
}
void TypeIdentifier::readAsByteArray(ObjectInput&, std::vector<std::int8_t>&) const
{
    cannotConvertTo(ByteArrayTypeIdentifier::instance());
}
void TypeIdentifier::readAsInt16Array(ObjectInput&, std::vector<std::int16_t>&) const
{
    cannotConvertTo(Int16ArrayTypeIdentifier::instance());
}
void TypeIdentifier::readAsInt32Array(ObjectInput&, std::vector<std::int32_t>&) const
{
    cannotConvertTo(Int32ArrayTypeIdentifier::instance());
}
void TypeIdentifier::readAsInt64Array(ObjectInput&, std::vector<std::int64_t>&) const
{
    cannotConvertTo(Int64ArrayTypeIdentifier::instance());
}
void TypeIdentifier::readAsFloatArray(ObjectInput&, std::vector<float>&) const
{
    cannotConvertTo(FloatArrayTypeIdentifier::instance());
}
void TypeIdentifier::readAsDoubleArray(ObjectInput&, std::vector<double>&) const
{
    cannotConvertTo(DoubleArrayTypeIdentifier::instance());
}
void TypeIdentifier::readAsStringArray(ObjectInput&, std::vector<String>&) const
{
    cannotConvertTo(StringArrayTypeIdentifier::instance());
}
base::core::UUID TypeIdentifier::readAsUUID(ObjectInput&) const
{
    cannotConvertTo(UUIDTypeIdentifier::instance());
}

// Integers: sign-extended, then converted to the real kinds with ordinary rounding.
#define OLVEST_WIDENING_INTEGER(Name, read)                                                                  \
    void Name##TypeIdentifier::skip(ObjectInput& input) const                                                \
    {                                                                                                        \
        input.read();                                                                                        \
    }                                                                                                        \
    std::int32_t Name##TypeIdentifier::readAsInt32(ObjectInput& input) const                                 \
    {                                                                                                        \
        return input.read();                                                                                 \
    }                                                                                                        \
    std::int64_t Name##TypeIdentifier::readAsInt64(ObjectInput& input) const                                 \
    {                                                                                                        \
        return input.read();                                                                                 \
    }                                                                                                        \
    float Name##TypeIdentifier::readAsFloat(ObjectInput& input) const                                        \
    {                                                                                                        \
        return static_cast<float>(input.read());                                                             \
    }                                                                                                        \
    double Name##TypeIdentifier::readAsDouble(ObjectInput& input) const                                      \
    {                                                                                                        \
        return input.read();                                                                                 \
    }

// For these three kinds the conversion to double is exact, since 32 bits fit its 53-bit
// significand. Float has 24 bits, so a large Int32 can change: 16777217 becomes 16777216. A byte
// of -1 stays -1 in each wider type.
OLVEST_WIDENING_INTEGER(Byte, readByte)
OLVEST_WIDENING_INTEGER(Int16, readInt16)
OLVEST_WIDENING_INTEGER(Int32, readInt32)

#undef OLVEST_WIDENING_INTEGER

void Int64TypeIdentifier::skip(ObjectInput& input) const
{
    input.readInt64();
}
// The one narrowing that is checked; the value is consumed before it is refused.
std::int32_t Int64TypeIdentifier::readAsInt32(ObjectInput& input) const
{
    const std::int64_t value = input.readInt64();
    // Tested while still 64 bits wide, because the cast alone would keep just the low 32 bits and
    // turn 4294967297 into 1. 2147483647 is the largest value that passes; 2147483648 is refused.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        cannotConvertTo(Int32TypeIdentifier::instance());
    return static_cast<std::int32_t>(value);
}
std::int64_t Int64TypeIdentifier::readAsInt64(ObjectInput& input) const
{
    return input.readInt64();
}
float Int64TypeIdentifier::readAsFloat(ObjectInput& input) const
{
    return static_cast<float>(input.readInt64());
}
double Int64TypeIdentifier::readAsDouble(ObjectInput& input) const
{
    // Exact up to 2 to the power of 53 in magnitude; beyond that neighbours merge, so
    // 9007199254740993 becomes 9007199254740992.
    return static_cast<double>(input.readInt64());
}

void BoolTypeIdentifier::skip(ObjectInput& input) const
{
    input.readBool();
}
bool BoolTypeIdentifier::readAsBool(ObjectInput& input) const
{
    return input.readBool();
}
std::int32_t BoolTypeIdentifier::readAsInt32(ObjectInput& input) const
{
    // A stored bool can fill a numeric property as 1 or 0. The integer kinds define no opposite
    // conversion here, so a stored 1 is not taken as true.
    return input.readBool() ? 1 : 0;
}
std::int64_t BoolTypeIdentifier::readAsInt64(ObjectInput& input) const
{
    return input.readBool() ? 1 : 0;
}
float BoolTypeIdentifier::readAsFloat(ObjectInput& input) const
{
    return input.readBool() ? 1.0f : 0.0f;
}
double BoolTypeIdentifier::readAsDouble(ObjectInput& input) const
{
    return input.readBool() ? 1.0 : 0.0;
}
String BoolTypeIdentifier::readAsString(ObjectInput& input) const
{
    return input.readBool() ? "true" : "false";
}

void FloatTypeIdentifier::skip(ObjectInput& input) const
{
    input.readFloat();
}
float FloatTypeIdentifier::readAsFloat(ObjectInput& input) const
{
    return input.readFloat();
}
double FloatTypeIdentifier::readAsDouble(ObjectInput& input) const
{
    // Widening is exact, but it keeps the float's own rounding: a stored 0.1 arrives as about
    // 0.10000000149, not as the double nearest to 0.1.
    return input.readFloat();
}
String FloatTypeIdentifier::readAsString(ObjectInput& input) const
{
    // The float is widened before it is formatted, so the text is made from the double value and
    // not from the shortest form of the float.
    return realText(input.readFloat());
}

void DoubleTypeIdentifier::skip(ObjectInput& input) const
{
    input.readDouble();
}
float DoubleTypeIdentifier::readAsFloat(ObjectInput& input) const
{
    return static_cast<float>(input.readDouble());
}
double DoubleTypeIdentifier::readAsDouble(ObjectInput& input) const
{
    return input.readDouble();
}
String DoubleTypeIdentifier::readAsString(ObjectInput& input) const
{
    return realText(input.readDouble());
}

void StringTypeIdentifier::skip(ObjectInput& input) const
{
    input.readString();
}
String StringTypeIdentifier::readAsString(ObjectInput& input) const
{
    // Text is handed on as it stands. Of the conversions defined here for this kind, the UUID one
    // alone parses it; no number or bool is read from text.
    return input.readString();
}
base::core::UUID StringTypeIdentifier::readAsUUID(ObjectInput& input) const
{
    // Read outside the try block, so an error of the input or its stream passes through unchanged.
    // The text is kept because the exception below reports it.
    const String text = input.readString();
    try {
        return base::core::UUID::parse(text);
    } catch (const base::core::InvalidUUIDException&) {
        // Replaces the base library's error with the SerializationException of the same name, so
        // that malformed text reaches callers as the family of errors that ObjectInput promises.
        throw InvalidUUIDException(text);
    }
}

void UUIDTypeIdentifier::skip(ObjectInput& input) const
{
    input.readUUID();
}
base::core::UUID UUIDTypeIdentifier::readAsUUID(ObjectInput& input) const
{
    return input.readUUID();
}

void ObjectTypeIdentifier::skip(ObjectInput& input) const
{
    // The returned class reference is dropped: skipping needs no definition, so an object whose
    // class the model does not know can be passed over as well.
    input.beginObject();
    while (!input.isEndOfObject()) {
        // The header is not used, but it must be read first, because nextValueType answers for the
        // property whose header was read last.
        input.readPropertyHeader();
        // The value's own kind does the skipping, so a nested object or list comes back through
        // here, one level of call stack per level of nesting. It must consume exactly one value,
        // or endProperty and the next header would meet the wrong position.
        input.nextValueType().skip(input);
        input.endProperty();
    }
    input.endObject();
}

void ObjectReferenceTypeIdentifier::skip(ObjectInput& input) const
{
    input.readObjectReference();
}
std::int32_t ObjectReferenceTypeIdentifier::readAsObjectReference(ObjectInput& input) const
{
    return input.readObjectReference();
}

void ExternalObjectReferenceTypeIdentifier::skip(ObjectInput& input) const
{
    input.readExternalReference();
}
String ExternalObjectReferenceTypeIdentifier::readAsExternalReference(ObjectInput& input) const
{
    return input.readExternalReference();
}

// A null has no content after its kind, so there is nothing to read; a read here would take part
// of whatever follows.
void NullObjectTypeIdentifier::skip(ObjectInput&) const {}

void ObjectListTypeIdentifier::skip(ObjectInput& input) const
{
    input.beginList();
    // The kind is asked for again before each item, since a list may mix objects, references and
    // nulls. A null item reads nothing in skip, so the nextListItemType call is all it takes.
    while (!input.isEndOfList())
        input.nextListItemType().skip(input);
    input.endList();
}

#define OLVEST_ARRAY(Name, Element)                                                                          \
    void Name##TypeIdentifier::skip(ObjectInput& input) const                                                \
    {                                                                                                        \
        input.read##Name();                                                                                  \
    }                                                                                                        \
    void Name##TypeIdentifier::readAs##Name(ObjectInput& input, std::vector<Element>& values) const          \
    {                                                                                                        \
        values = input.read##Name();                                                                         \
    }

// Each line makes a skip, which reads the whole array and drops it, and one readAs method for that
// same element type. Assignment replaces what the vector held, so the result is never appended to.
// The macro adds no conversion between element types: an Int16Array asked for as an Int32Array is
// not widened element by element.
OLVEST_ARRAY(ByteArray, std::int8_t)
OLVEST_ARRAY(Int16Array, std::int16_t)
OLVEST_ARRAY(Int32Array, std::int32_t)
OLVEST_ARRAY(Int64Array, std::int64_t)
OLVEST_ARRAY(FloatArray, float)
OLVEST_ARRAY(DoubleArray, double)
OLVEST_ARRAY(StringArray, String)
OLVEST_ARRAY(BoolArray, bool)

#undef OLVEST_ARRAY

void StringToObjectMapTypeIdentifier::skip(ObjectInput& input) const
{
    input.beginMap();
    while (!input.isEndOfMap()) {
        // The key has to be consumed before its object, even though its text is not needed.
        input.readMapKey();
        // Map entries carry no kind to ask for, unlike properties and list items: by the
        // ObjectInput protocol a whole object follows each key. The object kind is therefore used
        // directly.
        ObjectTypeIdentifier::instance().skip(input);
    }
    input.endMap();
}

} // namespace olvest::io
