#pragma once

#include "olvest/core/attributes/AttributeDefinition.h"
#include "olvest/core/members/Member.h"

namespace olvest::core {

// The handle of an attribute: forwards to the definition with the owner object. The typed handle
// of each kind (TypedAttribute.h) adds the typed value operations.
class Attribute : public Property
{
public:
    Attribute(ModelObject* owner, AttributeDefinition* definition) : Property(owner, definition) {}

    AttributeDefinition* getDefinition() const override
    {
        return static_cast<AttributeDefinition*>(Property::getDefinition());
    }
    // The handle's class name, then "[value=", the boxed value's text and "]".
    base::core::String toString() const override;

    // True for an attribute handle of the same definition object and the same owner.
    virtual bool isSameProperty(const ModelElement* element) const;
    virtual void addValueListener(ValueListener* listener) const;
    virtual base::core::SmartPtr<base::core::Object> getBoxedValue() const;
    virtual bool isBuiltIn() const { return getDefinition()->isBuiltIn(); }
    virtual bool isChangeable() const { return getDefinition()->isChangeable(); }
    virtual void removeValueListener(ValueListener* listener) const;
    virtual void setBoxedValue(base::core::Object* box) const;

    bool holdsValue() const override { return true; }
    base::core::SmartPtr<base::core::Object> getHeldValue() const override { return getBoxedValue(); }
    void setHeldValue(base::core::Object* value) const override { setBoxedValue(value); }
};

} // namespace olvest::core
