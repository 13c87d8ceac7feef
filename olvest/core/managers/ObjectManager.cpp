/*
 * Keeps one model tree with its id map, users and listeners, and runs actions on it as change
 * transactions. runAction brackets an action with beginChanges and endChanges and runs deferred
 * callbacks on both sides of it. While the action edits the tree, the relationship callbacks end
 * in attach and detach, which keep idMap_ current and sort removed objects into detachedObjects_
 * (kept) or deletedObjects_ (to go). endChanges clears references to the deleted objects, tells
 * the listeners, and only then frees them. The shutdown flags are guarded by mutex_; the tree and
 * the object maps are used without a lock.
 */
#include "olvest/core/managers/ObjectManager.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/managers/Lock.h"
#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/managers/ObjectManagerListener.h"
#include "olvest/core/managers/ObjectManagerModelChangeListener.h"
#include "olvest/core/managers/User.h"
#include "olvest/core/objects/ChangeRecorder.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/objects/RequiredTargetObserver.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/relationships/Relationship.h"

#include "base/core/Clock.h"
#include "base/core/Exception.h"
#include "base/core/Semaphore.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

namespace olvest::core {

namespace {

// A fixed set of objects, looked up often: open addressing over a power-of-two table, no node
// per entry. The walk after a deletion asks it for every reference in the document.
class ObjectSet
{
public:
    // The table never grows, so expected must cover every insert. The size is a power of two of at
    // least twice that: 8 objects get 16 slots, 9 get 32. At least half the slots therefore stay
    // empty, which is what ends the probing loops.
    explicit ObjectSet(std::size_t expected)
    {
        std::size_t size = 16;
        while (size < expected * 2)
            size *= 2;
        slots_.assign(size, nullptr);
        mask_ = size - 1;
    }
    // Whether object was added; null is never in the set.
    bool insert(const ModelObject* object)
    {
        // Probes slot by slot, wrapping at the end through the mask. A null object matches the
        // first empty slot in the comparison below and so returns false without being stored.
        for (std::size_t at = slotOf(object);; at = (at + 1) & mask_) {
            if (slots_[at] == object)
                return false;
            if (!slots_[at]) {
                slots_[at] = object;
                return true;
            }
        }
    }
    bool contains(const ModelObject* object) const
    {
        for (std::size_t at = slotOf(object);; at = (at + 1) & mask_) {
            if (slots_[at] == object)
                return object != nullptr;
            if (!slots_[at])
                return false;
        }
    }

private:
    std::size_t slotOf(const ModelObject* object) const
    {
        // Drops the four lowest address bits, which differ little between heap objects, and takes
        // the slot from the upper half of the product, where the multiplication has mixed the
        // address best.
        return static_cast<std::size_t>(
                   (reinterpret_cast<std::uintptr_t>(object) >> 4) * 0x9E3779B97F4A7C15ull >> 32) &
               mask_;
    }
    std::vector<const ModelObject*> slots_;
    std::size_t mask_ = 0;
};

// Runs the wrapped runnable on the manager's thread for execAndWait, then wakes the caller, also
// when the runnable throws.
class ExecAndNotifyAction : public ObjectManagerAction
{
public:
    // Owns neither pointer: both belong to the thread blocked in execAndWait and stay valid until
    // done is released.
    ExecAndNotifyAction(Runnable* runnable, base::core::Semaphore* done) : runnable_(runnable), done_(done) {}

