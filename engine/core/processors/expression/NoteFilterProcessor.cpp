/*
 * Filters note events by key and velocity after the transform functions have had their say. The
 * key map ties the parts of a note together: noteOn stores the incoming and output key of a note
 * it lets through, and noteOff and expression look up the incoming key to decide what may follow.
 * The map is kept between blocks, so a note can end in a later one.
 */
#include "engine/core/processors/expression/NoteFilterProcessor.h"

#include "engine/core/port/EventOutport.h"

#include <algorithm>

namespace engine {

NoteFilterProcessor::NoteFilterProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    // addKeyMapping stops at this size, so the map does not allocate while events are processed.
    keyMap_.reserve(keyMapCapacity);
}

ProcessFunction NoteFilterProcessor::getProcessFunction()
{
    return ProcessFunction::of<&NoteFilterProcessor::processEvents>(this);
}

void NoteFilterProcessor::processEvents(const BlockContext&)
{
    auto* outport = static_cast<EventOutport*>(ownOutport(0));
    if (!outport)
        return;
    out_ = &outport->writable<NoteEvent>();
    // Cleared before the input is looked at, so without an input the last block's events do not
    // stay.
    out_->clear();
    Inport* inport = getInport(0);
    const auto* in =
        inport ? static_cast<const EventBuffer<NoteEvent>*>(resolvedEventBuffer(inport->source())) : nullptr;
    if (!in)
        return;
    for (const NoteEvent& e : *in)
        filterEvent(e);
}

bool NoteFilterProcessor::addKeyMapping(std::int32_t incoming, std::int32_t output)
{
    if (std::int32_t(keyMap_.size()) >= keyMapCapacity)
        return false;
    keyMap_.emplace_back(incoming, output);
    return true;
}

void NoteFilterProcessor::removeKeyMapping(std::int32_t incoming)
{
    // Finds the oldest pair only: a key pressed twice keeps its other pair for the second
    // note-off.
    const auto it = std::find_if(keyMap_.begin(), keyMap_.end(),
                                 [incoming](const auto& p) { return p.first == incoming; });
    if (it != keyMap_.end())
        keyMap_.erase(it);
}

bool NoteFilterProcessor::hasMapping(std::int32_t incoming) const noexcept
{
    return std::any_of(keyMap_.begin(), keyMap_.end(),
                       [incoming](const auto& p) { return p.first == incoming; });
}

NoteEvent NoteFilterProcessor::mapKey(const NoteEvent& event) const noexcept
{
    NoteEvent e = event;
    const auto it = std::find_if(keyMap_.begin(), keyMap_.end(),
                                 [&event](const auto& p) { return p.first == event.key; });
    if (it != keyMap_.end())
        e.key = it->second;
    e.key &= 0x7F;
    return e;
}

void NoteFilterProcessor::emit(const NoteEvent& event) noexcept
{
    if (out_)
        out_->push(event);
}

void NoteFilterProcessor::filterEvent(const NoteEvent& event)
{
    switch (event.kind) {
    case 0:
        noteOn(event);
        break;
    case 1:
        noteOff(event);
        break;
    case 7:
        passThrough(event);
        break;
    default:
        expression(event);
        break;
    }
}

void NoteFilterProcessor::noteOn(const NoteEvent& event)
{
    const NoteEvent e = transformNoteOn(event);
    const float scaled = e.value * 127;
    // Limited before the cast, as converting a float too large for the integer is undefined. NaN
    // and negative values give 0, and 0.5 gives 63.5, which counts as 63.
    const std::int32_t v = scaled > 0 ? std::min(std::int32_t(std::min(scaled, 127.0f)), 127) : 0;
    if (e.key < keyRange_.first || e.key > keyRange_.second || v < velocityRange_.first ||
        v > velocityRange_.second)
        return;
    // With the map full the note is dropped, since noteOff would not find it to end it.
    if (addKeyMapping(event.key, e.key))
        emit(e);
}

void NoteFilterProcessor::noteOff(const NoteEvent& event)
{
    // Comes before the mapping is removed, while mapKey can still find the output key.
    const NoteEvent e = transformNoteOff(event);
    if (!hasMapping(event.key))
        return;
    emit(e);
    removeKeyMapping(event.key);
}

void NoteFilterProcessor::expression(const NoteEvent& event)
{
    const NoteEvent e = transformExpression(event);
    if (event.kind == 8 || hasMapping(event.key))
        emit(e);
}

void NoteFilterProcessor::passThrough(const NoteEvent& event)
{
    emit(transformPassThrough(event));
}

} // namespace engine
