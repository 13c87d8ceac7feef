#pragma once

#include "olvest_protocol/OneToManyRelationshipChangeRequestBase.h"

namespace olvest::protocol {

// A change of one one-to-many relationship of the target object.
class OneToManyRelationshipChangeRequest : public OneToManyRelationshipChangeRequestBase
{
public:
    // Finds the member relationship_id, which must be a one-to-many relationship.
    void applyToObject(ClientOrServer& context, core::ModelObject* object) override;
    virtual void applyToMember(ClientOrServer& context, core::Member& member);
};

} // namespace olvest::protocol
