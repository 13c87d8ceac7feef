#pragma once

#include "olvest/core/definitions/MemberKind.h"
#include "olvest/core/types/EnumValue.h"
#include "olvest/core/types/PrimitiveTypes.h"

#include "base/core/BoolObject.h"
#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"
#include "base/core/Integer.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "base/core/Value.h"
#include "base/core/Vector.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// The kinds of attribute values, one description each: everything generic code needs to know
// about a kind in one place. TypedAttributeDefinition<Kind> builds every value operation once from
// it (typed access, recording, boxing, copying), and code outside the framework that must treat
// each kind apart (the object streams, the change reduction buffer, protocol values) reaches the
// typed definition through visitAttribute and writes its per-kind step once, against Kind::Value.
// A new kind is a new description here, its entry in AttributeKindList and, where it needs state
// (defaults, limits), its definition class.
//
// Each description gives:
//   kind        the MemberKind that definitions of the kind answer
//   Value       the value type; getValue returns Result (arrays hand out a reference)
//   Definition  the framework's definition class of the kind; Handle its member handle class
//   Base        where the kind's definitions sit in the class tree; HandleBase likewise for handles
//   source      the class name that illegal-state reports of the kind give as their file
//   type()      the type of the kind's values (an enumeration's type is its definition's)
//   box, unbox  the value as a counted box and back; a kind without unbox is not set from boxes

