#pragma once
// Stand-ins for what plug-in device contents reach beyond their document: an object manager whose
// queued actions run when the test says, and an engine that queues the host deaths it is told of.

#include "engine/mirror/plugins/PluginManager.h"
#include "engine/mirror/testsupport/QueuingPluginEnvironment.h"
#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace model::test {

// The model thread in small: actions queued from any thread wait until processPendingActions runs
// them, each as one change transaction, on the calling thread.
class QueuedActionsManager final : public olvest::core::ObjectManager
{
public:
    void queueAction(std::unique_ptr<olvest::core::ObjectManagerAction> action) override
    {
        std::lock_guard lock(mutex_);
        action->setManager(this);
        queued_.push_back(std::move(action));
    }
    bool isOnManagerThread() const override { return true; }
    void processPendingActions() override
    {
        {
            std::lock_guard lock(mutex_);
            running_.swap(queued_);
        }
        for (auto& action : running_)
            action->run();
        running_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<olvest::core::ObjectManagerAction>> queued_;
    std::vector<std::unique_ptr<olvest::core::ObjectManagerAction>> running_;
};

using kvl::mirror::test::QueuingPluginEnvironment;

} // namespace model::test
