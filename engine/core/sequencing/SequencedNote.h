#pragma once

#include <cstdint>

namespace engine {

class AudioNoteSource;
class EngineNode;
class LoopSource;
class SequencedTimeline;

// What the note sequencers read of a note of a note clip beside its start and duration
// (SequencedEvent): its muting, pitch and velocities (instrument notes), fades and sample
// (audio notes), and its expression timelines. The document's note event nodes implement it; read
// on the audio thread.
class SequencedNote
{
public:
    static constexpr std::int32_t expressionCount = 5; // transpose, volume, pan, timbre, pressure

    virtual bool isAudioNote() const = 0;
    virtual bool isEffectivelyMuted() const = 0;
    // Instrument notes: the key (0-127 when valid) and the velocities (0 to 1).
    virtual std::int32_t pitch() const = 0;
    virtual float noteOnVelocity() const = 0;
    virtual float noteOffVelocity() const = 0;
    // Audio notes: their fades and what their player plays (null for instrument notes).
    virtual bool fadeIn() const = 0;
    virtual bool fadeOut() const = 0;
    virtual const AudioNoteSource* audioSource() const = 0;
    // The timeline of expression `index` (0 to 4); null where the note has none (3 and 4 exist
    // on instrument notes only).
    virtual SequencedTimeline* expressionTimeline(std::int32_t index) const = 0;
    // The node carried in the note records written for this note.
    virtual EngineNode* noteNode() = 0;

protected:
    ~SequencedNote() = default;
};

// A note clip as the note sequencer launches it: its note timeline and what kind of notes it
// holds, its cue markers as the loop (null: no loop), its play start (beats of the content), its
// duration (beats) and its content's shuffle switch and accent amount. The document's note clip
// event nodes implement it; read on the audio thread.
class SequencedNoteClip
{
public:
    virtual SequencedTimeline* noteTimeline() = 0;
    virtual bool holdsAudioNotes() const = 0;
    virtual const LoopSource* cueMarkers() = 0;
    virtual double clipPlayStart() const = 0;
    virtual double clipDuration() const = 0;
    virtual bool shuffle() const = 0;
    virtual double accent() const = 0;

protected:
    ~SequencedNoteClip() = default;
};

} // namespace engine
