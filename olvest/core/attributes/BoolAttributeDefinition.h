#pragma once

#include "olvest/core/attributes/TypedAttributeDefinition.h"

namespace olvest::core {

// An attribute holding a bool. Its default is one of the two shared BoolObjects, or none.
class BoolAttributeDefinition : public TypedAttributeDefinition<BoolKind>
{
public:
    explicit BoolAttributeDefinition(const Facts& facts);
    ~BoolAttributeDefinition() override;

    bool hasDefaultValue() const override { return static_cast<bool>(default_); }
    // False when there is no default.
    bool isDefaultValue(ModelObject* object) const override;
    // Stores the default, or false without one.
    void resetToDefault(ModelObject* object) const override;

    const base::core::SmartPtr<base::core::BoolObject>& getDefaultValue() const noexcept { return default_; }

private:
    base::core::SmartPtr<base::core::BoolObject> default_;
};

} // namespace olvest::core
