#pragma once

#include "olvest/core/members/Member.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

#include <vector>

namespace olvest::core {

// The handle of a relationship. Generated objects embed one per relationship, as a member, not a
// separate allocation; a strong one is the containing relationship of every target it holds, and
// its owner is their parent.
class Relationship : public Property
{
public:
    Relationship(ModelObject* owner, RelationshipDefinition* definition) : Property(owner, definition) {}
    // A holder embedded in its object, unbound until the object's bindRelationships.
    Relationship() = default;

    // Binds an embedded holder to its owner and definition: the counted references that
    // createMember hands out never free it, it lives and dies with its owner.
    void bind(ModelObject* owner, RelationshipDefinition* definition) noexcept
    {
        Property::bind(owner, definition);
    }

    RelationshipDefinition* getDefinition() const override
    {
        return static_cast<RelationshipDefinition*>(Property::getDefinition());
    }

    // The objects the relationship holds in its owner now: the one-to-one target or the items.
    std::vector<ModelObject*> currentTargets() const
    {
        std::vector<ModelObject*> targets;
        getDefinition()->collectTargets(getOwner(), targets, false);
        return targets;
    }
};

} // namespace olvest::core
