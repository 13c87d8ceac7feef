/*
 * Handles the default of a string attribute and the storing of strings read from a stream. The
 * constructor settles hasDefault_ and defaultText_ once; comparing and resetting then use
 * defaultText_ without asking whether a default was given.
 */
#include "olvest/core/attributes/StringAttributeDefinition.h"

#include "olvest/core/members/PropertyException.h"

namespace olvest::core {

StringAttributeDefinition::StringAttributeDefinition(const Facts& facts)
    : TypedAttributeDefinition(facts), hasDefault_(facts.defaultValue.has_value()),
      defaultText_(facts.defaultValue.value_or(base::core::String()))
{
}

bool StringAttributeDefinition::isDefaultValue(ModelObject* object) const
{
    return getValue(object).compareTo(defaultText_) == 0;
}

void StringAttributeDefinition::resetToDefault(ModelObject* object) const
{
    setValueRaw(object, defaultText_);
}

void StringAttributeDefinition::refuseLength(const base::core::String& value) const
{
    // checkLength calls this only after a limit was broken, so not too short means too long.
    if (value.length() < getMinimumLength())
        throw StringTooShortException(this, value);
    throw StringTooLongException(this, value);
}

void StringAttributeDefinition::setValueFromStream(ModelObject* object, const base::core::String& value) const
{
    checkLength(value);
    setValueRaw(object, value);
}

} // namespace olvest::core
