#pragma once

#include "engine/core/graph/Processor.h"

namespace engine {

class SequencedEvent;

// Base of the processors that turn timelines and launch requests into timed playback events. Created
// through their processor creators on the model thread, owned by the track node that created them,
// processed once per slice on the audio thread.
class SequencerProcessor : public Processor
{
public:
    void applyAttribute(std::int32_t, Arguments*) override {}
};

// A sequencer that plays an event timeline. The timeline's node and the event nodes tell it about
// edits through these five notifications (in this order), on the audio thread while the slice's
// command batch is drained; they only raise flags and edit playing records, which the next process
// call acts on.
class EventSequencerProcessor : public SequencerProcessor
{
public:
    // The timeline was removed or destroyed: the sequencer never touches it again.
    virtual void timelineRemoved() = 0;
    virtual void unmuteEvent(SequencedEvent* event) = 0;
    virtual void muteEvent(SequencedEvent* event) = 0;
    virtual void muteAllEvents() = 0;
    // The event's position or duration changed; `force` re-emits it even when it is beat-based.
    virtual void eventTimeChanged(SequencedEvent* event, bool force) = 0;
};

} // namespace engine
