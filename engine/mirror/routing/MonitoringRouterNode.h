#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>

namespace engine {
struct BlockContext;
}

namespace kvl::core {

// The monitoring router: once per slice the document root has it gather what is monitored into
// its stereo buffer, which is what an engine without an audio device writes. What it gathers comes
// with the routing's own work; until then the buffer is the constant zero. Audio thread, apart from
// construction.
class MonitoringRouterNode : public EngineObjectNode
{
public:
    MonitoringRouterNode(EngineObject* object, std::int32_t frames);

    engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }

    virtual void processBlock(const engine::BlockContext&) {}
    engine::AudioBuffer* outputBuffer() const noexcept { return output_.buffer(); }

private:
    engine::AudioOutport output_;
};

} // namespace kvl::core
