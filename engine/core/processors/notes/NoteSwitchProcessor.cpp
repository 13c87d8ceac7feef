/*
 * Forwards one of two note streams, chosen once for the whole slice by the last value of the
 * selection input. The chosen events go through the tracker, which records the sounding keys, so
 * that a changed selection or a new connection can close them. The connection flag is set by
 * inportConnected and cleared at the end of process or by reset.
 */
#include "engine/core/processors/notes/NoteSwitchProcessor.h"

#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/routing/BoolEventView.h"

namespace engine {

namespace {

const EventBuffer<NoteEvent>* notesOf(const Inport* inport) noexcept
{
    return inport ? static_cast<const EventBuffer<NoteEvent>*>(resolvedEventBuffer(inport->source()))
                  : nullptr;
}

} // namespace

NoteSwitchProcessor::NoteSwitchProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

void NoteSwitchProcessor::inportConnected(std::int32_t port)
{
    if (port == 0 || port == 1)
        connectionChanged_ = true;
}

ProcessFunction NoteSwitchProcessor::getProcessFunction()
{
    if (inportCount() < 3 || outportCount() < 1 || !static_cast<EventOutport*>(outports_[0].get())->buffer())
        return {};
    return ProcessFunction::of<&NoteSwitchProcessor::process>(this);
}

bool NoteSwitchProcessor::isSecondInputInUse() const noexcept
{
    // Sounding keys may have come from B, so its path stays needed until they are closed.
    if (tracker_.anySounding() || connectionChanged_)
        return true;
    if (inports_.size() < 3 || !inports_[2])
        return false;
    const BoolEventView selection(*inports_[2]);
    return !selection.onlyCarried() || (selection.count > 0 && selection.events[selection.count - 1].value);
}

void NoteSwitchProcessor::process(const BlockContext&) noexcept
{
    const BoolEventView selection(*inports_[2]);
    const bool second = selection.count > 0 && selection.events[selection.count - 1].value;
    auto& out = static_cast<EventOutport*>(outports_[0].get())->writable<NoteEvent>();
    out.clear();
    // The note-offs at frame 0 go out before the chosen source is tracked: afterwards they would
    // follow events of later times and close keys that have just started.
    if (!selection.onlyCarried() || connectionChanged_)
        tracker_.releaseAll(out);
    else
        tracker_.flushDue(out);
    if (const auto* in = notesOf(inports_[second ? 1 : 0].get())) {
        for (const NoteEvent& event : *in)
            tracker_.track(event, out);
    }
    connectionChanged_ = false;
}

} // namespace engine
