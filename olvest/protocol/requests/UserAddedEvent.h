#pragma once

#include "olvest_protocol/UserAddedEventBase.h"

namespace olvest::protocol {

// Another user joined the document.
class UserAddedEvent : public UserAddedEventBase
{
public:
    // Hands the event to the endpoint's addUser.
    void apply(ClientOrServer& context) override;
};

} // namespace olvest::protocol
