#pragma once

#include "pluginhost/lib/PluginAudioContext.h"

#include "base/core/SmartPtr.h"

namespace pluginhost {

class PluginInstance;

// The buffer set of an instance that runs inside this process: a heap block (16-byte aligned, its
// size rounded up to a multiple of 32, zeroed, guards written) and direct calls into the instance
// on the calling audio thread, with no lock and no allocation.
//
// The context and its instance hold each other; the instance lets go of the context when it is
// destroyed (its destroy request releases the context), and the last holder of the context then
// frees both.
class LocalPluginAudioContext final : public PluginAudioContext
{
public:
    // Laid out for the host's block size and the instance's channel and parameter counts.
    explicit LocalPluginAudioContext(PluginInstance& instance);
    ~LocalPluginAudioContext() override;

    std::uint8_t* allocate(std::uint64_t size) override;
    void startProcessing() override;
    std::int32_t process(std::int32_t frameCount, bool inputActive, bool realtime) override;
    void stopProcessing() override;
    bool runsInThisProcess() const noexcept override { return true; }

    PluginInstance* instance() const noexcept { return instance_.get(); }

private:
    base::core::SmartPtr<PluginInstance> instance_;
    void* memory_ = nullptr;
    std::uint64_t memorySize_ = 0;
};

} // namespace pluginhost
