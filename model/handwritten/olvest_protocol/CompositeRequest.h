#pragma once

#include "olvest_protocol/CompositeRequestBase.h"

namespace olvest::protocol {

// An ordered batch of requests (and, in replies, protocol values), applied as one.
class CompositeRequest : public CompositeRequestBase
{
public:
    // A new, empty batch.
    static base::core::SmartPtr<CompositeRequest> create();

    // Appends element at the end.
    void append(core::ModelObject* element) { insertRequest(element, requestsCount()); }
};

} // namespace olvest::protocol
