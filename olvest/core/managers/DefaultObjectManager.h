#pragma once

#include "olvest/core/managers/ObjectManager.h"

#include <atomic>
#include <memory>

namespace olvest::core {

class EventDrivenThread;

// The object manager that runs its actions, and every period its update cycle, on an
// EventDrivenThread: its own (setRoot) or one it shares with other managers (setRootOnThread).
// The thread check starts disabled so that the creating thread can set the tree up; the owner
// enables it once the manager runs.
class DefaultObjectManager : public ObjectManager
{
public:
    DefaultObjectManager();
    // Leaves the thread's update cycle; a thread of its own is quit and deleted.
    ~DefaultObjectManager() override;

    // A new manager of root on a thread of its own.
    static base::core::SmartPtr<DefaultObjectManager> create(ModelObject* root);

    // Creates and starts a thread of its own, "DefaultObjectManager" at the normal level, then
    // sets the root up and joins the thread's update cycle.
    void setRoot(ModelObject* root) override;
    // Posts action to the thread, which runs it as a transaction of this manager.
    void queueAction(std::unique_ptr<ObjectManagerAction> action) override;
    // True while the check is disabled; then true only on the thread's loop.
    bool isOnManagerThread() const override;
    void enableThreadCheck() override;
    // One step of the thread's loop on the calling thread.
    void processPendingActions() override;
    // The base's waiting; with a thread of its own, also until that thread has ended.
    void waitUntilStopped() override;
    // The base's stopping; a thread of its own is quit.
    void markStopped() override;

    // Sets root up on thread, which the manager does not own, and joins its update cycle.
    virtual void setRootOnThread(ModelObject* root, EventDrivenThread* thread);
    virtual EventDrivenThread* getThread() const { return thread_; }
    // Called by the thread once per tick period. Nothing here; managers with periodic work
    // override it, and leave the update cycle first thing in their destructor.
    virtual void onUpdateCycle() {}
    // Null; nothing sets it.
    virtual void* getOpaque() const { return opaque_; }

protected:
    // Takes the manager out of its thread's update cycle; once it returns, the thread calls
    // onUpdateCycle no more. A subclass that overrides onUpdateCycle calls it first in its
    // destructor: the thread runs on while the subclass's part of the object goes.
    void leaveUpdateCycle();
    bool runsOnManagerThread() const override;

private:
    // The thread the manager runs on: its own, or one it shares with other managers.
    EventDrivenThread* thread_ = nullptr;
    std::unique_ptr<EventDrivenThread> ownThread_;
    std::atomic<bool> threadCheckDisabled_{true};
    void* opaque_ = nullptr;
};

} // namespace olvest::core
