#pragma once

#include "olvest_protocol/ReleaseItemForMoveChangeRequestBase.h"

namespace olvest::protocol {

// Lets the target of a movable one-to-one relationship go without deleting it, so that a later
// request can attach it elsewhere by its id.
class ReleaseItemForMoveChangeRequest : public ReleaseItemForMoveChangeRequestBase
{
public:
    void applyToMember(ClientOrServer& context, core::Member& member) override;
};

} // namespace olvest::protocol
