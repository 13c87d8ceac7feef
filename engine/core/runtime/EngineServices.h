#pragma once

#include "engine/core/memory/EngineBlockPool.h"
#include "engine/core/runtime/MeterMemory.h"
#include "engine/core/runtime/ProcessSettings.h"
#include "engine/core/runtime/WorkerPool.h"

#include <atomic>
#include <cstdint>

namespace engine {

// What one engine uses beyond its graph and device: the meter memory it writes to, the settings the
// application's configuration gives it, the worker pool its slices run on, the block pools of the
// records its threads hand to each other and the counter of its recorders' audio file ids. The
// program (or a test) makes one per engine and hands it to the engine and to the document the
// engine runs; nodes and processors reach it through their context, never through anything
// process-wide, so that two engines in one process neither see each other's meters nor share
// settings or blocks.
//
// Threads: the meter memory is opened on the main thread before other threads use it; the settings
// are written on the model thread and read anywhere (each is one atomic word); the worker pool
// keeps its own rules (WorkerPool); the block pools serve any thread: the engine binds them on the
// threads that run its slices, its command queue takes its batches from them, and the program
// binds them on its model thread; file ids are taken on the audio thread. It must outlive the
// engine, the document's nodes and their processors.
class EngineServices
{
public:
    EngineServices() = default;
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;

    MeterMemory& meterMemory() noexcept { return meterMemory_; }
    const MeterMemory& meterMemory() const noexcept { return meterMemory_; }
    ProcessSettings& settings() noexcept { return settings_; }
    const ProcessSettings& settings() const noexcept { return settings_; }

    WorkerPool& workerPool() noexcept { return workerPool_; }
    const WorkerPool& workerPool() const noexcept { return workerPool_; }

    BlockPools& blockPools() noexcept { return blockPools_; }

    // The next audio file id of this engine's recorders: 1, 2, 3 ... Any thread.
    std::int32_t takeAudioFileId() noexcept
    {
        return audioFileIds_.fetch_add(1, std::memory_order_relaxed) + 1;
    }

private:
    // First, so that it is destroyed last: the other services may still give blocks back.
    BlockPools blockPools_;
    MeterMemory meterMemory_;
    ProcessSettings settings_;
    WorkerPool workerPool_;
    std::atomic<std::int32_t> audioFileIds_{0};
};

// The settings a processor built without services (a test, a stand-alone graph) runs with: the
// defaults, never written.
inline const ProcessSettings& settingsOf(const EngineServices* services) noexcept
{
    static const ProcessSettings defaults;
    return services ? services->settings() : defaults;
}

// The meter memory a processor writes to: the services' own, else a closed one (writes fail and
// nothing is written).
inline const MeterMemory& meterMemoryOf(const EngineServices* services) noexcept
{
    static const MeterMemory closed;
    return services ? services->meterMemory() : closed;
}

} // namespace engine
