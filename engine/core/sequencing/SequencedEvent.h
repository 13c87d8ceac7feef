#pragma once

#include "engine/core/sequencing/Held.h"

#include <cstdint>

namespace engine {

class EngineNode;
class SequencedAutomationPoint;
class SequencedClip;
class SequencedNote;

// What the sequencers read of an event of a timeline (a clip, a note, an automation segment). The
// document's event nodes implement it; sequencers only read it, on the audio thread, between the
// command batch that edits it and the end of the slice.
class SequencedEvent
{
public:
    // Start and duration in beats of the timeline.
    virtual double start() const = 0;
    virtual double duration() const = 0;
    // A time-based event lasts durationSeconds() whatever the tempo; only such events are asked it.
    virtual bool isTimeBased() const = 0;
    virtual double durationSeconds() const = 0;
    // The node named as the target of the clip events written for this event.
    virtual EngineNode* node() = 0;
    // This event as a clip; null for events that are no clips.
    virtual SequencedClip* asClip() { return nullptr; }
    // This event as an automation point; null for events that are none (read as value 0).
    virtual const SequencedAutomationPoint* asAutomationPoint() const { return nullptr; }
    // This event as a note of a note clip; null for events that are none.
    virtual SequencedNote* asNote() { return nullptr; }

protected:
    ~SequencedEvent() = default;
};

// A clip's loop settings, read from its content's cue markers: the loop region in beats of the
// content and the play start and end markers.
struct ClipLoopSettings
{
    bool loopEnabled = false;
    double loopStart = 0;
    double loopLength = 0;
    double playStart = 0;
    double playEnd = 0;
};

// A clip event of an arrangement or of a launcher slot.
class SequencedClip : public SequencedEvent
{
public:
    SequencedClip* asClip() override { return this; }

    virtual ClipLoopSettings loopSettings() const = 0;
    // A launch quantisation value: 0 the document's, 1 off, 2 eight bars ... 9 a sixteenth.
    virtual std::int32_t launchQuantization() const = 0;
    virtual bool useLoopStartAsQuantizationReference() const = 0;
    // A follow action value (0 to 9) and its delay in beats.
    virtual std::int32_t followAction() const = 0;
    virtual double followActionDelay() const = 0;
    // The clip plays audio (an audio clip) rather than notes.
    virtual bool isAudioClip() const = 0;

    // What keeps the clip beyond its timeline or slot (a track sequencer's launched, previous or
    // queued clip): told as the clip is removed (tellHoldersRemoved).
    Holders<SequencedClip>& holders() noexcept { return holders_; }
    void tellHoldersRemoved() noexcept { holders_.tellRemoved(this); }

protected:
    ~SequencedClip() = default;

private:
    Holders<SequencedClip> holders_;
};

} // namespace engine
