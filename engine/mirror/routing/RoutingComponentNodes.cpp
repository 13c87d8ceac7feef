/*
 * Connects a device chain to the routing: the source side brings a selected source into the graph,
 * and the destination side offers the graph's output as a source that others can select. Audio is
 * passed on by linking outports, without copying samples. Notes coming in are copied, because held
 * keys must be tracked and ended when the input changes. On the way out, notes are forwarded by
 * link, and a step per slice only keeps the MIDI channel up to date.
 */
#include "engine/mirror/routing/RoutingComponentNodes.h"

#include "engine/core/port/SilentOutports.h"
#include "engine/core/processors/routing/NoteMerge.h"
#include "engine/mirror/routing/NoteSourceNode.h"
#include "engine/mirror/routing/SelectorNodes.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::mirror {

SourceRoutingComponentNode::SourceRoutingComponentNode(core::EngineObject* object,
                                                       SourceSelectorNode* selector) noexcept
    : ComponentNode(object), selector_(selector)
{
}

SourceRoutingComponentNode::~SourceRoutingComponentNode()
{
    // The selector belongs to this node, so it must not be deleted elsewhere.
    delete selector_;
}

engine::ProcessFunction AudioSourceRoutingComponentNode::getProcessFunction()
{
    return engine::ProcessFunction::of<&AudioSourceRoutingComponentNode::processBlock>(this);
}

void AudioSourceRoutingComponentNode::processBlock(const engine::BlockContext& context) noexcept
{
    const engine::Outport* selected = nullptr;
    if (selector_) {
        // The selector's step comes first, so that the outport read next is this slice's choice.
        selector_->process(context);
        selected = selector_->selectedAudioOutport();
    }
    // The link is never left null: without a selection it goes to the fallback, and without that
    // to silence.
    if (!selected)
        selected = fallback_ ? fallback_ : &engine::silentStereoOutport();
    output_.setLink(selected);
}

NoteSourceRoutingComponentNode::NoteSourceRoutingComponentNode(core::EngineObject* object,
                                                               SourceSelectorNode* selector)
    : SourceRoutingComponentNode(object, selector), output_(engine::PortKind::note, eventCapacity)
{
}

void NoteSourceRoutingComponentNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port != 0)
        return;
    inport_ = outport;
    // A selected note outport takes precedence over the inport, so swapping the inport then
    // interrupts nothing. Otherwise the held keys came from the old connection and are ended in
    // the next slice.
    if (!selector_ || !selector_->selectedNoteOutport())
        releaseRequested_ = true;
}

engine::ProcessFunction NoteSourceRoutingComponentNode::getProcessFunction()
{
    return engine::ProcessFunction::of<&NoteSourceRoutingComponentNode::processBlock>(this);
}

void NoteSourceRoutingComponentNode::processBlock(const engine::BlockContext& context) noexcept
{
    // Read before the selector's step, so it describes the state at the start of the slice; the
    // selected outport is read after that step.
    const bool hasInput = inport_ || (selector_ && selector_->noteSource());
    if (selector_)
        selector_->process(context);
    engine::EventBuffer<engine::NoteEvent>& out = output_.writable<engine::NoteEvent>();
    out.clear();
    bool released = false;
    // Stands ahead of the return for missing input: when the inport is disconnected, the keys it
    // held still get their note-offs.
    if (releaseRequested_) {
        for (std::int32_t k = 0; k < 128; ++k) {
            if (held_.test(std::size_t(k)))
                out.push({0, 1, k, 0.5f, 0, 0, 0, 0});
        }
        // Noted before the set is emptied, since the sort at the end depends on it.
        released = held_.any();
        held_.reset();
        releaseRequested_ = false;
    }
    if (!hasInput)
        return;
    const engine::Outport* selected = selector_ ? selector_->selectedNoteOutport() : nullptr;
    const auto* in = static_cast<const engine::EventBufferBase*>(
        engine::Outport::resolvedBuffer(selected ? selected : inport_));
    if (!in || in->eventSize() != std::int32_t(sizeof(engine::NoteEvent)))
        return;
    const auto* events = reinterpret_cast<const engine::NoteEvent*>(in->data());
    for (std::int32_t i = 0; i < in->count(); ++i) {
        const engine::NoteEvent& event = events[i];
        // Passed on before the key is checked: events with a key outside 0 to 127 still go
        // through, but can't be tracked in the 128-bit set.
        out.push(event);
        if (event.key < 0 || event.key > 127)
            continue;
        if (event.kind == 0)
            held_.set(std::size_t(event.key));
        else if (event.kind == 1)
            held_.reset(std::size_t(event.key));
    }
    // The releases were written ahead of the input's events, so the joint buffer is put in time
    // order. With no releases the input's own order stands.
    if (released)
        engine::sortNotesByTime(out);
}

