#pragma once

#include "olvest/core/Attribute.h"
#include "olvest/core/AttributeDefinition.h"
#include "olvest/core/ChangeRecorder.h"
#include "olvest/core/IllegalState.h"

#include "base/core/Vector.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace olvest::core {

class Type;

// Attributes holding a variable-length array of plain values. The array is a field of the
// generated object (std::vector of the element; std::vector<bool> packs the bits), reached by
// reference through getValueStorage; readers fill it in place. Arrays have no default: resetting
// leaves them as they are, and without a flag they are required. Boxes are Vectors holding a copy.

// The behaviour the eight kinds share. Kind gives the element, the value type and the report
// source.
template <class Kind> class ArrayAttributeDefinitionOf : public AttributeDefinition
{
public:
    using Element = typename Kind::Element;
    using ValueType = std::vector<Element>;

    ArrayAttributeDefinitionOf(const base::core::String& name, std::int32_t memberId, std::uint8_t flags = 0)
        : AttributeDefinition(name, memberId, flags)
    {
    }

    base::core::SmartPtr<Type> getType() const override;
    base::core::SmartPtr<Member> createMember(ModelObject* object) const override;
    // A new Vector holding a copy of the array.
    base::core::SmartPtr<base::core::Object> getBoxedValue(ModelObject* object) const override
    {
        return new base::core::Vector<Element>(getValueStorage(object));
    }
    bool hasDefaultValue() const override { return false; }
    bool isDefaultValue(ModelObject*) const override { return false; }
    void resetToDefault(ModelObject*) const override {}
    void copyValue(ModelObject* target, ModelObject* source, CloneInfo*, ModelObject*) const override
    {
        getValueStorage(target) = getValueStorage(source);
    }
    void checkValue(ModelObject* object) const override { PropertyDefinition::checkValue(object); }
    // setValue with the box's array; a box of another kind is reported and changes nothing.
    void setBoxedValue(ModelObject* object, base::core::Object* box) const override
    {
        auto* vector = dynamic_cast<const base::core::Vector<Element>*>(box);
        if (!vector) {
            static ReportSite site{Kind::source, __LINE__};
            reportUnexpectedBox(box, site);
            return;
        }
        setValue(object, vector->elements());
    }

    // The engine changes the array: recorded for the application. Reported here.
    virtual void setValue(ModelObject*, const ValueType&) const
    {
        static ReportSite site{Kind::source, __LINE__};
        reportCannotChange(site);
    }
    // An array from the application: the object's apply operation. Reported here.
    virtual void setValueThroughObject(ModelObject*, const ValueType&) const
    {
        static ReportSite site{Kind::source, __LINE__};
        reportCannotChange(site);
    }
    // The object's own array: use on the manager's thread, do not keep beyond the operation.
    virtual ValueType& getValueStorage(ModelObject* object) const = 0;
};

#define OLVEST_ARRAY_KIND(Kind, ElementType, Source)                                                         \
    struct Kind                                                                                              \
    {                                                                                                        \
        using Element = ElementType;                                                                         \
        static constexpr const char* source = Source;                                                        \
    };

OLVEST_ARRAY_KIND(ByteArrayKind, std::int8_t, "ByteArrayAttributeDefinition")
OLVEST_ARRAY_KIND(Int16ArrayKind, std::int16_t, "Int16ArrayAttributeDefinition")
OLVEST_ARRAY_KIND(Int32ArrayKind, std::int32_t, "Int32ArrayAttributeDefinition")
OLVEST_ARRAY_KIND(Int64ArrayKind, std::int64_t, "Int64ArrayAttributeDefinition")
OLVEST_ARRAY_KIND(FloatArrayKind, float, "FloatArrayAttributeDefinition")
OLVEST_ARRAY_KIND(DoubleArrayKind, double, "DoubleArrayAttributeDefinition")
OLVEST_ARRAY_KIND(StringArrayKind, base::core::String, "StringArrayAttributeDefinition")
OLVEST_ARRAY_KIND(BoolArrayKind, bool, "BoolArrayAttributeDefinition")

#undef OLVEST_ARRAY_KIND

// Construction: (name, member id); the int16 kind also takes the flag byte, which the schema sets
// on one attribute. The others always have flag zero.
class ByteArrayAttributeDefinition : public ArrayAttributeDefinitionOf<ByteArrayKind>
{
public:
    ByteArrayAttributeDefinition(const base::core::String& name, std::int32_t memberId)
        : ArrayAttributeDefinitionOf(name, memberId)
    {
    }

protected:
    void recordChange(ModelObject* object, const ValueType& value) const;
};

