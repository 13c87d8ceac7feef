#pragma once

#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/expression/MidiNoteState.h"
#include "engine/core/runtime/NoteInputRings.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>
#include <span>

namespace engine {
struct BlockContext;
}

namespace kvl::mirror {

// A source bus of note events: what note destinations merge and selectors pick. The document's
// own note sources (computer keyboard, on-screen keyboard, control scripts, omni) own a buffer of
// eventCapacity note events that their slice step fills from the MIDI service's rings; the
// document root runs the steps and then merges the buffers into the omni source. Every record
// drained lands on the first frame of the slice. Audio thread, apart from construction.
class NoteSourceNode : public ComponentNode
{
public:
    // Events one slice holds; more are dropped and counted by the buffer.
    static constexpr std::int32_t eventCapacity = 1024;

    explicit NoteSourceNode(core::EngineObject* object, std::int32_t capacity = eventCapacity);

    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? noteOutport() : nullptr;
    }
    std::int32_t outportCount() override { return 1; }
    engine::PortKind outportKind(std::int32_t port) override
    {
        return port == 0 ? engine::PortKind::note : engine::PortKind::none;
    }

    // Whether the notes come from outside the graph (keyboards, scripts), so that no track runs it.
    virtual bool isExternalInput() const noexcept { return true; }
    // Frames by which a recording of these notes is moved earlier: the recorder's own `frames`
    // for the notes from outside.
    virtual std::int32_t recordingCompensationDelay(std::int32_t frames) const noexcept { return frames; }
    // The outport that carries this source's notes; null while there is none.
    virtual const engine::Outport* noteOutport() noexcept { return &output_; }
    // The slice step (the document root's drain); the base leaves the buffer as it is.
    virtual void processBlock(const engine::BlockContext&) {}

    engine::EventBuffer<engine::NoteEvent>& notes() { return output_.writable<engine::NoteEvent>(); }
    // The buffer at the end of the note outport's chain; null without one.
    const engine::EventBufferBase* noteBuffer() noexcept
    {
        return static_cast<const engine::EventBufferBase*>(engine::Outport::resolvedBuffer(noteOutport()));
    }

private:
    engine::EventOutport output_;
};

// The computer keyboard: its ring's note events, appended unchanged.
class ComputerKeyboardSourceNode : public NoteSourceNode
{
public:
    ComputerKeyboardSourceNode(core::EngineObject* object, engine::KeyboardNoteRing* ring = nullptr) noexcept;

    void processBlock(const engine::BlockContext& context) override;

private:
    engine::KeyboardNoteRing* ring_;
};

// The on-screen keyboard: its ring's note-ons, note-offs and expressions (pitch, timbre, pressure)
// go through a held-note state, which writes the slice's note starts, ends and expression ramps.
class OnscreenKeyboardSourceNode : public NoteSourceNode
{
public:
    OnscreenKeyboardSourceNode(core::EngineObject* object, engine::KeyboardNoteRing* ring = nullptr) noexcept;

    void processBlock(const engine::BlockContext& context) override;

private:
    engine::KeyboardNoteRing* ring_;
    engine::MidiNoteState state_;
};

// The note input of a control-surface script: the MIDI messages of its note-input ring (at most
// maxMessages a slice, the rest wait) turned into note events; no ring (an id outside 0 to 127)
// leaves the buffer empty.
class ControlScriptNoteSourceNode : public NoteSourceNode
{
public:
    static constexpr std::int32_t maxMessages = 4096;

    ControlScriptNoteSourceNode(core::EngineObject* object, engine::NoteInputRing* ring = nullptr) noexcept;

    void processBlock(const engine::BlockContext& context) override;

private:
    engine::NoteInputRing* ring_;
    engine::MidiNoteState state_;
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

} // namespace kvl::mirror
