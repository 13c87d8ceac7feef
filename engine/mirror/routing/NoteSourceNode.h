#pragma once

#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/EventOutport.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>
#include <span>

namespace engine {
struct BlockContext;
}

namespace kvl::core {

// A note source of the document (computer keyboard, on-screen keyboard, control script): an event
// outport of note events that its slice step fills. The document root runs the step and then
// merges the buffers into the omni source. What fills the buffer (the keyboard and script rings)
// comes with the note inputs' own work; until then the step leaves the buffer as it is. Audio
// thread, apart from construction.
class NoteSourceNode : public ComponentNode
{
public:
    // Events one slice holds; more are dropped and counted by the buffer.
    static constexpr std::int32_t eventCapacity = 512;

    explicit NoteSourceNode(EngineObject* object);

    engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    std::int32_t outportCount() override { return 1; }
    engine::PortKind outportKind(std::int32_t port) override
    {
        return port == 0 ? engine::PortKind::note : engine::PortKind::none;
    }

    virtual void processBlock(const engine::BlockContext&) {}

    engine::EventBuffer<engine::NoteEvent>& notes() { return output_.writable<engine::NoteEvent>(); }
    const engine::EventBufferBase* noteBuffer() const noexcept { return output_.buffer(); }

private:
    engine::EventOutport output_;
};

class ComputerKeyboardSourceNode : public NoteSourceNode
{
public:
    using NoteSourceNode::NoteSourceNode;
};

class OnscreenKeyboardSourceNode : public NoteSourceNode
{
public:
    using NoteSourceNode::NoteSourceNode;
};

class ControlScriptNoteSourceNode : public NoteSourceNode
{
public:
    using NoteSourceNode::NoteSourceNode;
};

// The omni source: every other note source's events of the slice in one buffer, in time order
// (events of equal time keep the order of their buffers).
class OmniNoteSourceNode final : public NoteSourceNode
{
public:
    using NoteSourceNode::NoteSourceNode;

    // Replaces the buffer's events with those of `buffers` (null entries skipped); events past the
    // capacity are dropped and counted by the buffer.
    void merge(std::span<const engine::EventBufferBase* const> buffers) noexcept;
};

} // namespace kvl::core
