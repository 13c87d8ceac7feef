#pragma once

#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/relationships/Relationship.h"

namespace olvest::core {

// The handle of a one-to-one relationship of one object. Generated objects embed one per
// relationship, and the definition's createMember hands it out.
class OneToOneRelationship : public Relationship
{
public:
    OneToOneRelationship(ModelObject* owner, OneToOneRelationshipDefinition* definition)
        : Relationship(owner, definition)
    {
    }
    OneToOneRelationship() = default;

    OneToOneRelationshipDefinition* getDefinition() const override
    {
        return static_cast<OneToOneRelationshipDefinition*>(Relationship::getDefinition());
    }
    // The handle itself, not its target: "$" and the name after the owner's path.
    base::core::SmartPtr<ModelPath> getPath() const override;

    // 1 when a target is set, else 0.
    virtual std::int32_t size() const { return getTarget() ? 1 : 0; }
    virtual std::int32_t indexOf(ModelObject*) const { return 0; }
    virtual ModelObject* get(std::int32_t index) const { return getDefinition()->getItem(getOwner(), index); }
    virtual ModelObject* getTarget() const { return getDefinition()->getTarget(getOwner()); }
    virtual void addValueListener(ValueListener* listener) const
    {
        getDefinition()->addTargetListener(getOwner(), listener);
    }
    virtual bool isObservable() const { return getDefinition()->isObservable(); }
    virtual bool isSettable() const { return getDefinition()->isSettable(); }
    virtual void removeValueListener(ValueListener* listener) const
    {
        getDefinition()->removeTargetListener(getOwner(), listener);
    }
    virtual void setTarget(ModelObject* target) { getDefinition()->setTarget(getOwner(), target, this); }

    bool holdsValue() const override { return true; }
    base::core::SmartPtr<base::core::Object> getHeldValue() const override
    {
        return base::core::SmartPtr<base::core::Object>(getTarget());
    }
    // A value that is no model object clears the target.
    void setHeldValue(base::core::Object* value) const override
    {
        getDefinition()->setTarget(getOwner(), dynamic_cast<ModelObject*>(value),
                                   const_cast<OneToOneRelationship*>(this));
    }
};

} // namespace olvest::core
