#pragma once

#include "olvest_protocol/PropertyValueChangeRequestBase.h"

#include "olvest/core/members/Member.h"

namespace olvest::protocol {

// A change of one property (attribute or one-to-one relationship) of the target object.
class PropertyValueChangeRequest : public PropertyValueChangeRequestBase
{
public:
    // Finds the member property_id; an unknown id is reported.
    void applyToObject(ClientOrServer& context, core::ModelObject* object) override;
    // Each concrete request checks that member is of the kind it changes, then changes it.
    virtual void applyToMember(ClientOrServer& context, core::Member& member);
};

} // namespace olvest::protocol
