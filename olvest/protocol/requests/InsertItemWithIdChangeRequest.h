#pragma once

#include "olvest_protocol/InsertItemWithIdChangeRequestBase.h"

namespace olvest::protocol {

// Inserts an object that the endpoint knows by its id and that no relationship holds (one taken out
// by a remove or a release for a move): the two together move an object.
class InsertItemWithIdChangeRequest : public InsertItemWithIdChangeRequestBase
{
public:
    base::core::SmartPtr<core::ModelObject> itemToInsert(ClientOrServer& context,
                                                         const core::ClassDefinition& expectedClass) override;
};

} // namespace olvest::protocol
