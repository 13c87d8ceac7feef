#pragma once

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror {

class MetronomeProcessor;
class SelectableAudioSourceNode;

// The metronome's state as the model holds it when the node is built.
struct MetronomeSettings
{
    bool enabled = false;
    double level = -12.0; // dB
    bool playTicks = false;
    std::int32_t timeAlignmentDelay = 0; // frames
    // The node of the metronome's output source bus (owned by the metronome's node from then on,
    // forwarding to the clicks); null without one.
    SelectableAudioSourceNode* output = nullptr;
};

// The node of the document's metronome: it holds the processor that renders the clicks (its
// outport 0 is the metronome's two-channel signal, which the metronome's output source bus
// forwards) and hands messages 0 to 3 to it unchanged. The document root calls its process
// function once per slice, after the transport. Built on the model thread; the rest on the audio
// thread.
class MetronomeNode : public ComponentNode
{
public:
    explicit MetronomeNode(core::EngineObject* object, const MetronomeSettings& settings = {},
                           const engine::ProcessingFormat& format = {});
    ~MetronomeNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    const engine::Outport* getOutport(std::int32_t port) override;
    std::int32_t outportCount() override { return 1; }
    engine::PortKind outportKind(std::int32_t port) override
    {
        return port == 0 ? engine::PortKind::audioStereo : engine::PortKind::none;
    }
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&MetronomeNode::processBlock>(this);
    }
    virtual void processBlock(const engine::BlockContext& context);

    MetronomeProcessor& processor() const noexcept { return *processor_; }
    SelectableAudioSourceNode* output() const noexcept { return output_.get(); }

private:
    engine::ProcessorCreationRecord record_;
    std::unique_ptr<MetronomeProcessor> processor_;
    std::unique_ptr<SelectableAudioSourceNode> output_;
};

} // namespace kvl::mirror