    void run(ObjectManager* manager) override
    {
        // Released from a destructor, so that a throwing runnable cannot leave the caller of
        // execAndWait blocked for good. The exception itself travels on to the transaction and
        // does not reach that caller.
        struct Notify
        {
            base::core::Semaphore* done;
            ~Notify() { done->release(1); }
        } notify{done_};
        if (auto* action = dynamic_cast<ObjectManagerAction*>(runnable_)) {
            action->setManager(manager);
            action->run(); // a nested transaction
        } else {
            runnable_->run();
        }
    }

private:
    Runnable* runnable_;
    base::core::Semaphore* done_;
};

// Stops its manager on the manager's thread, behind everything queued before it.
class ShutdownAction : public ObjectManagerAction
{
public:
    explicit ShutdownAction(ObjectManager* manager) : manager_(manager) {}
    void run(ObjectManager* manager) override { manager->markStopped(); }

private:
    // A counted reference, so the manager cannot go away while its shutdown is still queued.
    base::core::SmartPtr<ObjectManager> manager_;
};

} // namespace

// One change transaction: begins on construction; end() closes it normally. When an exception
// leaves the transaction first, the destructor closes it, so the change depth never leaks.
class ObjectManager::ChangeTransaction
{
public:
    explicit ChangeTransaction(ObjectManager& manager) : manager_(manager) { manager_.beginChanges(); }
    ChangeTransaction(const ChangeTransaction&) = delete;
    ChangeTransaction& operator=(const ChangeTransaction&) = delete;
    ~ChangeTransaction()
    {
        if (ended_)
            return;
        // The destructor may run while an exception unwinds the stack; a second one escaping from
        // here would terminate the process.
        try {
            manager_.endChanges();
        } catch (...) {
            // The exception already on its way is the one the caller hears about.
        }
        manager_.wakeIfStopped();
    }

