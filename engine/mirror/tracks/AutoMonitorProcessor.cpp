/*
 * Decides in each slice whether the track monitors its input, and writes only changes to the
 * outport. The setters leave state and pending flags behind; process consumes them in a fixed
 * order: record boundaries, then an explicit value or a requested evaluation, then the clip events
 * at their own times. Both paths compare with last_, which write keeps equal to the value pushed
 * last.
 */
#include "engine/mirror/tracks/AutoMonitorProcessor.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/Event.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/messages/kavel_core/TrackLine.h"

namespace kvl::mirror {

AutoMonitorProcessor::AutoMonitorProcessor(const engine::ProcessorCreationRecord&,
                                           const engine::ProcessorCreationParameters&)
{
    // Matches the initial last_, so the first carried value and the first comparison agree.
    output_.writable<engine::BoolEvent>().push({0, false});
}

engine::ProcessFunction AutoMonitorProcessor::getProcessFunction()
{
    return engine::ProcessFunction::of<&AutoMonitorProcessor::process>(this);
}

void AutoMonitorProcessor::write(std::int32_t time, bool value) noexcept
{
    output_.writable<engine::BoolEvent>().push({time, value});
    last_ = value;
}

void AutoMonitorProcessor::evaluate(std::int32_t time) noexcept
{
    if (!automatic_)
        return;
    // With a track armed, live input and no recording, a clip start at frame 64 turns this from
    // true to false, and {64, false} is written.
    const bool value = armed_ && (!clipPlaying_ || !audioInputLive_ || recording_);
    if (value == last_)
        return;
    write(time, value);
    if (queue_ && target_)
        core::line::track::postMonitorChanged(*queue_, target_, value);
}

template <class F> void AutoMonitorProcessor::forEachClipEvent(F&& f) noexcept
{
    if (const auto* events = static_cast<const engine::EventBuffer<engine::ClipEvent>*>(
            engine::resolvedEventBuffer(input_.source()))) {
        for (const engine::ClipEvent& event : *events) {
            if (event.kind != 0 && event.kind != 1)
                continue;
            // Taken in before f runs, because evaluate reads clipPlaying_ for the decision at this
            // event's time.
            clipPlaying_ = event.kind == 0;
            f(event);
        }
    }
}

void AutoMonitorProcessor::followClips() noexcept
{
    forEachClipEvent([](const engine::ClipEvent&) {});
}

void AutoMonitorProcessor::process(const engine::BlockContext& context) noexcept
{
    output_.carryLastValue();
    recording_ = context.isRecording;
    if (context.recordStartFrame != -1 || context.recordStopFrame != -1)
        evaluate(0);
    // An explicit value wins over a requested evaluation, which is dropped for this slice: both
    // flags are cleared below.
    if (explicitPending_) {
        if (explicitValue_ != last_)
            write(0, explicitValue_);
        explicitValue_ = false;
    } else if (evaluationPending_) {
        evaluate(0);
    }
    forEachClipEvent([this](const engine::ClipEvent& event) { evaluate(event.time); });
    explicitPending_ = false;
    evaluationPending_ = false;
}

} // namespace kvl::mirror
