/*
 * Forwards the manager's begin, end and stop notifications straight to the client, ignoring the
 * manager argument and counting nothing itself.
 */
#include "olvest/client/ClientObjectManagerListener.h"

#include "olvest/client/Client.h"

namespace olvest::client {

void ClientObjectManagerListener::changesBegun(core::ObjectManager*)
{
    client_->transactionBegun();
}

void ClientObjectManagerListener::changesEnded(core::ObjectManager*)
{
    client_->transactionEnded();
}

void ClientObjectManagerListener::managerStopped(core::ObjectManager*)
{
    client_->stop();
}

} // namespace olvest::client
