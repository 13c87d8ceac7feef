#pragma once

#include "olvest_protocol/DeleteItemChangeRequestBase.h"

namespace olvest::protocol {

// Removes the item at index_to_remove and deletes it with its descendants.
class DeleteItemChangeRequest : public DeleteItemChangeRequestBase
{
public:
    bool deletesItem() const override { return true; }
};

} // namespace olvest::protocol
