/*
 * Declares the request that clears a relationship as a whole, with no index to check.
 */
#pragma once

#include "olvest_protocol/RemoveAllItemsChangeRequestBase.h"

namespace olvest::protocol {

// Empties a one-to-many relationship.
class RemoveAllItemsChangeRequest : public RemoveAllItemsChangeRequestBase
{
public:
    // A member of another kind is left unchanged.
    void applyToMember(ClientOrServer& context, core::Member& member) override;
};

} // namespace olvest::protocol
