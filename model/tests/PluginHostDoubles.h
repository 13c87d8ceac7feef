#pragma once
// Stand-ins for what plug-in device contents reach beyond their document: an object manager whose
// queued actions run when the test says, and an engine that queues the host deaths it is told of.

#include "engine/mirror/plugins/PluginManager.h"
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

// An engine at 48 kHz without workers; the deaths it is handed wait in `deaths`.
class QueuingPluginEnvironment final : public kvl::core::PluginHostEnvironment
{
public:
    double sampleRate() const override { return 48000; }
    bool multiCoreProcessing() const override { return false; }
    std::int32_t workerThreadCount() const override { return 1; }
    std::int32_t currentWorkerIndex() const override { return 0; }
    bool queueAction(std::unique_ptr<olvest::core::ObjectManagerAction> action) override
    {
        std::lock_guard lock(mutex);
        deaths.push_back(std::move(action));
        return true;
    }
    // The deaths queued so far, taken out.
    std::vector<std::unique_ptr<olvest::core::ObjectManagerAction>> takeDeaths()
    {
        std::lock_guard lock(mutex);
        return std::exchange(deaths, {});
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<olvest::core::ObjectManagerAction>> deaths;
};

} // namespace model::test
