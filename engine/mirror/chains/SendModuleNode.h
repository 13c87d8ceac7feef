#pragma once

#include "engine/core/processors/arithmetic/MultiplicationProcessor21.h"
#include "engine/core/processors/delay/FixedDelayProcessor.h"
#include "engine/core/processors/routing/MuteProcessor.h"
#include "engine/mirror/ModuleNode.h"
#include "engine/mirror/messages/kavel_core/SendModuleLine.h"

#include <cstdint>

namespace kvl::mirror {

class SendAudioSourceNode;

// What a send node is built from (model thread): the node of its amount atom (linear gain, mono
// audio outport 0) and of its send output source (each stays its model object's node; either may
// be null), and its settings.
struct SendSetup
{
    engine::ProcessingFormat format;
    ComponentNode* amount = nullptr;
    SendAudioSourceNode* output = nullptr;
    bool preFader = false;
    std::int32_t outputAlignmentDelay = 0; // frames
    bool ownsParts = false; // the node deletes the two nodes above with itself (the model's send)
};

// The node of a send: it taps its mixer channel before the fader (the mixer's input) or after it
// (after gain and pan, before the channel's mute), delays the tap for output alignment, scales it
// by the send amount and mutes it with the channel. The result is the send output source's audio.
//
// Inports (connected by the mixer node): 0 the pre-fader signal, 1 the post-fader signal, 2 the
// channel's mute. Outport 0 the result. Messages (line::send_module): the pre-fader switch and the
// output alignment delay with the delay line built for it; others are ignored.
//
// Built on the model thread while unreachable; the rest on the audio thread.
class SendModuleNode : public ModuleNode, private core::line::send_module::Messages
{
public:
    SendModuleNode(core::EngineObject* object, const SendSetup& setup);
    ~SendModuleNode() override;

    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? mute_.getOutport(0) : nullptr;
    }
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;
    void prepare() override;
    void insertChild(std::int32_t, EngineObjectNode*, std::int64_t) override {}
    void removeChild(std::int32_t, EngineObjectNode*, std::int64_t) override {}
    void clearChildren(std::int32_t) override {}
    bool acceptsChild(std::int32_t, EngineObjectNode*, std::int64_t) override { return false; }

    // The mixer's switch. While off, the send runs on only until its delay has flushed.
    void setActive(bool active);
    bool active() const noexcept { return active_; }
    bool preFader() const noexcept { return preFader_; }

    void process(const engine::BlockContext& context);
    void resetState() override;

    engine::FixedDelayProcessor& outputDelay() noexcept { return delay_; }

private:
    void onPreFaderResult(bool value) override;
    void onOutputAlignmentDelay(std::int32_t frames, engine::OwnedObject* line) override;
    void chooseInput();

    ComponentNode* amount_;
    SendAudioSourceNode* output_;
    engine::MuteProcessor mute_;
    engine::MultiplicationProcessor21 multiply_;
    engine::FixedDelayProcessor delay_;
    const engine::Outport* preFaderInput_ = nullptr;
    const engine::Outport* postFaderInput_ = nullptr;
    bool preFader_;
    bool ownsParts_;
    bool active_ = false;
};

} // namespace kvl::mirror
