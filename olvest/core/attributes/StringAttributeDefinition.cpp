#include "olvest/core/attributes/StringAttributeDefinition.h"

#include "olvest/core/members/PropertyException.h"

#include <utility>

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

void StringAttributeDefinition::checkLength(const base::core::String& value) const
{
    if (value.length() < getMinimumLength())
        throw StringTooShortException(this, value);
    if (value.length() > getMaximumLength())
        throw StringTooLongException(this, value);
}

void StringAttributeDefinition::setValueFromStream(ModelObject* object, const base::core::String& value) const
{
    checkLength(value);
    setValueRaw(object, value);
}

void StringAttributeDefinition::setValueFromStream(ModelObject* object, base::core::String&& value) const
{
    checkLength(value);
    takeValueRaw(object, std::move(value));
}

} // namespace olvest::core
