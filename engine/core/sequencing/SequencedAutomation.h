#pragma once

#include <cstdint>

namespace engine {

class LoopSource;
class SequencedTimeline;

// What the automation sequencers read of an automation point beside its start (SequencedEvent):
// its value (a bool as 0 or 1, an int32, or a double, by the timeline's type) and, for continuous
// automation, the curve of the segment that starts at it. The document's automation point nodes
// implement it; read on the audio thread.
class SequencedAutomationPoint
{
public:
    virtual double automationValue() const = 0;
    virtual double automationCurve() const = 0;

protected:
    ~SequencedAutomationPoint() = default;
};

// A clip's automation timeline as its automation sequencer plays it: the event timeline of its
// points, the clip's effective cue markers as the loop (null: no loop) and where the clip's play
// start marker lies, in beats of the timeline. Implemented by the clip automation timeline nodes;
// read on the audio thread.
class ClipAutomationSource
{
public:
    virtual SequencedTimeline* automationTimeline() = 0;
    virtual const LoopSource* cueMarkers() = 0;
    virtual double playStart() const = 0;

protected:
    ~ClipAutomationSource() = default;
};

} // namespace engine