    void end()
    {
        // Set before endChanges, so that when it throws the destructor does not close the
        // transaction again and lower the depth twice.
        ended_ = true;
        try {
            manager_.endChanges();
        } catch (...) {
            manager_.wakeIfStopped();
            throw;
        }
        manager_.wakeIfStopped();
    }

private:
    ObjectManager& manager_;
    bool ended_ = false;
};

std::size_t ObjectManager::IdHash::operator()(std::int32_t id) const noexcept
{
    // Mixes in the four bytes of the id, lowest first: id 258 (0x102) feeds 2, 1, 0, 0. The
    // unsigned copy makes the shifts well defined for negative ids too.
    std::uint64_t hash = 14695981039346656037ull;
    auto bits = static_cast<std::uint32_t>(id);
    for (int byte = 0; byte < 4; ++byte) {
        hash ^= (bits >> (8 * byte)) & 0xFF;
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

ObjectManager::ObjectManager() = default;

ObjectManager::~ObjectManager()
{
    // Collects the tops of everything still held here: the kept objects and the root. The listener
    // was created with a pointer to this manager, so it has to come off each of them before the
    // manager is gone.
    std::vector<ModelObject*> leaving;
    for (auto& [object, held] : detachedObjects_) {
        object->removeModelChangeListener(modelChangeListener_.get());
        leaving.push_back(object);
    }
    if (root_)
        leaving.push_back(root_.get());
    // Shared references between the leaving trees are emptied while all of them are still held;
    // two objects sharing each other would otherwise keep one another alive.
    releaseSharedReferencesWithin(leaving);
    if (root_) {
        if (modelChangeListener_)
            root_->removeModelChangeListener(modelChangeListener_.get());
        release(root_.get());
    }
}

ModelObject* ObjectManager::findObjectById(std::int32_t id) const
{
    auto entry = idMap_.find(id);
    return entry == idMap_.end() ? nullptr : entry->second;
}

// The root must not be null. Its ids are registered before the listener is attached; from then on
// idMap_ is kept up to date by attach and detach.
void ObjectManager::setRoot(ModelObject* root)
{
    root_.assign(root);
    manage(root);
    registerSubtree(root);
    modelChangeListener_ = base::core::makeCounted<ObjectManagerModelChangeListener>(this);
    root->addModelChangeListener(modelChangeListener_.get());
}

User* ObjectManager::createUser(const base::core::String& name)
{
    base::core::String candidate = name;
    // The number is appended to the requested name, not to the last candidate: with "ann" and
    // "ann2" taken, the result is "ann3". users_ keeps the new user alive, so returning the plain
    // pointer is enough.
    for (std::int32_t counter = 2; findUserByName(candidate); ++counter) {
        base::core::StringBuilder text;
        text.appendString(name);
        text.appendInt(counter);
        candidate = text.toString();
    }
    base::core::SmartPtr<User> user(new User(candidate, nextUserId_++));
    addUser(user.get());
    return user.get();
}

void ObjectManager::addUser(User* user)
{
    users_.emplace_back(user);
    // The user is in the list and knows its manager before a listener hears of it, so listeners
    // can look it up by name.
    user->setObjectManager(this);
    for (const auto& listener : listenersCopy())
        listener->userAdded(this, user);
}

void ObjectManager::removeUser(User* user)
{
    // Keeps the user alive through the listener calls and the erase, which may drop the last other
    // reference. Listeners are told while the user is still in the list.
    base::core::SmartPtr<User> held(user);
    for (const auto& listener : listenersCopy())
        listener->userRemoved(this, user);
    auto position = std::find(users_.begin(), users_.end(), user);
    if (position != users_.end())
        users_.erase(position);
}

void ObjectManager::execAndWait(Runnable* runnable)
{
    // The semaphore lives on this stack frame and the runnable stays with the caller; blocking
    // here keeps both in place while the action uses them.
    base::core::Semaphore done;
    queueAction(std::make_unique<ExecAndNotifyAction>(runnable, &done));
    done.acquire();
}

void ObjectManager::runAction(ObjectManagerAction* action)
{
    // Callbacks left from earlier run before the action, and those the action defers run after it,
    // all inside the same transaction. If any of these throws, the destructor of transaction still
    // closes it.
    ChangeTransaction transaction(*this);
    runDeferredCallbacks();
    action->run(this);
    runDeferredCallbacks();
    transaction.end();
}

void ObjectManager::beginChanges()
{
    // Listeners come before the increment: if one throws, ChangeTransaction is never constructed,
    // its destructor does not run, and the depth must still be unchanged.
    for (const auto& listener : listenersCopy())
        listener->changesBegun(this);
    ++changeDepth_;
}

void ObjectManager::dropReferencesIntoDeleted()
{
    if (deletedObjects_.empty() || !root_)
        return;
    std::vector<ModelObject*> deleted;
    for (const auto& entry : deletedObjects_) {
        deleted.push_back(entry.first);
        entry.first->getDescendants(deleted);
    }
    // Sized by the full list of deleted objects and their descendants, so the inserts below stay
    // within the expected count.
    ObjectSet gone(deleted.size());
    for (ModelObject* object : deleted)
        gone.insert(object);
    // Everything still in the document: the tree, the objects taken out and kept, and the trees
    // that shared references hold outside them. Weak targets are only compared, never followed;
    // shared ones lead to the tree they lie in unless it is one of those walked anyway, or it goes.
    // Strong members own their targets, so each tree is walked once, object by object, without a
    // record of what was seen; only the trees reached through shared references are recorded.
    std::vector<ModelObject*> pending{root_.get()};
    for (const auto& entry : detachedObjects_)
        pending.push_back(entry.first);
    std::unordered_set<ModelObject*> sharedTrees;
    // Queues the top of the tree that holds a shared target. The insert comes last in the
    // condition, so only trees that are neither walked from the start nor deleted are recorded,
    // and each of those is queued once.
    const auto reachedThroughShared = [&](ModelObject* target) {
        ModelObject* top = target->getRoot();
        if (top == root_.get() || detachedObjects_.count(top) || gone.contains(top) ||
            !sharedTrees.insert(top).second)
            return;
        pending.push_back(top);
    };
    std::vector<ModelObject*> targets;
    while (!pending.empty()) {
        ModelObject* object = pending.back();
        pending.pop_back();
        if (!object || gone.contains(object))
            continue;
        for (RelationshipDefinition* relationship : object->getDefinition()->getRelationships()) {
            targets.clear();
            relationship->collectTargets(object, targets, false);
            // Strong targets are walked rather than dropped; one that is deleted is skipped when
            // it is taken from pending.
            if (relationship->isStrong()) {
                pending.insert(pending.end(), targets.begin(), targets.end());
                continue;
            }
            // Backwards, because removing a list item shifts those behind it. With targets A, X, X
            // and X deleted, index 2 goes first and index 1 still names the other X.
            for (std::size_t i = targets.size(); i-- > 0;) {
                if (!targets[i])
                    continue;
                if (!gone.contains(targets[i])) {
                    if (relationship->isShared())
                        reachedThroughShared(targets[i]);
                    continue;
                }
                try {
                    dropReference(object, relationship, targets[i], static_cast<std::int32_t>(i));
                } catch (const base::core::Exception&) {
                    // A setter that refuses leaves the reference as it is.
                }
            }
        }
    }
}

void ObjectManager::releaseSharedReferencesWithin(const std::vector<ModelObject*>& roots)
{
    // Gathers the roots and everything below them; the insert result keeps an object reached twice
    // from being expanded twice. Callers still hold the roots in counted pointers while this runs.
    std::unordered_set<ModelObject*> within;
    std::vector<ModelObject*> pending(roots.begin(), roots.end());
    while (!pending.empty()) {
        ModelObject* object = pending.back();
        pending.pop_back();
        if (object && within.insert(object).second)
            object->getChildren(pending);
    }
    std::vector<ModelObject*> targets;
    for (ModelObject* object : within) {
        for (RelationshipDefinition* relationship : object->getDefinition()->getRelationships()) {
            auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(relationship);
            if (!one || !relationship->isShared())
                continue;
            // Only references that stay inside the set are emptied. If A and B both leave and A
            // shares B and C, A lets go of B here but keeps C, which lies outside.
            if (ModelObject* target = one->getTarget(object); target && within.count(target))
                one->setTargetRaw(object, nullptr);
        }
    }
}

void ObjectManager::dropReference(ModelObject* holder, RelationshipDefinition* relationship,
                                  ModelObject* target, std::int32_t index)
{
    // A list that does not allow removal keeps its reference.
    if (auto* many = dynamic_cast<OneToManyRelationshipDefinition*>(relationship)) {
        if (many->canRemoveItems())
            many->removeItem(holder, target, index, false);
    } else if (auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(relationship)) {
        // Through the owner's setter where the schema lets the member be null, so that what the
        // owner derives from it follows; a required one is emptied in place, and its owner told.
        if (one->isNullable() && one->isSettable()) {
            one->setTargetThroughObject(holder, nullptr);
            // The application hears of it as of any change the engine makes to a member it may
            // set: a null, which it may take as often as it comes.
            if (ChangeRecorder* recorder = ChangeRecorder::forObject(holder))
                recorder->recordPointerChange(holder, *one, nullptr);
        } else {
            one->setTargetRaw(holder, nullptr);
            if (auto* observer = dynamic_cast<RequiredTargetObserver*>(holder))
                observer->requiredTargetDropped(*one);
        }
    }
}

void ObjectManager::endChanges()
{
    // Lowered first, so the depth is right even if a later step throws. The order after that
    // matters: references from the remaining document are dropped, then shared ones among the
    // deleted objects, and both steps need those objects alive. Nested transactions go through the
    // same steps, since the depth is not consulted.
    --changeDepth_;
    dropReferencesIntoDeleted();
    if (!deletedObjects_.empty()) {
        std::vector<ModelObject*> deleted;
        for (const auto& entry : deletedObjects_)
            deleted.push_back(entry.first);
        releaseSharedReferencesWithin(deleted);
    }
    // The deleted objects go when the transaction is over, whatever a listener does.
    struct ReleaseDeleted
    {
        std::map<ModelObject*, base::core::SmartPtr<ModelObject>>& objects;
        ~ReleaseDeleted()
        {
            // Swapped into a local map first, so that a destructor reaching back into the manager
            // finds deletedObjects_ empty instead of a map in the middle of being cleared.
            std::map<ModelObject*, base::core::SmartPtr<ModelObject>> released;
            released.swap(objects);
        }
    } releaseDeleted{deletedObjects_};
    // The guard above fires only on leaving the function, so the deleted objects still exist while
    // listeners handle changesEnded.
    for (const auto& listener : listenersCopy())
        listener->changesEnded(this);
}

// Returns true to the first caller only, so that repeated calls of shutdown queue a single
// ShutdownAction.
bool ObjectManager::requestShutdown()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutdownRequested_)
        return false;
    shutdownRequested_ = true;
    return true;
}

void ObjectManager::shutdown()
{
    // Queued outside the lock: a full action ring makes queueAction wait for the manager's
    // thread, which takes the lock at the end of every transaction.
    if (requestShutdown())
        queueAction(std::make_unique<ShutdownAction>(this));
}

void ObjectManager::waitUntilStopped()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so a manager that has already stopped lets the
    // caller through without a notification.
    stoppedCondition_.wait(lock, [this] { return stopped_; });
}

