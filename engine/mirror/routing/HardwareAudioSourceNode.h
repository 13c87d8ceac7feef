#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/ComponentNode.h"

#include <array>
#include <cstdint>

namespace engine {
struct BlockContext;
class IoDevice;
} // namespace engine

namespace kvl::core {

// An input of the audio device as the document sees it: once per slice (not while rendering
// offline) the document root has it read its device channels into its buffer. Audio thread, apart
// from construction.
class HardwareAudioSourceNode : public ComponentNode
{
public:
    HardwareAudioSourceNode(EngineObject* object, std::int32_t frames, std::int32_t channels);

    engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    std::int32_t outportCount() override { return 1; }

    // Device input channel i into buffer channel i, for the slice's frames at its offset.
    virtual void readInput(engine::IoDevice& device, const engine::BlockContext& context);

private:
    engine::AudioOutport output_;
    std::array<std::int32_t, 4> routing_{0, 1, 2, 3};
};

// The note output to a hardware MIDI port: the document root has it send its slice's events once
// per slice. Sending comes with the MIDI service's work; until then the step sends nothing.
class HardwareNoteDestinationNode : public ComponentNode
{
public:
    using ComponentNode::ComponentNode;

    virtual void sendEvents(const engine::BlockContext&) {}
};

// A provider of recorded files' names, kept in the document root's list for the recorders; it
// takes no part in processing.
class RecordedFileNameProviderNode final : public ComponentNode
{
public:
    using ComponentNode::ComponentNode;
};

} // namespace kvl::core
