#pragma once
// An engine for the plug-in manager's tests: 48 kHz without workers; the deaths it is handed, from
// any thread, wait until the test takes them.

#include "engine/mirror/plugins/PluginManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kvl::mirror::test {

class QueuingPluginEnvironment final : public PluginHostEnvironment
{
public:
    double sampleRate() const override { return 48000; }
    std::int32_t mostWorkerThreads() const override { return 0; }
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
    std::size_t deathCount()
    {
        std::lock_guard lock(mutex);
        return deaths.size();
    }
    // Waits until `count` deaths are queued; generous, since a host process on a loaded machine
    // takes its time. False past the limit.
    bool waitForDeaths(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (deathCount() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<olvest::core::ObjectManagerAction>> deaths;
};

} // namespace kvl::mirror::test