void ObjectManager::stop()
{
    // The manager's own thread cannot wait for an action that only it would run, so it marks
    // itself stopped directly. Other threads queue the shutdown and wait.
    if (runsOnManagerThread()) {
        requestShutdown();
        markStopped();
    } else {
        shutdown();
        waitUntilStopped();
    }
}

void ObjectManager::markStopped()
{
    // Fired without the mutex, because a listener may call isStopped or isShutdownRequested, which
    // lock it again. Waiting threads are not notified here but by wakeIfStopped, once the
    // transaction has closed.
    fireManagerStopped();
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
}

void ObjectManager::wakeIfStopped()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_)
        stoppedCondition_.notify_all();
}

bool ObjectManager::isShutdownRequested() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shutdownRequested_;
}

bool ObjectManager::isStopped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

void ObjectManager::addListener(ObjectManagerListener* listener)
{
    listeners_.emplace_back(listener);
}

void ObjectManager::removeListener(ObjectManagerListener* listener)
{
    auto position = std::find(listeners_.begin(), listeners_.end(), listener);
    if (position != listeners_.end())
        listeners_.erase(position);
}

std::vector<base::core::SmartPtr<ObjectManagerListener>> ObjectManager::listenersCopy() const
{
    // Listeners are called from a copy, so one may add or remove listeners during a round. The
    // counted pointers keep a removed listener alive until the round is over, and it may still be
    // called in it.
    return listeners_;
}

