#pragma once

#include "olvest_protocol/SetPointerValueFromDataChangeRequestBase.h"

namespace olvest::protocol {

// Sets a one-to-one relationship to a new object sent in the compact binary encoding.
class SetPointerValueFromDataChangeRequest : public SetPointerValueFromDataChangeRequestBase
{
public:
    // The object read from object_data; unreadable data is reported.
    base::core::SmartPtr<core::ModelObject>
    resolveTarget(ClientOrServer& context, const core::ClassDefinition& expectedClass) override;
};

} // namespace olvest::protocol
