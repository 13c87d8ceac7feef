#pragma once

#include "olvest_protocol/SetPointerValueFromJSONDataChangeRequestBase.h"

namespace olvest::protocol {

// Sets a one-to-one relationship to a new object sent as JSON-like text.
class SetPointerValueFromJSONDataChangeRequest : public SetPointerValueFromJSONDataChangeRequestBase
{
public:
    // The object read from object_data; unreadable text is reported.
    base::core::SmartPtr<core::ModelObject>
    resolveTarget(ClientOrServer& context, const core::ClassDefinition& expectedClass) override;
};

} // namespace olvest::protocol
