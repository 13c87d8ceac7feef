/*
 * Fills note buffers from the input rings, one slice at a time. The computer keyboard's events are
 * copied straight across, while the on-screen keyboard and the control scripts feed a held-note
 * state that renders the slice's events after the ring has been drained. The omni source reads no
 * ring: it is handed the other buffers and merges them.
 */
#include "engine/mirror/routing/NoteSourceNode.h"

#include "engine/core/processors/routing/NoteMerge.h"

#include <algorithm>
#include <cmath>

namespace kvl::mirror {

NoteSourceNode::NoteSourceNode(core::EngineObject* object, std::int32_t capacity)
    : ComponentNode(object), output_(engine::PortKind::note, capacity)
{
}

ComputerKeyboardSourceNode::ComputerKeyboardSourceNode(core::EngineObject* object,
                                                       engine::KeyboardNoteRing* ring) noexcept
    : NoteSourceNode(object), ring_(ring)
{
}

void ComputerKeyboardSourceNode::processBlock(const engine::BlockContext&)
{
    engine::EventBuffer<engine::NoteEvent>& out = notes();
    out.clear();
    if (!ring_)
        return;
    engine::NoteEvent event;
    // Room is checked before popping, because a popped event that doesn't fit would be lost. What
    // is left stays in the ring for a later slice.
    while (out.count() < out.capacity() && ring_->tryPop(event)) {
        event.time = 0;
        out.push(event);
    }
}

OnscreenKeyboardSourceNode::OnscreenKeyboardSourceNode(core::EngineObject* object,
                                                       engine::KeyboardNoteRing* ring) noexcept
    : NoteSourceNode(object), ring_(ring)
{
}

void OnscreenKeyboardSourceNode::processBlock(const engine::BlockContext& context)
{
    engine::EventBuffer<engine::NoteEvent>& out = notes();
    if (ring_) {
        engine::NoteEvent event;
        // Counts every popped event, even those skipped for their key, so that a busy ring can't
        // prolong the slice without limit.
        for (std::int32_t taken = 0; taken < eventCapacity && ring_->tryPop(event); ++taken) {
            if (event.key < 0 || event.key > 127)
                continue;
            const auto key = std::uint32_t(event.key);
            switch (event.kind) {
            // Packed as status, key and velocity from the low byte up: key 60 gives 0x013C90. The
            // velocity byte is 1 because MIDI reads a note-on with velocity 0 as a note-off.
            case 0:
                // The held state marks the key; the velocity is kept as it came, not in 7 bits.
                state_.addMidiMessage(out, 0, 0x90 | key << 8 | 1u << 16);
                state_.startNoteWithVelocity(event.key, event.value);
                break;
            case 1: {
                // Clamping lets NaN through, and rounding it to an integer has no defined result,
                // so non-finite values become 0. A release of 0.5 is sent as 64 (63.5 rounded).
                const float release = std::isfinite(event.value) ? std::clamp(event.value, 0.0f, 1.0f) : 0.0f;
                state_.addMidiMessage(out, 0,
                                      0x80 | key << 8 | std::uint32_t(std::lround(release * 127)) << 16);
                break;
            }
            case 2:
            case 5:
            case 6:
                state_.expression(event.key, event.kind).target = event.value;
                break;
            default:
                break;
            }
        }
    }
    // Runs even with no ring or no new events, so that the state is rendered in every slice.
    state_.render(out, context, true);
}

ControlScriptNoteSourceNode::ControlScriptNoteSourceNode(core::EngineObject* object,
                                                         engine::NoteInputRing* ring) noexcept
    : NoteSourceNode(object), ring_(ring)
{
}

void ControlScriptNoteSourceNode::processBlock(const engine::BlockContext& context)
{
    engine::EventBuffer<engine::NoteEvent>& out = notes();
    out.clear();
    if (!ring_)
        return;
    std::int32_t message = 0;
    // Messages beyond the limit wait in the ring for the next slice.
    for (std::int32_t taken = 0; taken < maxMessages && ring_->tryPop(message); ++taken)
        state_.addMidiMessage(out, 0, std::uint32_t(message));
    state_.render(out, context, false);
}

void OmniNoteSourceNode::merge(std::span<const engine::EventBufferBase* const> buffers) noexcept
{
    engine::EventBuffer<engine::NoteEvent>& merged = notes();
    // Cleared first, so that the merge replaces the last slice's events instead of adding to them.
    merged.clear();
    engine::mergeNoteBuffers(merged, buffers);
}

} // namespace kvl::mirror
