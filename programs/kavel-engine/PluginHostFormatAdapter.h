#pragma once

#include "engine/mirror/KavelEngine.h"

#include "pluginhost/lib/PluginHost.h"

namespace kvl::kavel_engine {

// Hands the engine's processing format to the program's plug-in host: instances opened from then
// on take it. Called by the engine on the thread that starts the device; the host keeps the two
// numbers as atomics, read on its own thread.
class PluginHostFormatAdapter final : public mirror::PluginHostFormat
{
public:
    explicit PluginHostFormatAdapter(pluginhost::PluginHost& host) noexcept : host_(host) {}

    void setProcessingFormat(std::int32_t sampleRate, std::int32_t blockSize) override
    {
        host_.setProcessingFormat(sampleRate, blockSize);
    }

private:
    pluginhost::PluginHost& host_;
};

} // namespace kvl::kavel_engine
