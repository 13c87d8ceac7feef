/*
 * Keeps the default as a box in which null means none, so both methods test it before reading.
 */
#include "olvest/core/attributes/BoolAttributeDefinition.h"

namespace olvest::core {

BoolAttributeDefinition::BoolAttributeDefinition(const Facts& facts)
    : TypedAttributeDefinition(facts),
      default_(facts.defaultValue ? base::core::BoolObject::of(*facts.defaultValue) : nullptr)
{
}

BoolAttributeDefinition::~BoolAttributeDefinition() = default;

bool BoolAttributeDefinition::isDefaultValue(ModelObject* object) const
{
    return default_ && getValue(object) == default_->value();
}

void BoolAttributeDefinition::resetToDefault(ModelObject* object) const
{
    // Without a default this stores false, yet isDefaultValue still answers false afterwards.
    setValueRaw(object, default_ && default_->value());
}

} // namespace olvest::core
