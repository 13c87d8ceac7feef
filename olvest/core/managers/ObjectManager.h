#pragma once

#include "olvest/core/managers/ObjectIdMap.h"
#include "olvest/core/objects/TreeManager.h"

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace olvest::core {

class ModelElement;
class ModelObject;
class ObjectManagerAction;
class ObjectManagerListener;
class ObjectManagerModelChangeListener;
class Relationship;
class RelationshipDefinition;
class Runnable;
class User;

// Owns one tree of model objects (a root and everything its strong relationships reach) and is
// the only place where that tree changes. It indexes the objects by id, keeps the users of the
// tree, tells its listeners when change transactions begin and end, and runs the work that other
// threads hand it as one change transaction each on its thread.
//
// Threads: the tree, the id map, the users, the listeners, the object sets, the change depth and
// the deferred callbacks belong to the manager's thread and are not locked. Any thread may call
// queueAction, execAndWait, shutdown, stop and waitUntilStopped.
class ObjectManager : public base::core::Object, public ObjectIdMap, public TreeManager
{
public:
    ObjectManager();
    // Removes the root's listener and the root's entry in the process-wide root map.
    ~ObjectManager() override;

    ModelObject* findObjectById(std::int32_t id) const override;
    // Stores the root, enters it in the process-wide root map, registers the root and all its
    // descendants by id and listens to the root's changes.
    virtual void setRoot(ModelObject* root);
    // A new user named name, or name followed by 2, 3, ... when the name is taken, with the next
    // user id; added to the manager.
    virtual User* createUser(const base::core::String& name);
    virtual void addUser(User* user);
    virtual void removeUser(User* user);
    // Hands action to the manager's thread.
    virtual void queueAction(std::unique_ptr<ObjectManagerAction> action) = 0;
    // Runs runnable (an ObjectManagerAction runs as a nested transaction) on the manager's thread
    // and blocks until it has run, or has thrown; the enclosing transaction may still be ending
    // when the caller wakes. The caller keeps the runnable. Never on the manager's thread, nor when
    // the thread no longer runs actions: the wait has no time-out.
    virtual void execAndWait(Runnable* runnable);
    // One change transaction: begin, deferred callbacks, the action's body, deferred callbacks,
    // end. The transaction ends also when something in it throws; the exception then goes on.
    virtual void runAction(ObjectManagerAction* action);
    bool isOnManagerThread() const override = 0;
    virtual void enableThreadCheck() {}
    // changesBegun to every listener, then one more open transaction.
    virtual void beginChanges();
    // One open transaction less, the weak references into the objects deleted during the
    // transaction dropped (dropReferencesIntoDeleted), changesEnded to every listener, then the
    // deleted objects are let go.
    virtual void endChanges();
    // Runs what is queued for the manager now, on the calling thread.
    virtual void processPendingActions() = 0;
    // Once: marks shutdown requested and queues the action that stops the manager.
    virtual void shutdown();
    // Blocks until the manager has stopped.
    virtual void waitUntilStopped();
    // On the manager's thread: stops at once. Elsewhere: shutdown, then waitUntilStopped.
    virtual void stop();
    // managerStopped to the listeners, then the stopped flag.
    virtual void markStopped();
    virtual void addListener(ObjectManagerListener* listener);
    virtual void removeListener(ObjectManagerListener* listener);

    // Ownership tracking, fed by the root's change listener. Only strong relationships matter: an
    // object that leaves one is either deleted (its ids go at once, the object itself lives to the
    // end of the transaction) or only taken out (its ids stay, and changes inside it still reach
    // the manager until it is attached again).
    virtual void oneToOneChanged(Relationship* relationship, ModelObject* newTarget, bool deleteOld);
    virtual void itemInserted(Relationship* relationship, ModelObject* item, std::int32_t index);
    virtual void itemRemoved(Relationship* relationship, ModelObject* item, std::int32_t index,
                             bool deleteItem);
    virtual void allItemsRemoved(Relationship* relationship);

    // Checks every invariant of the tree when shouldCheckInvariants and the interval has passed
    // since the last check. InvariantFailedException goes to the caller.
    virtual void tick();
    virtual bool shouldCheckInvariants() const { return true; }
    // Milliseconds between two checks of tick.
    virtual std::int64_t getInvariantCheckInterval() const { return 200; }
    // Validates every object reachable from the root through any relationship, children first.
    virtual void checkAllInvariants();
    virtual void fireManagerStopped();
    virtual void fireLockAcquired(User* user, ModelObject* object);
    virtual void fireLockReleased(User* user, ModelObject* object);

    // The manager of the tree that element lies in (a member handle: its owner's), or null.
    static ObjectManager* forObject(const ModelElement* element);

    // Runs callback at the next transaction boundary of this manager. Discarded (never run) once
    // shutdown was requested.
    void deferCallback(std::unique_ptr<Runnable> callback);
    // Runs the deferred callbacks, those added meanwhile included, then drops them. Callbacks left
    // unrun because one threw stay for the next boundary.
    void runDeferredCallbacks();
    // The first user holding a lock on object, or null.
    User* findUser(ModelObject* object) const;
    // The first user of that name, or null.
    User* findUserByName(const base::core::String& name) const;

    ModelObject* getRoot() const noexcept { return root_.get(); }
    // The objects taken out of the tree and kept (with their ids) until they are put back.
    const std::map<ModelObject*, base::core::SmartPtr<ModelObject>>& getDetachedObjects() const noexcept
    {
        return detachedObjects_;
    }
    const std::vector<base::core::SmartPtr<User>>& getUsers() const noexcept { return users_; }
    std::int32_t getChangeDepth() const noexcept { return changeDepth_; }
    bool isShutdownRequested() const;
    bool isStopped() const;

protected:
    // Whether the calling thread really is the one that runs the manager's actions, whatever
    // isOnManagerThread answers while its check is off. stop decides by it.
    virtual bool runsOnManagerThread() const { return isOnManagerThread(); }
    // The deleting or taking-out of an object and its subtree, and its return.
    void detach(ModelObject* object, bool deleted);
    void attach(ModelObject* object);
    // The object and its descendants, each under its own id.
    // A reference never outlives its target's place in the document: before the objects deleted
    // during a transaction are let go, every weak or shared reference that an object still in the
    // document (the tree, the objects its shared references hold, the objects taken out and kept)
    // holds to one of them or into their trees is dropped: a list item through the owner's
    // remove, a nullable member through the owner's setter (so that the owner's engine hooks tell
    // its node in the same transaction; the application is told of the null through the change
    // recorder), a required member emptied in place (its readers take null as "none"). A shared reference
    // would otherwise keep a part of a deleted tree alive with its owner gone (a chain's playback_devices
    // naming a device of a deleted chain). The application clears its references before a deletion; this
    // catches those it did not.
    void dropReferencesIntoDeleted();
    static void dropReference(ModelObject* holder, RelationshipDefinition* relationship, ModelObject* target,
                              std::int32_t index);
    // The trees of `roots` are let go: every shared one-to-one reference that an object in them
    // holds to an object in them is emptied in place (no setter, no hook), so that no ring of
    // shared references keeps them alive (a send in a track's own mixer naming that track, two
    // tracks sending to each other). Their nodes are on their way out already; nothing reads them.
    static void releaseSharedReferencesWithin(const std::vector<ModelObject*>& roots);
    void registerSubtree(ModelObject* object);
    void unregisterSubtree(ModelObject* object);
    // Wakes waitUntilStopped when the manager has stopped; called after every transaction.
    void wakeIfStopped();
    // Marks shutdown requested; true when this call did it.
    bool requestShutdown();

private:
    // 64-bit FNV-1a over the id's four bytes, lowest byte first.
    struct IdHash
    {
        std::size_t operator()(std::int32_t id) const noexcept;
    };
    class ChangeTransaction;

    std::vector<base::core::SmartPtr<ObjectManagerListener>> listenersCopy() const;

    base::core::SmartPtr<ModelObject> root_;
    std::unordered_map<std::int32_t, ModelObject*, IdHash> idMap_;
    std::vector<base::core::SmartPtr<ObjectManagerListener>> listeners_;
    std::vector<base::core::SmartPtr<User>> users_;
    base::core::SmartPtr<ObjectManagerModelChangeListener> modelChangeListener_;
    std::int32_t nextUserId_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stoppedCondition_;
    bool shutdownRequested_ = false;
    bool stopped_ = false;
    std::int32_t changeDepth_ = 0;
    std::map<ModelObject*, base::core::SmartPtr<ModelObject>> detachedObjects_;
    std::map<ModelObject*, base::core::SmartPtr<ModelObject>> deletedObjects_;
    std::int64_t lastInvariantCheck_ = 0;
    std::vector<std::unique_ptr<Runnable>> deferredCallbacks_;
};

} // namespace olvest::core
