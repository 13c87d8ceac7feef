/*
 * Filters and rewrites one slice's clip events by kind, keeping their order and times, with no
 * state carried from slice to slice but the lane timeline.
 */
#include "engine/core/sequencing/TrackLaneSequencerProcessor.h"

#include "engine/core/sequencing/SequencedTimeline.h"

namespace engine {

TrackLaneSequencerProcessor::TrackLaneSequencerProcessor(const ProcessorCreationRecord&,
                                                         const ProcessorCreationParameters&)
{
}

ProcessFunction TrackLaneSequencerProcessor::getProcessFunction()
{
    return ProcessFunction::of<&TrackLaneSequencerProcessor::process>(this);
}

void TrackLaneSequencerProcessor::process(const BlockContext&)
{
    auto& out = output_.writable<ClipEvent>();
    // Cleared before the input is looked at, so an unconnected input gives an empty output instead
    // of last slice's events.
    out.clear();
    const auto* in = static_cast<const EventBuffer<ClipEvent>*>(resolvedEventBuffer(input_.source()));
    if (!in)
        return;
    for (const ClipEvent& e : *in) {
        // Starts as an arrangement event without a target, which the cases then adjust; 1/3 leaves
        // as the nearest float, about 0.33333334.
        ClipEvent written{e.time, double(float(e.position)), nullptr, e.kind, true};
        switch (e.kind) {
        case 0:
            written.target = e.target;
            written.arrangement = false;
            break;
        case 1:
            written.arrangement = false;
            break;
        case 3:
            written.target = laneTimeline_ ? laneTimeline_->node() : nullptr;
            break;
        case 4:
        case 6:
            break;
        default:
            continue;
        }
        out.push(written);
    }
}

} // namespace engine