namespace olvest::core {

class Attribute;
class AttributeDefinition;
class IntegerAttributeDefinition;
class NumericAttribute;
class RealAttributeDefinition;

class BoolAttributeDefinition;
class Int32AttributeDefinition;
class Int64AttributeDefinition;
class FloatAttributeDefinition;
class DoubleAttributeDefinition;
class StringAttributeDefinition;
class UUIDAttributeDefinition;
class EnumAttributeDefinition;
class ByteArrayAttributeDefinition;
class Int16ArrayAttributeDefinition;
class Int32ArrayAttributeDefinition;
class Int64ArrayAttributeDefinition;
class FloatArrayAttributeDefinition;
class DoubleArrayAttributeDefinition;
class StringArrayAttributeDefinition;
class BoolArrayAttributeDefinition;

class BoolAttribute;
class Int32Attribute;
class Int64Attribute;
class FloatAttribute;
class DoubleAttribute;
class StringAttribute;
class UUIDAttribute;
class EnumAttribute;
class ByteArrayAttribute;
class Int16ArrayAttribute;
class Int32ArrayAttribute;
class Int64ArrayAttribute;
class FloatArrayAttribute;
class DoubleArrayAttribute;
class StringArrayAttribute;
class BoolArrayAttribute;

namespace attribute_kind {

using Box = base::core::SmartPtr<base::core::Object>;

// The parts every description has.
template <MemberKind memberKind, class ValueType, class DefinitionType, class HandleType,
          class HandleBaseType = Attribute, class BaseType = AttributeDefinition,
          class ResultType = ValueType>
struct Description
{
    static constexpr MemberKind kind = memberKind;
    using Value = ValueType;
    using Result = ResultType;
    using Definition = DefinitionType;
    using Handle = HandleType;
    using HandleBase = HandleBaseType;
    using Base = BaseType;
};

// The integer conversion of a number box: the low bits of an integer box; a real box is truncated
// and saturated (NaN gives 0), where a plain cast would be undefined.
template <class T> T integerOf(const base::core::Number& number)
{
    if (auto* integer = dynamic_cast<const base::core::Integer*>(&number))
        return static_cast<T>(integer->int64Value());
    const double value = number.doubleValue();
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (value >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// The numbers: boxed as BoxType, taken from any number box. Integers compare with their limits as
// integers; reals fail a minimum that they are below or unordered with, and a maximum that they
// are above (so NaN passes a maximum alone).
template <MemberKind memberKind, class T, class BoxType, class DefinitionType, class HandleType>
struct Number
    : Description<
          memberKind, T, DefinitionType, HandleType, NumericAttribute,
          std::conditional_t<std::is_integral_v<T>, IntegerAttributeDefinition, RealAttributeDefinition>>
{
    using NumberBox = BoxType;

    static T fromNumber(const base::core::Number& number)
    {
        if constexpr (std::is_integral_v<T>)
            return integerOf<T>(number);
        else
            return static_cast<T>(number.doubleValue());
    }
    static bool belowMinimum(T value, const base::core::Number& minimum)
    {
        if constexpr (std::is_integral_v<T>)
            return value < fromNumber(minimum);
        else
            return !(value >= fromNumber(minimum));
    }
    static bool aboveMaximum(T value, const base::core::Number& maximum)
    {
        return value > fromNumber(maximum);
    }

    static Box box(T value) { return Box(new BoxType(value)); }
    static std::optional<T> unbox(const base::core::Object* box)
    {
        if (auto* number = dynamic_cast<const base::core::Number*>(box))
            return fromNumber(*number);
        return std::nullopt;
    }
};

// Kinds whose values box as base::core::Value<T>.
template <MemberKind memberKind, class T, class DefinitionType, class HandleType>
struct Boxed : Description<memberKind, T, DefinitionType, HandleType>
{
    static Box box(const T& value) { return Box(new base::core::Value<T>(value)); }
    static std::optional<T> unbox(const base::core::Object* box)
    {
        if (auto* value = dynamic_cast<const base::core::Value<T>*>(box))
            return value->value();
        return std::nullopt;
    }
};

// The arrays: the object's own std::vector, boxed as a copy in a base::core::Vector.
template <MemberKind memberKind, class E, class DefinitionType, class HandleType>
struct Array : Description<memberKind, std::vector<E>, DefinitionType, HandleType, Attribute,
                           AttributeDefinition, const std::vector<E>&>
{
    using Element = E;

    static Box box(const std::vector<E>& value) { return Box(new base::core::Vector<E>(value)); }
    static std::optional<std::vector<E>> unbox(const base::core::Object* box)
    {
        if (auto* vector = dynamic_cast<const base::core::Vector<E>*>(box))
            return vector->elements();
        return std::nullopt;
    }
};

} // namespace attribute_kind

struct BoolKind
    : attribute_kind::Description<MemberKind::boolean, bool, BoolAttributeDefinition, BoolAttribute>
{
    static constexpr const char* source = "BoolAttributeDefinition";
    static Type* type() { return BoolType::instance(); }
    // One of the two shared objects.
    static attribute_kind::Box box(bool value) { return base::core::BoolObject::of(value); }
    static std::optional<bool> unbox(const base::core::Object* box)
    {
        if (auto* value = dynamic_cast<const base::core::BoolObject*>(box))
            return value->value();
        return std::nullopt;
    }
};

struct Int32Kind : attribute_kind::Number<MemberKind::int32, std::int32_t, base::core::Int32,
                                          Int32AttributeDefinition, Int32Attribute>
{
    static constexpr const char* source = "Int32AttributeDefinition";
    static Type* type() { return Int32Type::instance(); }
};

struct Int64Kind : attribute_kind::Number<MemberKind::int64, std::int64_t, base::core::Int64,
                                          Int64AttributeDefinition, Int64Attribute>
{
    static constexpr const char* source = "Int64AttributeDefinition";
    static Type* type() { return Int64Type::instance(); }
};

struct FloatKind : attribute_kind::Number<MemberKind::float32, float, base::core::Float,
                                          FloatAttributeDefinition, FloatAttribute>
{
    static constexpr const char* source = "FloatAttributeDefinition";
    static Type* type() { return FloatType::instance(); }
};

struct DoubleKind : attribute_kind::Number<MemberKind::float64, double, base::core::Double,
                                           DoubleAttributeDefinition, DoubleAttribute>
{
    static constexpr const char* source = "DoubleAttributeDefinition";
    static Type* type() { return DoubleType::instance(); }
};

struct StringKind : attribute_kind::Boxed<MemberKind::string, base::core::String, StringAttributeDefinition,
                                          StringAttribute>
{
    static constexpr const char* source = "StringAttributeDefinition";
    static Type* type() { return StringType::instance(); }
};

struct UUIDKind
    : attribute_kind::Boxed<MemberKind::uuid, base::core::UUID, UUIDAttributeDefinition, UUIDAttribute>
{
    static constexpr const char* source = "UUIDAttributeDefinition";
    static Type* type() { return UUIDType::instance(); }
};

// A pointer to one of the static values of the attribute's enumeration; on the wire its value id.
// The value object is its own box, and nothing sets an enumeration attribute from a box. Its type
// is its enumeration's.
struct EnumKind
    : attribute_kind::Description<MemberKind::enumeration, EnumValue*, EnumAttributeDefinition, EnumAttribute>
{
    static constexpr const char* source = "EnumAttributeDefinition";
    static attribute_kind::Box box(EnumValue* value) { return attribute_kind::Box(value); }
};

#define OLVEST_ARRAY_KIND(Name, Element, Member, Type)                                                       \
    struct Name##Kind                                                                                        \
        : attribute_kind::Array<MemberKind::Member, Element, Name##AttributeDefinition, Name##Attribute>     \
    {                                                                                                        \
        static constexpr const char* source = #Name "AttributeDefinition";                                   \
        static olvest::core::Type* type() { return Type::instance(); }                                       \
    };

OLVEST_ARRAY_KIND(ByteArray, std::int8_t, byteArray, ByteArrayType)
OLVEST_ARRAY_KIND(Int16Array, std::int16_t, int16Array, Int16ArrayType)
OLVEST_ARRAY_KIND(Int32Array, std::int32_t, int32Array, Int32ArrayType)
OLVEST_ARRAY_KIND(Int64Array, std::int64_t, int64Array, Int64ArrayType)
OLVEST_ARRAY_KIND(FloatArray, float, floatArray, FloatArrayType)
OLVEST_ARRAY_KIND(DoubleArray, double, doubleArray, DoubleArrayType)
OLVEST_ARRAY_KIND(StringArray, base::core::String, stringArray, StringArrayType)
OLVEST_ARRAY_KIND(BoolArray, bool, boolArray, BoolArrayType)

#undef OLVEST_ARRAY_KIND

template <class... Kinds> struct KindList
{
};

// Every kind, in MemberKind order.
using AttributeKindList =
    KindList<BoolKind, Int32Kind, Int64Kind, FloatKind, DoubleKind, StringKind, UUIDKind, EnumKind,
             ByteArrayKind, Int16ArrayKind, Int32ArrayKind, Int64ArrayKind, FloatArrayKind, DoubleArrayKind,
             StringArrayKind, BoolArrayKind>;

} // namespace olvest::core
