#pragma once

#include "olvest_protocol/ObjectChangeRequestBase.h"

namespace olvest::protocol {

// A request addressed to one object of the endpoint's tree by its id.
class ObjectChangeRequest : public ObjectChangeRequestBase
{
public:
    // Finds the object; an unknown id is reported (the request is dropped when the report returns).
    void apply(ClientOrServer& context) override;
    virtual void applyToObject(ClientOrServer& context, core::ModelObject* object);
};

} // namespace olvest::protocol
