#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/kavel_core/MonitoringRouterLine.h"

#include <cstdint>

namespace engine {
struct BlockContext;
}

namespace kvl::mirror {

class AudioDestinationNode;
class SendAudioSourceNode;

// The monitoring router: once per slice the document root has it mix what is routed to monitoring
// (its destination) into its own stereo buffer, which its source offers to other destinations.
// With mono preview on, both channels carry the mean of left and right. It keeps the router's two
// switches as the router posts them. It owns the nodes of its destination and its source. Audio
// thread, apart from construction.
class MonitoringRouterNode : public EngineObjectNode, private core::line::monitoring_router::Messages
{
public:
    MonitoringRouterNode(core::EngineObject* object, std::int32_t frames, bool monoPreview = false,
                         bool soloAsCue = false);
    ~MonitoringRouterNode() override;

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    virtual void processBlock(const engine::BlockContext& context);
    const engine::AudioBuffer* outputBuffer() const noexcept { return output_.buffer(); }
    bool monoPreview() const noexcept { return monoPreview_; }
    bool soloAsCue() const noexcept { return soloAsCue_; }

    // Takes the nodes of the router's destination and source (either may be null); the source is
    // forwarded to the router's buffer. Model thread, before the node is reachable.
    void adopt(AudioDestinationNode* destination, SendAudioSourceNode* source);
    AudioDestinationNode* destination() const noexcept { return destination_; }

private:
    void onMonoPreview(bool on) override { monoPreview_ = on; }
    void onSoloAsCue(bool on) override { soloAsCue_ = on; }

    engine::AudioOutport output_;
    AudioDestinationNode* destination_ = nullptr;
    SendAudioSourceNode* source_ = nullptr;
    bool monoPreview_;
    bool soloAsCue_;
};

} // namespace kvl::mirror
