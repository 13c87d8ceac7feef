#pragma once

#include "olvest_protocol/RemoveItemChangeRequestBase.h"

namespace olvest::protocol {

// Takes the item at index_to_remove out of the relationship. The endpoint keeps it by its id, so that a
// following InsertItemWithIdChangeRequest can insert it elsewhere.
class RemoveItemChangeRequest : public RemoveItemChangeRequestBase
{
public:
    void applyToMember(ClientOrServer& context, core::Member& member) override;
    virtual bool deletesItem() const { return false; }
};

} // namespace olvest::protocol
