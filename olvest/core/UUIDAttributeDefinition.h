#pragma once

#include "base/core/UUID.h"
#include "olvest/core/AttributeDefinition.h"

namespace olvest::core {

// An attribute holding a UUID. It has no default: with flag zero it is required, and resetting
// leaves the value as it is.
class UUIDAttributeDefinition : public AttributeDefinition
{
public:
    using ValueType = base::core::UUID;

    UUIDAttributeDefinition(const base::core::String& name, std::int32_t memberId)
        : AttributeDefinition(name, memberId, 0)
    {
    }

    base::core::SmartPtr<Member> createMember(ModelObject* object) const override;
    // A Value<base::core::UUID> box.
    base::core::SmartPtr<base::core::Object> getBoxedValue(ModelObject* object) const override;
    bool hasDefaultValue() const override { return false; }
    bool isDefaultValue(ModelObject*) const override { return false; }
    void resetToDefault(ModelObject*) const override {}
    void copyValue(ModelObject* target, ModelObject* source, CloneInfo* information,
                   ModelObject* cloneRoot) const override;
    void checkValue(ModelObject* object) const override;
    void setBoxedValue(ModelObject* object, base::core::Object* box) const override;

    // The value operations; see NumericAttributeDefinitionOf for their contract.
    virtual base::core::UUID getValue(ModelObject* object) const = 0;
    virtual void setValue(ModelObject* object, const base::core::UUID& value) const;
    virtual void setValueThroughObject(ModelObject* object, const base::core::UUID& value) const;
    virtual void setValueRaw(ModelObject* object, const base::core::UUID& value) const = 0;

    void setValueFromStream(ModelObject* object, const base::core::UUID& value) const
    {
        setValueRaw(object, value);
    }

protected:
    void recordChange(ModelObject* object, const base::core::UUID& value) const;
};

} // namespace olvest::core
