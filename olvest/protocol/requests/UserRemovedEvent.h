#pragma once

#include "olvest_protocol/UserRemovedEventBase.h"

namespace olvest::protocol {

// A user left the document.
class UserRemovedEvent : public UserRemovedEventBase
{
public:
    // Hands the event to the endpoint's removeUser.
    void apply(ClientOrServer& context) override;
};

} // namespace olvest::protocol
