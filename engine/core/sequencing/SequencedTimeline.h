#pragma once

#include <array>
#include <cstdint>

namespace engine {

class EngineNode;
class EventSequencerProcessor;
class SequencedEvent;

// What the sequencers read of an event timeline: its events sorted by start, four registration
// slots through which the timeline tells the sequencers playing it about edits, and where the play
// position goes in the meter memory. Implemented by the document's timeline nodes; read on the
// audio thread.
class SequencedTimeline
{
public:
    static constexpr std::int32_t sequencerSlotCount = 4;
    using SequencerSlots = std::array<EventSequencerProcessor*, sequencerSlotCount>;

    virtual std::int32_t eventCount() const = 0;
    // The event at index (0 <= index < eventCount()), sorted by start.
    virtual SequencedEvent* eventAt(std::int32_t index) const = 0;
    // The registration slots; a sequencer takes the first empty one and clears it again.
    virtual SequencerSlots& sequencerSlots() = 0;
    // Byte offset of the play position (a float) in the meter memory; -1 when there is none.
    virtual std::int32_t playPositionMeterOffset() const = 0;
    // The node named as the target of arrangement starts.
    virtual EngineNode* node() = 0;

protected:
    ~SequencedTimeline() = default;
};

// The holder of a timeline's loop: a loop region and its switch, in beats of the timeline.
class LoopSource
{
public:
    virtual bool loopEnabled() const = 0;
    virtual double loopStart() const = 0;
    virtual double loopLength() const = 0;

protected:
    ~LoopSource() = default;
};

} // namespace engine
