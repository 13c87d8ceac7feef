#pragma once

#include "olvest/core/managers/User.h"

namespace olvest::client {

class Client;

// A user of a mirrored tree. Locks are the application's to give: a client user only adds holds
// to a lock that it already has, and never creates one. Manager thread only.
class ClientUser : public core::User
{
public:
    ClientUser(const base::core::String& name, std::int32_t id, Client* client);

    // One more hold on the lock this user has on object; null when it has none.
    core::Lock* acquireLock(core::ModelObject* object) override;

    Client* getClient() const noexcept { return client_; }

private:
    Client* client_;
};

} // namespace olvest::client
