/*
 * Each slice settles on one gate state, writes the note-offs the tracker owes, and only then
 * passes the input through the tracker, which decides what reaches the output.
 */
#include "engine/core/processors/notes/NoteMuteProcessor.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/routing/BoolEventView.h"

namespace engine {

NoteMuteProcessor::NoteMuteProcessor(const ProcessorCreationRecord&, const ProcessorCreationParameters&)
    : output_(PortKind::note, outputCapacity)
{
}

Inport* NoteMuteProcessor::getInport(std::int32_t port)
{
    if (port == 0)
        return &input_;
    return port == 1 ? &gate_ : nullptr;
}

void NoteMuteProcessor::inportConnected(std::int32_t port)
{
    if (port == 0)
        connectionChanged_ = true;
}

void NoteMuteProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId == invertMessage && arguments && arguments->count() > 0 &&
        arguments->tag(0) == Arguments::Tag::boolean)
        invert_ = arguments->boolAt(0);
}

ProcessFunction NoteMuteProcessor::getProcessFunction()
{
    return ProcessFunction::of<&NoteMuteProcessor::process>(this);
}

void NoteMuteProcessor::process(const BlockContext&) noexcept
{
    auto& out = output_.writable<NoteEvent>();
    out.clear();
    bool open = true;
    if (gate_.isConnected()) {
        const BoolEventView gate(gate_);
        // The last gate value decides for the whole slice. A connected gate without events counts
        // as closed, before inversion.
        open = gate.count > 0 && gate.events[gate.count - 1].value;
    }
    open = open != invert_;
    // Releases are written before input is read, so a key held from the old source ends before the
    // new one can start it.
    if (!open || connectionChanged_)
        tracker_.releaseAll(out);
    else
        tracker_.flushDue(out);
    const auto* in = static_cast<const EventBuffer<NoteEvent>*>(resolvedEventBuffer(input_.source()));
    if (open && in) {
        for (const NoteEvent& event : *in)
            tracker_.track(event, out);
    }
    // Cleared only after the release has run, so one request causes one release.
    connectionChanged_ = false;
}

} // namespace engine
