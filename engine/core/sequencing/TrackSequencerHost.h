#pragma once

#include "engine/core/sequencing/Held.h"

#include <cstdint>

namespace engine {

class EngineNode;
class SequencedClip;

// A slot of a track's clip launcher.
class LauncherSlot
{
public:
    // The clip the slot holds now; null when empty.
    virtual SequencedClip* clip() = 0;
    // The node named as the target of slot recording starts.
    virtual EngineNode* node() = 0;

    // What keeps the slot beyond its track's slot list (a track sequencer recording into it or
    // queued to): told as the slot is removed (tellHoldersRemoved).
    Holders<LauncherSlot>& holders() noexcept { return holders_; }
    void tellHoldersRemoved() noexcept { holders_.tellRemoved(this); }

protected:
    ~LauncherSlot() = default;

private:
    Holders<LauncherSlot> holders_;
};

// What the track sequencer asks of its track node: the notices of what it launched (which the node
// queues and turns into model actions after the slice), the launcher slot lookups of the follow
// actions and the document's launch settings. Called on the audio thread inside the slice: nothing
// here may allocate, lock or block.
class TrackSequencerHost
{
public:
    virtual void queueLaunchedOnEngine(SequencedClip* clip) = 0;
    virtual void queueSlotRecordOnEngine(LauncherSlot* slot) = 0;
    virtual void queueReturnToArrangementOnEngine() = 0;

    // Slot lookups, each given the current clip (which may be null): the clip of the next or previous
    // slot (no wrap), of a random non-empty slot, of a random non-empty slot other than the current
    // one, of the next non-empty slot wrapping to the first, of the first and last non-empty slot.
    // Null when there is none.
    virtual SequencedClip* nextLauncherClip(SequencedClip* current) = 0;
    virtual SequencedClip* previousLauncherClip(SequencedClip* current) = 0;
    virtual SequencedClip* randomLauncherClip(SequencedClip* current) = 0;
    virtual SequencedClip* randomOtherLauncherClip(SequencedClip* current) = 0;
    virtual SequencedClip* nextLauncherClipWrapping(SequencedClip* current) = 0;
    virtual SequencedClip* firstLauncherClip() = 0;
    virtual SequencedClip* lastLauncherClip() = 0;
    // The slot after `slot` when it is empty; null otherwise.
    virtual LauncherSlot* emptySlotAfter(LauncherSlot* slot) = 0;

    // The document's launch quantisation (a launch quantisation value other than 0).
    virtual std::int32_t documentLaunchQuantization() = 0;
    // The document's post-recording action (0 off, 1 play recorded, 2 record next free slot,
    // 3 stop, 4 return to arrangement, 5 return to previous clip, 6 play random) and its delay in
    // beats.
    virtual std::int32_t postRecordingAction() = 0;
    virtual double postRecordingActionTime() = 0;

protected:
    ~TrackSequencerHost() = default;
};

} // namespace engine
