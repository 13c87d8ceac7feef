#pragma once

#include "olvest/core/Attribute.h"
#include "olvest/core/AttributeDefinition.h"
#include "olvest/core/EnumDefinition.h"
#include "olvest/core/EnumValue.h"
#include "olvest/core/PropertyException.h"

namespace olvest::core {

// "Unknown enum value": a value id read for an enumeration attribute that its enumeration lacks.
// Thrown before anything is stored.
class UnknownEnumValueException : public PropertyException
{
public:
    UnknownEnumValueException(PropertyDefinition* definition, std::int32_t valueId)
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
// travels as its value id. The generated definition (AttributeField over this class) answers
// getEnumDefinition, getDefaultValue, getValue and setValueRaw from the object's field; its
// setValue records the change for the application before it stores.
class EnumAttributeDefinition : public AttributeDefinition
{
public:
    using ValueType = EnumValue*;

    using AttributeDefinition::AttributeDefinition;

    // The enumeration's value type (null: enumerations have no type of their own).
    base::core::SmartPtr<Type> getType() const override;
    base::core::SmartPtr<Member> createMember(ModelObject* object) const override;
    // The value object itself; nothing is allocated.
    base::core::SmartPtr<base::core::Object> getBoxedValue(ModelObject* object) const override;
    bool hasDefaultValue() const override { return getDefaultValue() != nullptr; }
    // Pointer identity with the default's value object; false without a default.
    bool isDefaultValue(ModelObject* object) const override;
    // The default, else the enumeration's first value in schema order (whatever its id).
    void resetToDefault(ModelObject* object) const override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInfo* information,
                   ModelObject* cloneRoot) const override;

    virtual EnumDefinition* getEnumDefinition() const = 0;
    virtual EnumValue* getValue(ModelObject* object) const = 0;
    virtual void setValueRaw(ModelObject* object, EnumValue* value) const = 0;
    // Reported here: the framework class cannot change the value.
    virtual void setValue(ModelObject* object, EnumValue* value) const;
    virtual void setValueThroughObject(ModelObject* object, EnumValue* value) const;
    // The default value, or null when the attribute has none.
    virtual EnumValueDefinition* getDefaultValue() const { return nullptr; }

    // The value of this attribute's enumeration with that id; UnknownEnumValueException otherwise.
    EnumValue* valueForId(std::int32_t valueId) const;
    // Stores a value id read from a stream; UnknownEnumValueException, object unchanged, for an id
    // the enumeration lacks.
    void setValueFromStream(ModelObject* object, std::int32_t valueId) const
    {
        setValueRaw(object, valueForId(valueId));
    }
    // Refuses (IllegalArgumentException) null or a value of another enumeration, which only a
    // confused caller or the other process can hand over.
    void checkIncoming(EnumValue* value) const;

protected:
    void recordChange(ModelObject* object, EnumValue* value) const;
};

// The handle of an enumeration attribute.
class EnumAttribute : public Attribute
{
public:
    EnumAttribute(ModelObject* owner, EnumAttributeDefinition* definition) : Attribute(owner, definition) {}

    EnumAttributeDefinition* getDefinition() const override
    {
        return static_cast<EnumAttributeDefinition*>(Attribute::getDefinition());
    }
};

} // namespace olvest::core
