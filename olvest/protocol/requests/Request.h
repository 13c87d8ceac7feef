#pragma once

#include "olvest_protocol/RequestBase.h"

#include "olvest/protocol/ClientOrServer.h"

namespace olvest::protocol {

// Everything an endpoint can be asked to apply. A request comes from the other process: applying it
// checks what it names before anything changes, and each fault is an assertion report that leaves
// Request::apply (base::core::AssertionFailedException in the engine's configuration).
class Request : public RequestBase
{
public:
    // True for the "sync_" variants, whose sender waits; they apply exactly like their base class.
    virtual bool isSync() const;
    // Applies the request on the endpoint's tree (or to the endpoint itself) without recording it
    // for the other side. Manager thread, inside a change transaction.
    virtual void apply(ClientOrServer& context);
};

} // namespace olvest::protocol
