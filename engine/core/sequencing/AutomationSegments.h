#pragma once

#include "engine/core/sequencing/SequencedAutomation.h"
#include "engine/core/sequencing/SequencedEvent.h"
#include "engine/core/sequencing/SequencedTimeline.h"

#include <cstdint>

namespace engine {

// One segment of continuous automation as the sequencers send it: from startValue at `phase` 0
// to endValue at 1, the phase moving phasePerBeat per beat, shaped by `curve`.
struct AutomationSegment
{
    double startValue = 0;
    double endValue = 0;
    double phase = 0;
    double phasePerBeat = 0;
    double curve = 0;
};

// The points of an automation timeline read as segments (a point that is no automation point reads
// as value 0). Audio thread.
class AutomationPoints
{
public:
    explicit AutomationPoints(const SequencedTimeline* timeline) noexcept : timeline_(timeline) {}

    std::int32_t count() const { return timeline_ ? timeline_->eventCount() : 0; }
    double startOf(std::int32_t k) const { return timeline_->eventAt(k)->start(); }
    double valueOf(std::int32_t k) const
    {
        const SequencedAutomationPoint* point = timeline_->eventAt(k)->asAutomationPoint();
        return point ? point->automationValue() : 0.0;
    }
    double curveOf(std::int32_t k) const
    {
        const SequencedAutomationPoint* point = timeline_->eventAt(k)->asAutomationPoint();
        return point ? point->automationCurve() : 0.0;
    }

    // Point k reached: its segment to the next point from phase 0 (constant after the last).
    AutomationSegment fromPoint(std::int32_t k) const
    {
        const double v = valueOf(k);
        const bool last = k + 1 >= count();
        const double length = last ? 0.0 : startOf(k + 1) - startOf(k);
        return {v, last ? v : valueOf(k + 1), 0.0, length != 0 ? 1 / length : 0.0, curveOf(k)};
    }
    // The segment from point a to a + 1 at `phase`; two points at one start give the later value.
    AutomationSegment between(std::int32_t a, double phase) const
    {
        const std::int32_t b = a + 1;
        const double length = startOf(b) - startOf(a);
        if (length != 0)
            return {valueOf(a), valueOf(b), phase, 1 / length, curveOf(a)};
        return {valueOf(b), valueOf(b), phase, 0.0, 0.0};
    }
    // The phase of `position` between points a and a + 1 (1 when they share a start).
    double phaseAt(std::int32_t a, double position) const
    {
        const double from = startOf(a);
        const double to = startOf(a + 1);
        return from < to ? (position - from) / (to - from) : 1.0;
    }

private:
    const SequencedTimeline* timeline_;
};

} // namespace engine
