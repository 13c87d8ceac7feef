/*
 * Answers lock requests by lookup alone: a found lock gains one hold per call, and a miss reaches
 * the caller as null.
 */
#include "olvest/client/ClientUser.h"

#include "olvest/core/managers/Lock.h"

namespace olvest::client {

ClientUser::ClientUser(const base::core::String& name, std::int32_t id, Client* client)
    : User(name, id), client_(client)
{
}

core::Lock* ClientUser::acquireLock(core::ModelObject* object)
{
    core::Lock* lock = findLock(object);
    if (lock)
        lock->addHold();
    return lock;
}

} // namespace olvest::client
