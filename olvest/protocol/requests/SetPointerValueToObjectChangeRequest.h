#pragma once

#include "olvest_protocol/SetPointerValueToObjectChangeRequestBase.h"

namespace olvest::protocol {

// Points a one-to-one relationship at an object that the receiver knows by its id.
class SetPointerValueToObjectChangeRequest : public SetPointerValueToObjectChangeRequestBase
{
public:
    static base::core::SmartPtr<SetPointerValueToObjectChangeRequest>
    create(std::int32_t objectId, std::int32_t propertyId, std::int32_t toObjectId);
    // The object to_object_id of the endpoint; an unknown id is reported.
    base::core::SmartPtr<core::ModelObject>
    resolveTarget(ClientOrServer& context, const core::ClassDefinition& expectedClass) override;
};

} // namespace olvest::protocol
