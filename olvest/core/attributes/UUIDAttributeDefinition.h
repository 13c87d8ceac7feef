#pragma once

#include "olvest/core/attributes/TypedAttributeDefinition.h"

namespace olvest::core {

// An attribute holding a UUID. It has no default: with flag zero it is required, and resetting
// leaves the value as it is.
class UUIDAttributeDefinition : public TypedAttributeDefinition<UUIDKind>
{
public:
    using TypedAttributeDefinition::TypedAttributeDefinition;

    bool hasDefaultValue() const override { return false; }
    bool isDefaultValue(ModelObject*) const override { return false; }
    void resetToDefault(ModelObject*) const override {}
};

} // namespace olvest::core
