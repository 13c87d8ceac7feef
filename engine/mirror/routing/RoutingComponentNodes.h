#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/mirror/ComponentNode.h"

#include <bitset>
#include <cstdint>

namespace engine {
struct BlockContext;
}

namespace kvl::mirror {

class SelectableAudioSourceNode;
class SelectableNoteSourceNode;
class SourceSelectorNode;

// The modules through which a device's signal graph reaches the document's routing. A source
// component offers what its source selector picks (delayed by the selector's compensation delay);
// a destination component feeds its inports into the source bus it owns, which the chosen
// destination lists among its sources. Each owns the node of its selector or source. Constructed
// on the model thread; everything else on the audio thread.
class SourceRoutingComponentNode : public ComponentNode
{
public:
    SourceRoutingComponentNode(core::EngineObject* object, SourceSelectorNode* selector) noexcept;
    ~SourceRoutingComponentNode() override;

    SourceSelectorNode* selector() const noexcept { return selector_; }

protected:
    SourceSelectorNode* selector_;
};

// An audio source component: its outport forwards, slice by slice, to the selected (and delayed)
// audio source, else to the fallback signal, else to silence.
class AudioSourceRoutingComponentNode : public SourceRoutingComponentNode
{
public:
    using SourceRoutingComponentNode::SourceRoutingComponentNode;

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    std::int32_t outportCount() override { return 1; }
    engine::PortKind outportKind(std::int32_t port) override
    {
        return port == 0 ? engine::PortKind::audioStereo : engine::PortKind::none;
    }
    std::int32_t inportCount() override { return 1; }
    engine::ProcessFunction getProcessFunction() override;
    void processBlock(const engine::BlockContext& context) noexcept;

protected:
    engine::VirtualAudioOutport output_;
    const engine::Outport* fallback_ = nullptr;
};

// A chain's audio input: the selected source alone (its inport is connected to nothing).
class AudioInputSourceRoutingComponentNode final : public AudioSourceRoutingComponentNode
{
public:
    using AudioSourceRoutingComponentNode::AudioSourceRoutingComponentNode;

    engine::PortKind inportKind(std::int32_t port) override
    {
        return port == 0 ? engine::PortKind::noteTrigger : engine::PortKind::none;
    }
    void connectInport(std::int32_t, const engine::Outport*) override {}
};

// An audio sidechain: the selected source, or the signal connected to its inport when the
// selector has no audio source.
class SidechainAudioSourceRoutingComponentNode final : public AudioSourceRoutingComponentNode
{
public:
    using AudioSourceRoutingComponentNode::AudioSourceRoutingComponentNode;

    engine::PortKind inportKind(std::int32_t port) override
    {
        return port == 0 ? engine::PortKind::audioStereo : engine::PortKind::none;
    }
    void connectInport(std::int32_t port, const engine::Outport* outport) override
    {
        if (port == 0)
            fallback_ = outport;
    }
};

// A note sidechain: the selected note source's events, or those of its inport when the selector
// has none. When its input goes away it ends the keys it held (note-off, time 0, velocity 0.5).
class NoteSourceRoutingComponentNode final : public SourceRoutingComponentNode
{
public:
    static constexpr std::int32_t eventCapacity = 256;

    NoteSourceRoutingComponentNode(core::EngineObject* object, SourceSelectorNode* selector);

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    std::int32_t outportCount() override { return 1; }
    std::int32_t inportCount() override { return 1; }
    engine::PortKind outportKind(std::int32_t port) override
    {
        return port == 0 ? engine::PortKind::note : engine::PortKind::none;
    }
    engine::PortKind inportKind(std::int32_t port) override { return outportKind(port); }
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    engine::ProcessFunction getProcessFunction() override;
    void processBlock(const engine::BlockContext& context) noexcept;

    const engine::EventBuffer<engine::NoteEvent>& notes() { return output_.writable<engine::NoteEvent>(); }

private:
    engine::EventOutport output_;
    const engine::Outport* inport_ = nullptr;
    std::bitset<128> held_;
    bool releaseRequested_ = false;
};

// A destination component: it owns its source bus's node. Its outport 0 is the engine's empty
// event outport, so that the graph can link to it like any other component.
class DestinationRoutingComponentNode : public ComponentNode
{
public:
    DestinationRoutingComponentNode(core::EngineObject* object, EngineObjectNode* source) noexcept;
    ~DestinationRoutingComponentNode() override;

    const engine::Outport* getOutport(std::int32_t port) override;

protected:
    EngineObjectNode* source_;
};

// A chain's audio output: what is connected to its inport is what its source offers.
class AudioOutDestinationRoutingComponentNode final : public DestinationRoutingComponentNode
{
public:
    AudioOutDestinationRoutingComponentNode(core::EngineObject* object,
                                            SelectableAudioSourceNode* source) noexcept;

    std::int32_t inportCount() override { return 1; }
    engine::PortKind inportKind(std::int32_t port) override
    {
        return port == 0 ? engine::PortKind::audioStereo : engine::PortKind::none;
    }
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
};

// A chain's MIDI output: its note inport is what its source offers, on the channel that its
// channel inport (an integer parameter) carries in each slice.
class NoteOutDestinationRoutingComponentNode final : public DestinationRoutingComponentNode
{
public:
    NoteOutDestinationRoutingComponentNode(core::EngineObject* object,
                                           SelectableNoteSourceNode* source) noexcept;

    std::int32_t inportCount() override { return 2; }
    engine::PortKind inportKind(std::int32_t port) override;
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    engine::ProcessFunction getProcessFunction() override;
    void processBlock(const engine::BlockContext& context) noexcept;

private:
    SelectableNoteSourceNode* notes_;
    const engine::Outport* channel_ = nullptr;
};

} // namespace kvl::mirror
