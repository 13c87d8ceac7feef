#pragma once

#include "olvest_protocol/InsertItemFromJSONDataChangeRequestBase.h"

namespace olvest::protocol {

// Inserts a new object sent as JSON-like text.
class InsertItemFromJSONDataChangeRequest : public InsertItemFromJSONDataChangeRequestBase
{
public:
    base::core::SmartPtr<core::ModelObject> itemToInsert(ClientOrServer& context,
                                                         const core::ClassDefinition& expectedClass) override;
};

} // namespace olvest::protocol
