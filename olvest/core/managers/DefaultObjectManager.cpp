#include "olvest/core/managers/DefaultObjectManager.h"

#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/managers/EventDrivenThread.h"
#include "olvest/core/managers/ObjectManagerAction.h"

#include "base/core/Thread.h"

namespace olvest::core {

DefaultObjectManager::DefaultObjectManager() = default;

DefaultObjectManager::~DefaultObjectManager()
{
    leaveUpdateCycle();
    if (ownThread_ && ownThread_->isLoopThread()) {
        // The last reference went inside one of the thread's own runnables: the thread cannot
        // wait for itself, and freeing it would pull the loop from under its feet. It ends after
        // this step and is left to the process. Stopping the manager from another thread before
        // dropping it avoids this.
        ownThread_->quit();
        (void)ownThread_.release();
    }
    // An own thread still running is quit and joined here.
}

void DefaultObjectManager::leaveUpdateCycle()
{
    if (thread_)
        thread_->removeManager(this);
}

base::core::SmartPtr<DefaultObjectManager> DefaultObjectManager::create(ModelObject* root)
{
    base::core::SmartPtr<DefaultObjectManager> manager(new DefaultObjectManager());
    manager->setRoot(root);
    return manager;
}

void DefaultObjectManager::setRoot(ModelObject* root)
{
    ownThread_ =
        std::make_unique<EventDrivenThread>("DefaultObjectManager", base::core::Thread::normalPriorityLevel);
    thread_ = ownThread_.get();
    ObjectManager::setRoot(root);
    thread_->addManager(this);
    thread_->start();
}

void DefaultObjectManager::setRootOnThread(ModelObject* root, EventDrivenThread* thread)
{
    thread_ = thread;
    ObjectManager::setRoot(root);
    thread_->addManager(this);
}

void DefaultObjectManager::queueAction(std::unique_ptr<ObjectManagerAction> action)
{
    if (!thread_) {
        static ReportSite site{"DefaultObjectManager", __LINE__};
        reportIllegalState("An action was queued before the manager has a thread", site);
        return;
    }
    action->setManager(this);
    thread_->post(std::move(action));
}

bool DefaultObjectManager::isOnManagerThread() const
{
    return threadCheckDisabled_.load(std::memory_order_acquire) || runsOnManagerThread();
}

bool DefaultObjectManager::runsOnManagerThread() const
{
    return thread_ && thread_->isLoopThread();
}

void DefaultObjectManager::enableThreadCheck()
{
    threadCheckDisabled_.store(false, std::memory_order_release);
}

void DefaultObjectManager::processPendingActions()
{
    if (thread_)
        thread_->runOnce();
}

void DefaultObjectManager::waitUntilStopped()
{
    ObjectManager::waitUntilStopped();
    // The action that stopped the manager still holds it until the loop has deleted the action;
    // once the loop has ended, the caller may safely drop the manager.
    if (ownThread_ && !ownThread_->isLoopThread())
        ownThread_->quit();
}

void DefaultObjectManager::markStopped()
{
    ObjectManager::markStopped();
    if (ownThread_)
        ownThread_->quit();
}

} // namespace olvest::core
