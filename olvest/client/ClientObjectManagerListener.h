#pragma once

#include "olvest/core/managers/ObjectManagerAdapter.h"

namespace olvest::client {

class Client;

// Connects a client to its object manager: counts the open change transactions, flushes the
// recorded changes at the end of each one while the writer is idle, and stops the client when the
// manager stops. Manager thread only.
class ClientObjectManagerListener : public core::ObjectManagerAdapter
{
public:
    explicit ClientObjectManagerListener(Client* client) noexcept : client_(client) {}

    void changesBegun(core::ObjectManager* manager) override;
    void changesEnded(core::ObjectManager* manager) override;
    void managerStopped(core::ObjectManager* manager) override;

private:
    Client* client_;
};

} // namespace olvest::client
