#pragma once

#include "olvest_protocol/ErrorValueBase.h"

namespace olvest::protocol {

// The answer to a synchronous call that failed on the other side.
class ErrorValue : public ErrorValueBase
{
public:
    static base::core::SmartPtr<ErrorValue> create();
    // Empties the endpoint's reply slot and marks the waiting call answered: it returns null.
    void apply(ClientOrServer& context) override;
};

} // namespace olvest::protocol
