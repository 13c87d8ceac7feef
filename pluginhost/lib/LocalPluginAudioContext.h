#pragma once

#include "pluginhost/lib/PluginAudioContext.h"

#include "base/core/SmartPtr.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace pluginhost {

class PluginInstance;

// The buffer set of an instance that runs inside this process: a heap block (16-byte aligned, its
// size rounded up to a multiple of 32, zeroed, guards written) and direct calls into the instance
// on the calling audio thread, with no lock and no allocation.
//
// The context and its instance hold each other; the instance lets go of the context when it is
// destroyed (its destroy request releases the context), and the last holder of the context then
// frees both.
//
// The engine may go on calling a context whose instance is being destroyed (a reload hands the new
// instance over a few slices later). The host thread shuts the context before it closes the
// instance: from then on no call enters the plug-in (claimBlock and process answer hostLate, start
// and stop do nothing), and the destroy waits for a call still inside.
class LocalPluginAudioContext final : public PluginAudioContext
{
public:
    // Laid out for the host's block size and the instance's channel and parameter counts.
    explicit LocalPluginAudioContext(PluginInstance& instance);
    ~LocalPluginAudioContext() override;

    std::uint8_t* allocate(std::uint64_t size) override;
    std::int32_t claimBlock(bool realtime) override;
    void startProcessing() override;
    std::int32_t process(std::int32_t frameCount, bool inputActive, bool realtime) override;
    void stopProcessing() override;
    bool runsInThisProcess() const noexcept override { return true; }

    PluginInstance* instance() const noexcept { return instance_.get(); }

    // Host thread: no call enters the instance through this context any more; waits up to `limit`
    // for the calls inside to leave. True when none is inside.
    bool shut(std::chrono::milliseconds limit) noexcept;
    bool isShut() const noexcept { return shut_.load(std::memory_order_seq_cst); }
    // Calls of audio threads inside the instance now.
    std::int32_t callsInside() const noexcept { return inside_.load(std::memory_order_seq_cst); }

private:
    class Call;

    // An audio thread's way in and out; false (and nothing entered) once the context is shut.
    bool enter() noexcept;
    void leave() noexcept { inside_.fetch_sub(1, std::memory_order_seq_cst); }

    base::core::SmartPtr<PluginInstance> instance_;
    void* memory_ = nullptr;
    std::uint64_t memorySize_ = 0;
    std::atomic<std::int32_t> inside_{0};
    std::atomic<bool> shut_{false};
};

} // namespace pluginhost
