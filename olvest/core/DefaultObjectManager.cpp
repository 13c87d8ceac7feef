#include "olvest/core/DefaultObjectManager.h"

#include "olvest/core/EventDrivenThread.h"
#include "olvest/core/IllegalState.h"
#include "olvest/core/ObjectManagerAction.h"

#include "base/core/Thread.h"

namespace olvest::core {

DefaultObjectManager::DefaultObjectManager() = default;

DefaultObjectManager::~DefaultObjectManager()
{
    if (!thread_)
        return;
    thread_->removeManager(this);
    if (!ownsThread_)
        return;
    if (thread_->isLoopThread()) {
        // The last reference went inside one of the thread's own runnables: the thread cannot
        // wait for itself, and freeing it would pull the loop from under its feet. It ends after
        // this step and is left to the process.
        thread_->quit();
        return;
    }
    thread_->quit();
    delete thread_;
}

base::core::SmartPtr<DefaultObjectManager> DefaultObjectManager::create(ModelObject* root)
{
    base::core::SmartPtr<DefaultObjectManager> manager(new DefaultObjectManager());
    manager->setRoot(root);
    return manager;
}

void DefaultObjectManager::setRoot(ModelObject* root)
{
    thread_ = new EventDrivenThread("DefaultObjectManager", base::core::Thread::normalPriorityLevel);
    ownsThread_ = true;
    ObjectManager::setRoot(root);
    thread_->addManager(this);
    thread_->start();
}

void DefaultObjectManager::setRootOnThread(ModelObject* root, EventDrivenThread* thread)
{
    thread_ = thread;
    ownsThread_ = false;
    ObjectManager::setRoot(root);
    thread_->addManager(this);
}

void DefaultObjectManager::queueAction(ObjectManagerAction* action)
{
    if (!thread_) {
        delete action;
        static ReportSite site{"DefaultObjectManager", __LINE__};
        reportIllegalState("An action was queued before the manager has a thread", site);
        return;
    }
    action->setManager(this);
    thread_->post(action);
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
    if (ownsThread_ && !thread_->isLoopThread())
        thread_->quit();
}

void DefaultObjectManager::markStopped()
{
    ObjectManager::markStopped();
    if (ownsThread_)
        thread_->quit();
}

} // namespace olvest::core
