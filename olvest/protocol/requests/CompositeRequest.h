#pragma once

#include "olvest_protocol/CompositeRequestBase.h"

namespace olvest::protocol {

// An ordered batch of requests (and, in replies, protocol values), applied as one.
class CompositeRequest : public CompositeRequestBase
{
public:
    // A new, empty batch.
    static base::core::SmartPtr<CompositeRequest> create();

    // Hands each element in order to the endpoint's processResponse, as if received alone: each
    // sees the changes of the ones before; a failing element ends the batch, the earlier ones stay.
    void apply(ClientOrServer& context) override;

    // Appends element at the end.
    void append(core::ModelObject* element) { insertRequest(element, requestsCount()); }
};

} // namespace olvest::protocol