class Int16ArrayAttributeDefinition : public ArrayAttributeDefinitionOf<Int16ArrayKind>
{
public:
    using ArrayAttributeDefinitionOf::ArrayAttributeDefinitionOf;

protected:
    void recordChange(ModelObject* object, const ValueType& value) const;
};

class Int32ArrayAttributeDefinition : public ArrayAttributeDefinitionOf<Int32ArrayKind>
{
public:
    Int32ArrayAttributeDefinition(const base::core::String& name, std::int32_t memberId)
        : ArrayAttributeDefinitionOf(name, memberId)
    {
    }

protected:
    void recordChange(ModelObject* object, const ValueType& value) const;
};

class FloatArrayAttributeDefinition : public ArrayAttributeDefinitionOf<FloatArrayKind>
{
public:
    FloatArrayAttributeDefinition(const base::core::String& name, std::int32_t memberId)
        : ArrayAttributeDefinitionOf(name, memberId)
    {
    }

protected:
    void recordChange(ModelObject* object, const ValueType& value) const;
};

// Only protocol messages carry these four; the engine never changes them, so they record nothing.
#define OLVEST_PROTOCOL_ARRAY(Class, Kind)                                                                   \
    class Class : public ArrayAttributeDefinitionOf<Kind>                                                    \
    {                                                                                                        \
    public:                                                                                                  \
        Class(const base::core::String& name, std::int32_t memberId)                                         \
            : ArrayAttributeDefinitionOf(name, memberId)                                                     \
        {                                                                                                    \
        }                                                                                                    \
    };

OLVEST_PROTOCOL_ARRAY(Int64ArrayAttributeDefinition, Int64ArrayKind)
OLVEST_PROTOCOL_ARRAY(DoubleArrayAttributeDefinition, DoubleArrayKind)
OLVEST_PROTOCOL_ARRAY(StringArrayAttributeDefinition, StringArrayKind)
OLVEST_PROTOCOL_ARRAY(BoolArrayAttributeDefinition, BoolArrayKind)

#undef OLVEST_PROTOCOL_ARRAY

// The handle of an array attribute: the boxed operations of Attribute plus the typed apply.
template <class Definition> class ArrayAttribute : public Attribute
{
public:
    ArrayAttribute(ModelObject* owner, Definition* definition) : Attribute(owner, definition) {}

    Definition* getDefinition() const override
    {
        return static_cast<Definition*>(Attribute::getDefinition());
    }
    virtual void setValueThroughObject(const typename Definition::ValueType& value) const
    {
        getDefinition()->setValueThroughObject(getOwner(), value);
    }
};

using ByteArrayAttribute = ArrayAttribute<ByteArrayAttributeDefinition>;
using Int16ArrayAttribute = ArrayAttribute<Int16ArrayAttributeDefinition>;
using Int32ArrayAttribute = ArrayAttribute<Int32ArrayAttributeDefinition>;
using Int64ArrayAttribute = ArrayAttribute<Int64ArrayAttributeDefinition>;
using FloatArrayAttribute = ArrayAttribute<FloatArrayAttributeDefinition>;
using DoubleArrayAttribute = ArrayAttribute<DoubleArrayAttributeDefinition>;
using StringArrayAttribute = ArrayAttribute<StringArrayAttributeDefinition>;
using BoolArrayAttribute = ArrayAttribute<BoolArrayAttributeDefinition>;

// The definition of a generated array attribute: field is Owner's array; apply, when given, is
// Owner's operation for arrays from the application, which makes the attribute changeable. Its
// setValue records the change and then stores the array, as the scalar kinds do.
template <class Definition, class Owner, auto field, auto apply = nullptr>
class ArrayAttributeField : public Definition
{
public:
    using ValueType = typename Definition::ValueType;
    static constexpr bool changeable = !std::is_null_pointer_v<decltype(apply)>;

    using Definition::Definition;

    bool isBuiltIn() const override { return false; }
    bool isChangeable() const override { return changeable; }
    ValueType& getValueStorage(ModelObject* object) const override
    {
        return static_cast<Owner*>(object)->*field;
    }
    void setValue(ModelObject* object, const ValueType& value) const override
    {
        if constexpr (changeable && requires { this->recordChange(object, value); }) {
            this->recordChange(object, value);
            getValueStorage(object) = value;
        } else {
            Definition::setValue(object, value);
        }
    }
    void setValueThroughObject(ModelObject* object, const ValueType& value) const override
    {
        if constexpr (changeable)
            (static_cast<Owner*>(object)->*apply)(value);
        else
            Definition::setValueThroughObject(object, value);
    }
};

} // namespace olvest::core
