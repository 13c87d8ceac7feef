/*
 * Merges the note events of a list of sources into one buffer per slice and remembers which keys
 * each source holds. List changes arrive as messages; a source that leaves puts the keys nobody
 * else holds into a pending set, which the next slice turns into note-offs before it merges the
 * remaining inputs. The device variant uses the join and leave hooks to collect MIDI channels and
 * to tie selectable sources to itself.
 */
#include "engine/mirror/routing/NoteDestinationNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/routing/NoteMerge.h"
#include "engine/mirror/EventRoomSwap.h"
#include "engine/mirror/routing/SourceBusNodes.h"

#include <algorithm>

namespace kvl::mirror {

// With roomLater the output starts with room for one event and roomPrepared_ stays false, so that
// prepareOutputRoom still has a swap to hand out.
NoteDestinationNode::NoteDestinationNode(core::EngineObject* object, bool roomLater)
    : ComponentNode(object), output_(engine::PortKind::note, roomLater ? 1 : eventCapacity),
      roomPrepared_(!roomLater)
{
}

std::unique_ptr<PreparedSwap> NoteDestinationNode::prepareOutputRoom()
{
    return EventRoomSwap::once(roomPrepared_, output_, engine::PortKind::note, eventCapacity);
}

engine::ProcessFunction NoteDestinationNode::getProcessFunction()
{
    return engine::ProcessFunction::of<&NoteDestinationNode::processBlock>(this);
}

bool NoteDestinationNode::isHeld(std::int32_t key) const noexcept
{
    // Besides being meaningless as MIDI keys, values outside 0 to 127 would make the bitset's test
    // throw, which ends the program in a noexcept method.
    if (key < 0 || key > 127)
        return false;
    for (std::int32_t i = 0; i < sources_.size(); ++i) {
        if (sources_[i].held.test(std::size_t(key)))
            return true;
    }
    return false;
}

bool NoteDestinationNode::insertSource(std::int32_t index, EngineObjectNode* source) noexcept
{
    // Clamped here as well as in the list, because the hook below needs the index where the entry
    // really landed: index 9 in a list of 2 becomes 2.
    const std::int32_t at = std::clamp(index, 0, sources_.size());
    if (!sources_.insert(at, {source, dynamic_cast<NoteSourceNode*>(source), {}}))
        return false;
    connectSource(at);
    // An owner that stopped running while nothing came in runs again.
    if (engine::Processable* owner = parent())
        owner->refreshProcessFunction(this);
    return true;
}

void NoteDestinationNode::release(std::int32_t index) noexcept
{
    // The hook looks the source up by index, so it has to run while the entry is still in the
    // list.
    disconnectSource(index);
    // Keys held elsewhere are taken out: if this source holds 60 and 64 and another holds 64, only
    // 60 is released.
    std::bitset<128> onlyThere = sources_[index].held;
    for (std::int32_t i = 0; i < sources_.size(); ++i) {
        if (i != index)
            onlyThere &= ~sources_[i].held;
    }
    releasing_ |= onlyThere;
}

void NoteDestinationNode::removeSource(std::int32_t index, EngineObjectNode* source) noexcept
{
    const std::int32_t at = sources_.find(index, source);
    if (at < 0)
        return;
    release(at);
    sources_.eraseAt(at);
}

void NoteDestinationNode::clearSources() noexcept
{
    for (std::int32_t i = 0; i < sources_.size(); ++i) {
        disconnectSource(i);
        // No source remains to keep a key sounding, so every held key is released without
        // comparing the sources.
        releasing_ |= sources_[i].held;
    }
    sources_.clear();
}

void NoteDestinationNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::destination_io_bus::dispatchMessage(*this, messageId, arguments);
}

bool NoteDestinationNode::planMessage(std::int32_t messageId, const engine::Arguments*)
{
    if (messageId == core::line::destination_io_bus::message::sourceInserted)
        sourcePlanned_ = true;
    return false;
}

void NoteDestinationNode::processBlock(const engine::BlockContext&) noexcept
{
    engine::EventBuffer<engine::NoteEvent>& out = output_.writable<engine::NoteEvent>();
    out.clear();
    // Each pending key gets one note-off at time 0, and the set is emptied so that the next slice
    // doesn't repeat it.
    if (releasing_.any()) {
        for (std::int32_t k = 0; k < 128; ++k) {
            if (releasing_.test(std::size_t(k)))
                out.push({0, 1, k, 0.5f, 0, 0, 0, 0});
        }
        releasing_.reset();
    }
    std::array<const engine::EventBufferBase*, maxSources> inputs{};
    for (std::int32_t i = 0; i < sources_.size(); ++i) {
        Source& source = sources_[i];
        const engine::EventBufferBase* buffer = source.notes ? source.notes->noteBuffer() : nullptr;
        // The size check guards the cast below. A skipped source leaves a null in its slot of
        // inputs, and its held keys stay as they were.
        if (!buffer || buffer->eventSize() != std::int32_t(sizeof(engine::NoteEvent)))
            continue;
        inputs[std::size_t(i)] = buffer;
        const auto* events = reinterpret_cast<const engine::NoteEvent*>(buffer->data());
        for (std::int32_t e = 0; e < buffer->count(); ++e) {
            const engine::NoteEvent& event = events[e];
            if (event.key < 0 || event.key > 127)
                continue;
            // Tracked per source from the inputs, since the merged buffer no longer tells who sent
            // an event. Kind 0 marks the key as held; kinds 1 and 8 end it.
            if (event.kind == 0)
                source.held.set(std::size_t(event.key));
            else if (event.kind == 1 || event.kind == 8)
                source.held.reset(std::size_t(event.key));
        }
    }
    engine::mergeNoteBuffers(out, {inputs.data(), std::size_t(sources_.size())});
}

const engine::EventBufferBase*
EngineDeviceMidiNoteDestinationNode::channelNotes(std::int32_t channel) const noexcept
{
    for (std::int32_t i = 0; i < sourceCount(); ++i) {
        auto* notes = dynamic_cast<SelectableNoteSourceNode*>(source(i).notes);
        if (notes && notes->midiChannel() == channel)
            return notes->noteBuffer();
    }
    return nullptr;
}

void EngineDeviceMidiNoteDestinationNode::connectSource(std::int32_t index)
{
    if (auto* notes = dynamic_cast<SelectableNoteSourceNode*>(source(index).node)) {
        addChannel(notes->midiChannel());
        notes->setDestination(this);
    }
}

void EngineDeviceMidiNoteDestinationNode::disconnectSource(std::int32_t index)
{
    if (auto* notes = dynamic_cast<SelectableNoteSourceNode*>(source(index).node)) {
        // Added again on leaving, as the set may have been cleared since the source joined.
        addChannel(notes->midiChannel());
        // A source that already points to another destination keeps that link.
        if (notes->destination() == this)
            notes->setDestination(nullptr);
    }
}

} // namespace kvl::mirror
