#pragma once

#include "olvest/core/attributes/TypedAttributeDefinition.h"
#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/members/PropertyException.h"

namespace olvest::core {

// "Unknown enum value": a value id read for an enumeration attribute that its enumeration lacks.
// Thrown before anything is stored.
class UnknownEnumValueException : public PropertyException
{
public:
    UnknownEnumValueException(const PropertyDefinition* definition, std::int32_t valueId)
        : PropertyException("Unknown enum value", definition), valueId_(valueId)
    {
    }
    UnknownEnumValueException* clone() const override { return new UnknownEnumValueException(*this); }

    std::int32_t getValueId() const noexcept { return valueId_; }

private:
    std::int32_t valueId_;
};

// An attribute whose value is one of the static values of an enumeration; the generated object
// keeps a plain pointer to it, so comparing values is comparing pointers. On the wire the value
// travels as its value id. The facts name the enumeration and the default value.
class EnumAttributeDefinition : public TypedAttributeDefinition<EnumKind>
{
public:
    explicit EnumAttributeDefinition(const Facts& facts);

    // The enumeration's value type (null: enumerations have no type of their own).
    base::core::SmartPtr<Type> getType() const override;
    bool hasDefaultValue() const override { return getDefaultValue() != nullptr; }
    // Pointer identity with the default's value object; false without a default.
    bool isDefaultValue(ModelObject* object) const override;
    // The default, else the enumeration's first value in schema order (whatever its id).
    void resetToDefault(ModelObject* object) const override;

    virtual EnumDefinition* getEnumDefinition() const { return enumeration_; }
    // The default value, or null when the attribute has none.
    virtual EnumValueDefinition* getDefaultValue() const { return default_; }

    // The value of this attribute's enumeration with that id; UnknownEnumValueException otherwise.
    EnumValue* valueForId(std::int32_t valueId) const;
    // Refuses (IllegalArgumentException) null or a value of another enumeration, which only a
    // confused caller or the other process can hand over.
    void checkIncoming(EnumValue* value) const;

private:
    EnumDefinition* enumeration_;
    EnumValueDefinition* default_;
};

} // namespace olvest::core
