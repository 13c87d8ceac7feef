#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/mirror/chains/NestedDeviceChainContainerNode.h"
#include "engine/mirror/messages/kavel_core/NestedDeviceChainSlotLine.h"

#include <cstdint>

namespace kvl::mirror {

class NestedDeviceChainNode;

// The node of a slot that holds one nested chain (a device's effect chain after its output). The
// slot tells the chain once per slice whether its inputs carry anything and runs it; its outputs
// forward to the chain's. Without a chain the slot has no routine and passes its inputs through.
//
// The slot owns the node of the chain it holds (it goes with the slot's node). A chain replaced or
// cleared by the chain message is only let go here: its object was released by the model, and its
// node goes back to the model thread with that object and is freed there.
//
// Ports: inport 0 stereo audio, 1 notes; outport 0 audio, 1 notes. Message
// line::nested_device_chain_slot::message::chain: the new chain's node, or null.
//
// Built on the model thread while unreachable; the rest on the audio thread.
class NestedDeviceChainSlotNode final : public NestedDeviceChainContainerNode,
                                        private core::line::nested_device_chain_slot::Messages
{
public:
    explicit NestedDeviceChainSlotNode(core::EngineObject* object);
    ~NestedDeviceChainSlotNode() override;

    // Model thread, while unreachable: the chain's node (null: none); a different held one is deleted.
    void sync(NestedDeviceChainNode* chain);

    const engine::Outport* getOutport(std::int32_t port) override;
    std::int32_t outportCount() override { return 2; }
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;
    void refreshProcessFunction(engine::Processable* child) override;
    void prepare() override;
    void activate() override;
    void deactivate() override;
    void resetState() override;

    void process(const engine::BlockContext& context);

    NestedDeviceChainNode* chain() const noexcept { return chain_; }

private:
    void onChain(EngineObjectNode* node) override;
    void hold(NestedDeviceChainNode* chain);
    void forwardOutputs();

    NestedDeviceChainNode* chain_ = nullptr;
    engine::VirtualAudioOutport audioOutput_;
    engine::VirtualEventOutport noteOutput_;
};

} // namespace kvl::mirror
