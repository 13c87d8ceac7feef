/*
 * Keeps one user's locks in a set that holds a reference to each, and tells the manager when one
 * comes or goes. acquireLock first looks for a lock the user already has, then asks the manager
 * about other users, and only then calls createLock. Without a manager the set still works, but
 * nothing is announced.
 */
#include "olvest/core/managers/User.h"

#include "olvest/core/managers/Lock.h"
#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/objects/ModelObject.h"

namespace olvest::core {

User::User(const base::core::String& name, std::int32_t id) : name_(name), id_(id) {}

User::~User() = default;

ModelObject* User::getRoot() const
{
    return manager_ ? manager_->getRoot() : nullptr;
}

Lock* User::createLock(ModelObject* object)
{
    base::core::SmartPtr<Lock> lock(new Lock(this, object));
    // Inserted before the announcement, so listeners already find the lock; the set's reference
    // keeps the returned pointer valid.
    locks_.insert(lock);
    if (manager_)
        manager_->fireLockAcquired(this, object);
    return lock.get();
}

void User::releaseLock(Lock* lock)
{
    // Keeps the lock (and through it this user) alive until the listeners have been told.
    base::core::SmartPtr<Lock> held(lock);
    if (locks_.erase(held) == 0)
        return; // not one of ours: nothing to release
    if (manager_)
        manager_->fireLockReleased(this, lock->getObject());
}

Lock* User::findLock(ModelObject* object) const
{
    for (const auto& lock : locks_) {
        if (lock->getObject() == object)
            return lock.get();
    }
    return nullptr;
}

Lock* User::acquireLock(ModelObject* object)
{
    if (Lock* lock = findLock(object)) {
        lock->addHold();
        return lock;
    }
    // This user's own lock was ruled out above, so a user found here is another one.
    if (manager_ && manager_->findUser(object))
        return nullptr;
    return createLock(object);
}

} // namespace olvest::core