DestinationRoutingComponentNode::DestinationRoutingComponentNode(core::EngineObject* object,
                                                                 EngineObjectNode* source) noexcept
    : ComponentNode(object), source_(source)
{
}

DestinationRoutingComponentNode::~DestinationRoutingComponentNode()
{
    // The base class owns the source; subclasses only keep typed access to it.
    delete source_;
}

const engine::Outport* DestinationRoutingComponentNode::getOutport(std::int32_t port)
{
    return port == 0 ? &engine::emptyEventOutport() : nullptr;
}

AudioOutDestinationRoutingComponentNode::AudioOutDestinationRoutingComponentNode(
    core::EngineObject* object, SelectableAudioSourceNode* source) noexcept
    : DestinationRoutingComponentNode(object, source)
{
}

void AudioOutDestinationRoutingComponentNode::connectInport(std::int32_t, const engine::Outport* outport)
{
    // The cast holds because the constructor takes nothing but a SelectableAudioSourceNode for
    // source_.
    if (source_)
        static_cast<SelectableAudioSourceNode*>(source_)->setForwardedOutport(outport);
}

// The same node is kept twice: source_ for ownership, notes_ to reach it by its own type without a
// cast.
NoteOutDestinationRoutingComponentNode::NoteOutDestinationRoutingComponentNode(
    core::EngineObject* object, SelectableNoteSourceNode* source) noexcept
    : DestinationRoutingComponentNode(object, source), notes_(source)
{
}

engine::PortKind NoteOutDestinationRoutingComponentNode::inportKind(std::int32_t port)
{
    if (port == 0)
        return engine::PortKind::note;
    return port == 1 ? engine::PortKind::intParameter : engine::PortKind::none;
}

void NoteOutDestinationRoutingComponentNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    // Port 0 carries the notes and port 1 the channel parameter. Disconnecting port 1 stores null,
    // after which the source keeps its last channel.
    if (port == 0 && notes_)
        notes_->setForwardedOutport(outport);
    else if (port == 1)
        channel_ = outport;
}

engine::ProcessFunction NoteOutDestinationRoutingComponentNode::getProcessFunction()
{
    return engine::ProcessFunction::of<&NoteOutDestinationRoutingComponentNode::processBlock>(this);
}

void NoteOutDestinationRoutingComponentNode::processBlock(const engine::BlockContext&) noexcept
{
    if (!channel_ || !notes_)
        return;
    // A discrete parameter's buffer starts with the value carried from before the slice; the last
    // event holds the current one.
    const auto* values =
        static_cast<const engine::EventBufferBase*>(engine::Outport::resolvedBuffer(channel_));
    // An empty buffer has to be turned away here, as the index count - 1 below would be -1.
    if (!values || values->count() == 0 || values->eventSize() != std::int32_t(sizeof(engine::IntEvent)))
        return;
    const auto* events = reinterpret_cast<const engine::IntEvent*>(values->data());
    // With a carried value of 3 and a change to 5 in the slice, the count is 2 and events[1] gives
    // 5. The change applies to the whole slice, whatever its time.
    const std::int32_t channel = events[values->count() - 1].value;
    // The channel is set only when it differs, so a steady parameter causes no call in each slice.
    if (channel != notes_->midiChannel())
        notes_->setMidiChannel(channel);
}

} // namespace kvl::mirror
