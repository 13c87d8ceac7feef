/*
 * Links an attribute to its enumeration: definitions are looked up there by value id, while
 * objects store and compare EnumValue pointers. valueForId converts ids that were read and
 * checkIncoming vets pointers handed in; both throw instead of returning a bad value.
 */
#include "olvest/core/attributes/EnumAttributeDefinition.h"

#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/types/Type.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

// The default is looked up by id in the enumeration, so one whose id is not found there counts as
// no default.
EnumAttributeDefinition::EnumAttributeDefinition(const Facts& facts)
    : TypedAttributeDefinition(facts), enumeration_(facts.enumeration),
      default_(facts.enumeration && facts.defaultValue && *facts.defaultValue
                   ? facts.enumeration->findValueById((*facts.defaultValue)->getValueId())
                   : nullptr)
{
}

base::core::SmartPtr<Type> EnumAttributeDefinition::getType() const
{
    return enumeration_ ? enumeration_->getValueType() : nullptr;
}

bool EnumAttributeDefinition::isDefaultValue(ModelObject* object) const
{
    return default_ && getValue(object) == default_->getEnumValue();
}

void EnumAttributeDefinition::resetToDefault(ModelObject* object) const
{
    EnumValueDefinition* value = default_ ? default_ : enumeration_->getValueAt(0);
    // With neither a default nor a first value, the object keeps what it holds.
    if (value)
        setValueRaw(object, value->getEnumValue());
}

EnumValue* EnumAttributeDefinition::valueForId(std::int32_t valueId) const
{
    EnumValueDefinition* value = enumeration_->findValueById(valueId);
    if (!value)
        throw UnknownEnumValueException(this, valueId);
    return value->getEnumValue();
}

void EnumAttributeDefinition::checkIncoming(EnumValue* value) const
{
    // A matching id is not enough: two enumerations may both use id 2, so the pointer found must
    // also be the one given.
    EnumValueDefinition* known = value ? enumeration_->findValueById(value->getValueId()) : nullptr;
    if (known && known->getEnumValue() == value)
        return;
    base::core::StringBuilder text("Value ");
    text.appendString(value ? value->toString() : base::core::String("null"));
    text.append(" is not a value of ");
    text.appendString(enumeration_->getQualifiedName());
    text.append(" for attribute ");
    text.appendString(getName());
    throw IllegalArgumentException(text.toString());
}

} // namespace olvest::core
