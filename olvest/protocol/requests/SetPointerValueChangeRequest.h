#pragma once

#include "olvest_protocol/SetPointerValueChangeRequestBase.h"

namespace olvest::protocol {

// Sets a one-to-one relationship of the target object through the owner's setter (nothing
// recorded). The member must be a one-to-one relationship and the new target an instance of its
// target class.
class SetPointerValueChangeRequest : public SetPointerValueChangeRequestBase
{
public:
    void applyToMember(ClientOrServer& context, core::Member& member) override;
    // The object the relationship is to hold, or null; expectedClass is the relationship's target
    // class.
    virtual base::core::SmartPtr<core::ModelObject> resolveTarget(ClientOrServer& context,
                                                                  const core::ClassDefinition& expectedClass);
};

} // namespace olvest::protocol
