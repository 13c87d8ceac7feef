/*
 * Follows one expression timeline of the current note and turns its points into note expression
 * events. A note record either attaches the note's timeline and starts playback, or detaches and
 * leaves no key. From then on the base sequencer's walk calls the hooks, which end in emitPoint or
 * emitCurrentValue, and both send through push with the key stored at the note's start.
 */
#include "engine/core/sequencing/NoteAutomationSequencerProcessor.h"

#include "engine/core/graph/EngineNode.h"
#include "engine/core/sequencing/SequencedNote.h"

namespace engine {

NoteAutomationSequencerProcessor::NoteAutomationSequencerProcessor(const ProcessorCreationRecord&,
                                                                   const ProcessorCreationParameters&)
    : output_(std::make_unique<EventOutport>(PortKind::note, outportCapacity)),
      events_(&output_->writable<NoteEvent>())
{
}

void NoteAutomationSequencerProcessor::detach(std::int32_t time)
{
    // The playing flag and the sounding events are dealt with while the timeline is still
    // attached; only then is it let go.
    if (playing_) {
        playing_ = false;
        stopAllEvents(time);
    }
    setTimeline(nullptr);
}

void NoteAutomationSequencerProcessor::handleInput(const SequencerNoteEvent& event)
{
    if (event.kind == 1) {
        detach(event.time);
        key_ = -1;
        return;
    }
    if (event.kind != 0)
        return;
    auto* note = dynamic_cast<SequencedNote*>(event.event);
    SequencedTimeline* timeline = note ? note->expressionTimeline(expression_) : nullptr;
    // Set before anything is sent, because both the neutral event and push read key_.
    key_ = event.key;
    if (!timeline) {
        detach(event.time);
        const float neutral = neutralValue();
        events_->push({event.time, 2 + expression_, key_, neutral, neutral, 0, 0, 0});
        key_ = -1;
        return;
    }
    setTimeline(timeline);
    // The position travels at single precision.
    startPlayback(event.time, double(static_cast<float>(event.position)));
}

void NoteAutomationSequencerProcessor::push(std::int32_t time, const AutomationSegment& s)
{
    events_->push({time, 2 + expression_, key_, float(s.startValue), float(s.endValue), float(s.phase),
                   float(s.phasePerBeat), float(s.curve)});
}

void NoteAutomationSequencerProcessor::emitPoint(std::int32_t time, std::int32_t k)
{
    const AutomationPoints points(timeline());
    // An index outside the points sends nothing, so the hooks can pass eventIndex() on unchecked.
    if (k >= 0 && k < points.count())
        push(time, points.fromPoint(k));
}

// The value in effect at the position: the segment it lies in, or the first or last point's value
// as a constant before the first or after the last point. A timeline without points sends nothing.
void NoteAutomationSequencerProcessor::emitCurrentValue(std::int32_t time)
{
    const AutomationPoints points(timeline());
    const std::int32_t n = points.count();
    const std::int32_t i = eventIndex();
    if (n == 0)
        return;
    // A segment needs a point on each side. With 3 points, indexes 0 and 1 interpolate, -1 holds
    // the first value and 2 holds the last. For points at 0 and 2, position 1.5 gives phase 0.75.
    if (i >= 0 && i <= n - 2) {
        push(time, points.between(i, points.phaseAt(i, position())));
        return;
    }
    const double value = points.valueOf(i < 0 ? 0 : n - 1);
    push(time, {value, value, 0, 0, 0});
}

} // namespace engine
