/*
 * Decides whether a numeric attribute holds its default, working on boxes so that one body serves
 * each numeric kind.
 */
#include "olvest/core/attributes/NumericAttributeDefinition.h"

#include <cmath>

namespace olvest::core {

NumericAttributeDefinition::~NumericAttributeDefinition() = default;

bool NumericAttributeDefinition::isDefaultValue(ModelObject* object) const
{
    if (!default_)
        return false;
    auto box = getBoxedValue(object);
    auto* number = dynamic_cast<base::core::Number*>(box.get());
    if (!number)
        return false;
    // Large int64 values can merge: 9007199254740993 becomes 9007199254740992.0 and equals a
    // default of 9007199254740992.
    const double value = number->doubleValue();
    const double defaultValue = default_->doubleValue();
    return value == defaultValue || std::isunordered(value, defaultValue);
}

} // namespace olvest::core
