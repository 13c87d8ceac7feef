#pragma once

#include "olvest/core/AttributeDefinition.h"

#include "base/core/BoolObject.h"

namespace olvest::core {

// An attribute holding a bool. Its default is one of the two shared BoolObjects, or null.
class BoolAttributeDefinition : public AttributeDefinition
{
public:
    using ValueType = bool;

    BoolAttributeDefinition(const base::core::String& name, std::int32_t memberId, std::uint8_t flags,
                            base::core::BoolObject* defaultValue);
    ~BoolAttributeDefinition() override;

    base::core::SmartPtr<Member> createMember(ModelObject* object) const override;
    // The shared true or false object.
    base::core::SmartPtr<base::core::Object> getBoxedValue(ModelObject* object) const override;
    bool hasDefaultValue() const override { return static_cast<bool>(default_); }
    // False when there is no default.
    bool isDefaultValue(ModelObject* object) const override;
    // Stores the default, or false without one.
    void resetToDefault(ModelObject* object) const override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInfo* information,
                   ModelObject* cloneRoot) const override;
    void setBoxedValue(ModelObject* object, base::core::Object* box) const override;

    const base::core::SmartPtr<base::core::BoolObject>& getDefaultValue() const noexcept { return default_; }

    // The value operations; see NumericAttributeDefinitionOf for their contract.
    virtual void setValueRaw(ModelObject* object, bool value) const = 0;
    virtual bool getValue(ModelObject* object) const = 0;
    virtual void setValue(ModelObject* object, bool value) const;
    virtual void setValueThroughObject(ModelObject* object, bool value) const;

    // A bool read from a stream; there are no limits.
    void setValueFromStream(ModelObject* object, bool value) const { setValueRaw(object, value); }

protected:
    void recordChange(ModelObject* object, bool value) const;

private:
    base::core::SmartPtr<base::core::BoolObject> default_;
};

} // namespace olvest::core
