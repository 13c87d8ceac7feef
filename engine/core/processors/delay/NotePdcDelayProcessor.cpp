/*
 * Holds note events in a queue until the slice their delayed frame falls into, then copies them to
 * the own buffer. Changes of delay, input activity or connection ask for a refresh of the process
 * function; delaying() then decides, there and again at the start of process, whether the routine
 * is needed. In a running slice new events are queued first, due ones leave next, and the shift to
 * the following slice comes last.
 */
#include "engine/core/processors/delay/NotePdcDelayProcessor.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"

#include <algorithm>

namespace engine {

NotePdcDelayProcessor::NotePdcDelayProcessor(const ProcessorCreationRecord&,
                                             const ProcessorCreationParameters&)
    : own_(PortKind::note, outputCapacity)
{
    virtual_.setLink(&own_);
}

Arguments* NotePdcDelayProcessor::delayArguments(std::int32_t delay)
{
    delay = std::max(delay, 0);
    auto* arguments = Arguments::withInt32(delay);
    arguments->appendOwnedObject(
        new Handover<NoteDelayQueue>(delay > 0 ? std::make_unique<NoteDelayQueue>() : nullptr));
    return arguments;
}

void NotePdcDelayProcessor::initDelay(std::int32_t delay)
{
    auto queue = delay > 0 ? std::make_unique<NoteDelayQueue>() : nullptr;
    setDelay(delay, &queue);
}

void NotePdcDelayProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId != delayMessage || !arguments || arguments->count() < 1 ||
        arguments->tag(0) != Arguments::Tag::int32)
        return;
    auto* handover = Handover<NoteDelayQueue>::in(arguments, 1);
    setDelay(arguments->int32At(0), handover ? &handover->object : nullptr);
}

void NotePdcDelayProcessor::setDelay(std::int32_t delay, std::unique_ptr<NoteDelayQueue>* queue) noexcept
{
    delay = std::max(delay, 0);
    if (delay == delay_)
        return;
    // A queue already held is kept with its events for the new non-zero delay, so the one handed
    // over stays in the handover.
    if (delay > 0 && !queue_) {
        if (!queue || !*queue) {
            ++refusedDelays_;
            return;
        }
        queue_.swap(*queue);
    } else if (delay == 0 && queue_ && queue_->empty() && queue) {
        queue_.swap(*queue);
    }
    delay_ = delay;
    refreshProcessFunction(nullptr);
}

void NotePdcDelayProcessor::setInputActive(bool active) noexcept
{
    if (active == inputActive_)
        return;
    inputActive_ = active;
    refreshProcessFunction(nullptr);
}

// At delay 0 this holds until the queue has drained; at any other delay an active input is enough,
// even with nothing queued.
bool NotePdcDelayProcessor::delaying() const noexcept
{
    return queue_ && (!queue_->empty() || (delay_ != 0 && inputActive_));
}

ProcessFunction NotePdcDelayProcessor::getProcessFunction()
{
    if (delaying())
        return ProcessFunction::of<&NotePdcDelayProcessor::process>(this);
    if (delay_ == 0 && input_.source()) {
        virtual_.setLink(input_.source());
    } else {
        own_.writableBuffer().clear();
        virtual_.setLink(&own_);
    }
    return {};
}

void NotePdcDelayProcessor::process(const BlockContext& context) noexcept
{
    // The queue emptied in the previous slice, whose readers still read the own buffer: from this
    // slice on the output passes through (delay 0) or stays empty (inactive input).
    if (!delaying()) {
        refreshProcessFunction(nullptr);
        return;
    }
    auto& out = own_.writable<NoteEvent>();
    // getProcessFunction leaves the link alone while delaying, so the switch from pass-through to
    // the own buffer happens here.
    virtual_.setLink(&own_);
    out.clear();
    // An inactive source is not processed and its buffer is stale (at delay 0 the input passes
    // through as it is, active or not).
    const auto* in = static_cast<const EventBuffer<NoteEvent>*>(resolvedEventBuffer(input_.source()));
    if (in && (inputActive_ || delay_ == 0)) {
        for (const NoteEvent& event : *in)
            queue_->push(event);
    }
    const std::int32_t frames = context.frames;
    while (!queue_->empty() && out.count() < out.capacity()) {
        NoteEvent& event = queue_->front();
        // With 64 frames and a delay of 100, an event at frame 10 stays because 10 >= -36; the
        // shift makes it -54, and the next slice sends it at 100 - 54 = 46.
        const std::int32_t frame = event.time >> 8;
        if (frame >= frames - delay_)
            break;
        event.time = std::max(delay_ + frame, 0) * 256;
        out.push(event);
        queue_->pop();
    }
    // Must follow the draining loop, which reads times relative to this slice.
    queue_->shift(frames * 256);
}

} // namespace engine
