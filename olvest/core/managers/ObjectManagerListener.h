#pragma once

#include "base/core/Object.h"

namespace olvest::core {

class ModelObject;
class ObjectManager;
class User;

// Told about the transactions, the users and the locks of one object manager, synchronously on the
// manager's thread. changesBegun comes before anything of a transaction happens, changesEnded after
// the deferred callbacks at its end ran; transactions nest.
class ObjectManagerListener : public base::core::Object
{
public:
    virtual void changesBegun(ObjectManager* manager) = 0;
    virtual void changesEnded(ObjectManager* manager) = 0;
    virtual void managerStopped(ObjectManager* manager) = 0;
    virtual void userAdded(ObjectManager* manager, User* user) = 0;
    virtual void userRemoved(ObjectManager* manager, User* user) = 0;
    virtual void lockAcquired(ObjectManager* manager, User* user, ModelObject* object) = 0;
    virtual void lockReleased(ObjectManager* manager, User* user, ModelObject* object) = 0;
};

} // namespace olvest::core
