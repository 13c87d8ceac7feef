#pragma once

#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/Relationship.h"

namespace olvest::core {

// The handle of a one-to-many relationship of one object. Generated objects embed one per
// relationship, and the definition's createMember hands it out.
class OneToManyRelationship : public Relationship
{
public:
    OneToManyRelationship(ModelObject* owner, OneToManyRelationshipDefinition* definition)
        : Relationship(owner, definition)
    {
    }
    OneToManyRelationship() = default;

    OneToManyRelationshipDefinition* getDefinition() const override
    {
        return static_cast<OneToManyRelationshipDefinition*>(Relationship::getDefinition());
    }

    virtual std::int32_t getCount() const { return getDefinition()->getCount(getOwner()); }
    virtual std::int32_t indexOf(ModelObject* item) const
    {
        return getDefinition()->indexOf(getOwner(), item);
    }
    // IndexOutOfRangeException outside 0..count-1.
    virtual ModelObject* get(std::int32_t index) const { return getDefinition()->getItem(getOwner(), index); }
    // A new Vector of the items.
    virtual base::core::SmartPtr<base::core::Object> getValue() const
    {
        return getDefinition()->getBoxedValue(getOwner());
    }
    // A list has no single value: the three report an illegal state.
    virtual void addValueListener(ValueListener* listener) const;
    virtual void removeValueListener(ValueListener* listener) const;
    virtual void setValue(base::core::Object* value) const;
    virtual bool isObservable() const { return getDefinition()->isObservable(); }
    virtual void addItemListener(ValueListener* listener)
    {
        getDefinition()->addItemListener(getOwner(), listener, this);
    }
    virtual void removeItemListener(ValueListener* listener)
    {
        getDefinition()->removeItemListener(getOwner(), listener, this);
    }
};

} // namespace olvest::core