void ObjectManager::oneToOneChanged(Relationship* relationship, ModelObject* newTarget, bool deleteOld)
{
    if (!relationship->getDefinition()->isStrong())
        return;
    // Must run before the new target is stored, since currentTargets has to yield the old one.
    // Detaching comes first: if the same object is set again without deleteOld, detach parks it
    // and attach takes it straight back. Weak relationships are ignored because they do not move
    // objects in or out of the tree.
    std::vector<ModelObject*> targets = relationship->currentTargets();
    if (!targets.empty() && targets.front())
        detach(targets.front(), deleteOld);
    if (newTarget)
        attach(newTarget);
}

void ObjectManager::itemInserted(Relationship* relationship, ModelObject* item, std::int32_t)
{
    if (relationship->getDefinition()->isStrong() && item)
        attach(item);
}

void ObjectManager::itemRemoved(Relationship* relationship, ModelObject* item, std::int32_t, bool deleteItem)
{
    if (relationship->getDefinition()->isStrong() && item)
        detach(item, deleteItem);
}

void ObjectManager::allItemsRemoved(Relationship* relationship)
{
    if (!relationship->getDefinition()->isStrong())
        return;
    // Needs the items still in the relationship. They are all treated as deleted; there is no
    // variant that keeps them.
    for (ModelObject* item : relationship->currentTargets()) {
        if (!item)
            continue;
        deletedObjects_.emplace(item, item);
        unregisterSubtree(item);
    }
}

void ObjectManager::detach(ModelObject* object, bool deleted)
{
    // A deleted object loses its ids at once but is held until endChanges. A kept one retains its
    // ids, so findObjectById still finds it, and gets the listener of its own because it no longer
    // hangs below the root. An object already parked is not given the listener twice.
    if (deleted) {
        deletedObjects_.emplace(object, object);
        unregisterSubtree(object);
    } else if (detachedObjects_.emplace(object, object).second) {
        object->addModelChangeListener(modelChangeListener_.get());
    }
}

void ObjectManager::attach(ModelObject* object)
{
    auto entry = detachedObjects_.find(object);
    // A parked object returns with its ids still registered, so only the parking is undone, the
    // listener first while the entry still holds the object. Anything else is registered with its
    // whole subtree.
    if (object->getObjectId() != 0 && entry != detachedObjects_.end()) {
        object->removeModelChangeListener(modelChangeListener_.get());
        detachedObjects_.erase(entry);
    } else {
        registerSubtree(object);
    }
}

void ObjectManager::registerSubtree(ModelObject* object)
{
    // An id already in the map is taken over by the newcomer, which is why unregisterSubtree
    // compares the object before erasing.
    idMap_[object->getObjectId()] = object;
    std::vector<ModelObject*> descendants;
    object->getDescendants(descendants);
    idMap_.reserve(idMap_.size() + descendants.size());
    for (ModelObject* descendant : descendants)
        idMap_[descendant->getObjectId()] = descendant;
}

