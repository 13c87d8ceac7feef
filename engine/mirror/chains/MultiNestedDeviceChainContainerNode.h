#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/ChildList.h"
#include "engine/mirror/chains/NestedDeviceChainContainerNode.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror {

class NestedDeviceChainNode;

// A container of several nested chains (child relation 0, in the model's order): every chain gets
// the container's inputs (chainAudioInput, chainNoteInput), and the container's output is its own
// stereo mix outport, sized to the device block size when the node is made. The concrete
// containers (the parallel layers, the drum pads) supply the routine.
//
// Bad child commands from the model (another relation, a node that is no nested chain, a remove of
// a chain that is not listed) are reported or ignored; nothing ends the process.
//
// Built on the model thread while unreachable; the rest on the audio thread.
class MultiNestedDeviceChainContainerNode : public NestedDeviceChainContainerNode
{
public:
    MultiNestedDeviceChainContainerNode(core::EngineObject* object, engine::ProcessingFormat format);
    ~MultiNestedDeviceChainContainerNode() override;

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &mix_ : nullptr; }
    std::int32_t outportCount() override { return 1; }
    engine::PortKind outportKind(std::int32_t port) override;
    // Port 0 the audio input, 1 the note input; every chain gets the same on the same port.
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void prepare() override;
    // Every chain's.
    void resetState() override;
    ChildList* childList(std::int32_t i) override { return i == 0 ? &chains_ : nullptr; }
    bool acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void clearChildren(std::int32_t relation) override;

    // Sends the wake-up request to the enclosing generic module, when there is one.
    void wakeEnclosingModule();

    std::size_t chainCount() const noexcept { return chains_.size(); }
    NestedDeviceChainNode* chainAt(std::size_t i) const noexcept;
    engine::AudioBuffer& mix() noexcept { return *mix_.buffer(); }

protected:
    // What the chains read at their inport 0 and 1.
    virtual const engine::Outport* chainAudioInput() { return audioInput_; }
    virtual const engine::Outport* chainNoteInput() { return noteInput_; }
    // Adds a chain's audio output into the mix for the slice's frames.
    void addToMix(NestedDeviceChainNode& chain, std::int32_t frames) noexcept;
    void clearMix() noexcept;

    engine::ProcessingFormat format_;
    ChildList chains_;
    engine::AudioOutport mix_;
};

// Layers that play in parallel: every layer with work runs on the same inputs and the mix is the
// sum of those that ran. A layer is told once per slice whether the inputs carry anything, so idle
// layers fall asleep and cost nothing.
class ParallelNestedDeviceChainContainerNode final : public MultiNestedDeviceChainContainerNode
{
public:
    using MultiNestedDeviceChainContainerNode::MultiNestedDeviceChainContainerNode;

    // The parallel routine while the list is not empty; none (and not busy) otherwise.
    engine::ProcessFunction getProcessFunction() override;
    void refreshProcessFunction(engine::Processable* child) override;

    void process(const engine::BlockContext& context);
};

} // namespace kvl::mirror
