#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>

namespace engine {
struct BlockContext;
}

namespace kvl::core {

// The monitoring router: once per slice the document root has it gather what is monitored into
// its stereo buffer, which is what an engine without an audio device writes. It keeps the router's
// two switches as the router posts them. What it gathers comes with the routing's own work; until
// then the buffer is the constant zero. Audio thread, apart from construction.
class MonitoringRouterNode : public EngineObjectNode
{
public:
    MonitoringRouterNode(EngineObject* object, std::int32_t frames, bool monoPreview = false,
                         bool soloAsCue = false);

    engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    // Mono preview and solo as cue, each one bool; a message of another shape changes nothing.
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    virtual void processBlock(const engine::BlockContext&) {}
    engine::AudioBuffer* outputBuffer() const noexcept { return output_.buffer(); }
    bool monoPreview() const noexcept { return monoPreview_; }
    bool soloAsCue() const noexcept { return soloAsCue_; }

private:
    engine::AudioOutport output_;
    bool monoPreview_;
    bool soloAsCue_;
};

} // namespace kvl::core