void ObjectManager::unregisterSubtree(ModelObject* object)
{
    // An id leaves the map only with the object it names there.
    const auto unregister = [this](ModelObject* leaving) {
        // If B with id 7 was registered before A with id 7 leaves, the entry names B and must
        // survive the removal of A.
        if (const auto entry = idMap_.find(leaving->getObjectId());
            entry != idMap_.end() && entry->second == leaving)
            idMap_.erase(entry);
    };
    unregister(object);
    std::vector<ModelObject*> descendants;
    object->getDescendants(descendants);
    for (ModelObject* descendant : descendants)
        unregister(descendant);
}

void ObjectManager::tick()
{
    if (!shouldCheckInvariants())
        return;
    if (base::core::currentTimeMillis() >= lastInvariantCheck_ + getInvariantCheckInterval()) {
        checkAllInvariants();
        // The clock is read again after the check, so the interval counts from its end: with an
        // interval of 1000, a check from 5000 to 5300 is followed by the next at 6300 or later.
        // When validation throws, the time stays as it was and the next tick checks again.
        lastInvariantCheck_ = base::core::currentTimeMillis();
    }
}

void ObjectManager::checkAllInvariants()
{
    if (!root_)
        return;
    std::set<ModelObject*> visited;
    // Depth first, children validated before their parent.
    auto visit = [&visited](auto& self, ModelObject* object) -> void {
        // Marked before descending, because weak references are followed too and may lead back
        // here. The recursion gets as deep as the longest chain of references it follows.
        visited.insert(object);
        for (RelationshipDefinition* relationship : object->getDefinition()->getRelationships()) {
            std::vector<ModelObject*> targets;
            relationship->collectTargets(object, targets, false);
            for (ModelObject* target : targets) {
                if (target && !visited.count(target))
                    self(self, target);
            }
        }
        object->validate();
    };
    visit(visit, root_.get());
}

void ObjectManager::fireManagerStopped()
{
    for (const auto& listener : listenersCopy())
        listener->managerStopped(this);
}

void ObjectManager::fireLockAcquired(User* user, ModelObject* object)
{
    for (const auto& listener : listenersCopy())
        listener->lockAcquired(this, user, object);
}

void ObjectManager::fireLockReleased(User* user, ModelObject* object)
{
    for (const auto& listener : listenersCopy())
        listener->lockReleased(this, user, object);
}

ObjectManager* ObjectManager::forObject(const ModelElement* element)
{
    // Null when the element's tree is managed by something other than an ObjectManager.
    return dynamic_cast<ObjectManager*>(TreeManager::of(element));
}

void ObjectManager::deferCallback(std::unique_ptr<Runnable> callback)
{
    // Once shutdown is requested, a new callback is destroyed without being run; those already
    // queued still run at the next boundary.
    if (!isShutdownRequested())
        deferredCallbacks_.push_back(std::move(callback));
}

void ObjectManager::runDeferredCallbacks()
{
    // Kept outside the try block so the handler knows how far the pass got. If the second of three
    // callbacks throws, index is 1, the first two are erased and the third stays queued.
    std::size_t index = 0;
    try {
        // By index: callbacks deferred by a callback run in the same pass.
        for (; index < deferredCallbacks_.size(); ++index)
            deferredCallbacks_[index]->run();
    } catch (...) {
        // The callbacks that ran (the failing one included) are done; the others wait for the
        // next boundary.
        deferredCallbacks_.erase(deferredCallbacks_.begin(),
                                 deferredCallbacks_.begin() + static_cast<std::ptrdiff_t>(index + 1));
        throw;
    }
    deferredCallbacks_.clear();
}

User* ObjectManager::findUser(ModelObject* object) const
{
    // When several users hold a lock on the object, the one added first is returned; null means
    // nobody does.
    for (const auto& user : users_) {
        if (user->hasLock(object))
            return user.get();
    }
    return nullptr;
}

User* ObjectManager::findUserByName(const base::core::String& name) const
{
    for (const auto& user : users_) {
        if (user->getName().compareTo(name) == 0)
            return user.get();
    }
    return nullptr;
}

} // namespace olvest::core
