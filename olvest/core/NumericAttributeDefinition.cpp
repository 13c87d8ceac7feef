/*
 * Holds the default and limit boxes common to the numeric attribute kinds and decides whether an
 * object's current value counts as the default.
 */
#include "olvest/core/NumericAttributeDefinition.h"

#include <cmath>

namespace olvest::core {

NumericAttributeDefinition::NumericAttributeDefinition(const base::core::String& name, std::int32_t memberId,
                                                       std::uint8_t flags, base::core::Number* defaultValue,
                                                       base::core::Number* minimum,
                                                       base::core::Number* maximum)
    : AttributeDefinition(name, memberId, flags), default_(defaultValue), minimum_(minimum), maximum_(maximum)
{
}

NumericAttributeDefinition::~NumericAttributeDefinition() = default;

bool NumericAttributeDefinition::isDefaultValue(ModelObject* object) const
{
    if (!default_)
        return false;
    // box must outlive number, which is only a raw pointer to the same object.
    auto box = getBoxedValue(object);
    auto* number = dynamic_cast<base::core::Number*>(box.get());
    if (!number)
        return false;
    double value = number->doubleValue();
    double defaultValue = default_->doubleValue();
    // The int64 values 9007199254740993 and 9007199254740992 compare equal, as both become the
    // same double; a NaN value matches even a default of 1.5.
    return value == defaultValue || std::isunordered(value, defaultValue);
}

} // namespace olvest::core
