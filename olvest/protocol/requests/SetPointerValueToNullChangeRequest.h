/*
 * Declares the request that empties a one-to-one relationship by answering null when the shared
 * applyToMember asks for the new target.
 */
#pragma once

#include "olvest_protocol/SetPointerValueToNullChangeRequestBase.h"

namespace olvest::protocol {

// Clears a one-to-one relationship.
class SetPointerValueToNullChangeRequest : public SetPointerValueToNullChangeRequestBase
{
public:
    // The two ids name the owning object and its relationship.
    static base::core::SmartPtr<SetPointerValueToNullChangeRequest> create(std::int32_t objectId,
                                                                           std::int32_t propertyId);
    // Null: the relationship is cleared.
    base::core::SmartPtr<core::ModelObject>
    resolveTarget(ClientOrServer& context, const core::ClassDefinition& expectedClass) override;
};

} // namespace olvest::protocol
