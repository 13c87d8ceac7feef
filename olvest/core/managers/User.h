#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>
#include <set>

namespace olvest::core {

class Lock;
class ModelObject;
class ObjectManager;

// One of the users who share a managed tree. A user holds counted locks on objects of the tree: a
// locked object cannot be claimed by another user, and every acquisition and release is announced
// to the manager's listeners. Manager thread only.
class User : public base::core::Object
{
public:
    // Locks in the order of their identity.
    struct LockOrder
    {
        bool operator()(const base::core::SmartPtr<Lock>& a,
                        const base::core::SmartPtr<Lock>& b) const noexcept
        {
            return a.get() < b.get();
        }
    };
    using LockSet = std::set<base::core::SmartPtr<Lock>, LockOrder>;

    User(const base::core::String& name, std::int32_t id);
    ~User() override;

    // The name.
    base::core::String toString() const override { return name_; }

    virtual base::core::String getName() const { return name_; }
    virtual std::int32_t getId() const { return id_; }
    virtual ObjectManager* getObjectManager() const { return manager_; }
    // The manager's root, or null before the user joins a manager.
    virtual ModelObject* getRoot() const;
    virtual const LockSet& getLocks() const { return locks_; }
    // A new lock on object with one hold, announced to the manager's listeners.
    virtual Lock* createLock(ModelObject* object);
    // Drops lock from this user's set and announces the release.
    virtual void releaseLock(Lock* lock);
    virtual Lock* findLock(ModelObject* object) const;
    virtual bool hasLock(ModelObject* object) const { return findLock(object) != nullptr; }
    // One more hold on this user's lock of object; else a new lock when no other user of the
    // manager holds one; else null.
    virtual Lock* acquireLock(ModelObject* object);
    // Called by a lock whose last hold was released.
    virtual void unlock(Lock* lock) { releaseLock(lock); }
    virtual base::core::String getUserName() const { return name_; }

    // Set by ObjectManager::addUser.
    void setObjectManager(ObjectManager* manager) noexcept { manager_ = manager; }

private:
    ObjectManager* manager_ = nullptr;
    base::core::String name_;
    std::int32_t id_;
    LockSet locks_;
};

} // namespace olvest::core
