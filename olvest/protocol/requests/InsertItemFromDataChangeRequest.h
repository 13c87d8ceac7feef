#pragma once

#include "olvest_protocol/InsertItemFromDataChangeRequestBase.h"

namespace olvest::protocol {

// Inserts a new object sent in the compact binary encoding.
class InsertItemFromDataChangeRequest : public InsertItemFromDataChangeRequestBase
{
public:
    base::core::SmartPtr<core::ModelObject> itemToInsert(ClientOrServer& context,
                                                         const core::ClassDefinition& expectedClass) override;
};

} // namespace olvest::protocol
