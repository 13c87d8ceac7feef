#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/SwappableEventOutport.h"
#include "engine/core/sequencing/EventSequencer.h"
#include "engine/core/sequencing/SequencedNote.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <memory>

namespace engine {

// A playing note: the record of the walk, with what its note off needs.
struct PlayingNoteEvent : PlayingEvent
{
    bool fadeOut = false;        // an audio note's fade at its end
    float noteOffVelocity = 0.0; // an instrument note's
};

// Plays the notes of the one clip launched on a track (launcher or arrangement): note ons and
// offs as SequencerNoteEvents, the clip's content looped, an arrangement clip cut at its end, the
// content's shuffle and accent applied. One audio note sounds at a time; an instrument note sounds
// once per key (the same key again stops the old note first).
//
// A note held across a loop seam goes on without a new attack: its note off at the wrap is
// deferred, and when the same key starts again at the loop start both are written at the wrap
// time, marked tied. Deferred note offs still waiting at the end of the slice are written then.
//
// Ports: inport 0 clip events (kind 0 launch, 1 stop, from the clip sequencer); outport 0 note
// records (port kind 17, room for every key to start and end in one slice); outport 1 clip events (port kind
// 16): one kind 2 event per loop restart. Another input kind, a launch whose target is no note clip and a
// note whose key lies outside 0-127 are dropped and counted. Built on the model thread; processed on the
// audio thread.
class NoteSequencerProcessor final
    : public EventSequencer<NoteSequencerProcessor, ClipEvent, PlayingNoteEvent, 128>
{
public:
    static constexpr std::int32_t keyCount = 128;
    // Room for the note records of one slice: every key on and off, tied pairs included.
    static constexpr std::int32_t noteCapacity = 4 * keyCount;
    static constexpr std::int32_t outportCapacity = 32;
    static constexpr std::int32_t noteOnKind = 0;
    static constexpr std::int32_t noteOffKind = 1;
    static constexpr std::int32_t emptyKind = 9;
    static constexpr double noClipEnd = std::numeric_limits<double>::max();
    enum TimelineKind : std::int32_t { nothing = 0, audioNotes = 1, instrumentNotes = 2 };

    explicit NoteSequencerProcessor(const ProcessorCreationRecord& record = {},
                                    const ProcessorCreationParameters& parameters = {});
    // Starts with a note room of one event: the full one comes later (swapNoteRoom), ahead of the
    // first clip. Notes past the room are dropped and counted by it.
    struct RoomLater
    {
    };
    explicit NoteSequencerProcessor(RoomLater);

    const Outport* getOutport(std::int32_t port) override;
    std::int32_t outportCount() override { return 2; }

    const EventBuffer<SequencerNoteEvent>& notes() const noexcept { return *notes_; }
    // Takes `room` (note records, made on the model thread) as outport 0's and gives back the one
    // it had. Between slices on the audio thread, or while the processor is not reachable;
    // allocates and frees nothing.
    std::unique_ptr<EventBufferBase> swapNoteRoom(std::unique_ptr<EventBufferBase> room) noexcept;
    const EventBuffer<ClipEvent>& loopRestarts() const noexcept { return restarts_; }
    std::int32_t timelineKind() const noexcept { return timelineKind_; }
    bool isSounding(std::int32_t key) const noexcept { return key >= 0 && key < keyCount && sounding_[key]; }
    double clipEnd() const noexcept { return clipEnd_; }
    std::uint32_t droppedInputs() const noexcept { return droppedInputs_; }
    std::uint32_t droppedNotes() const noexcept { return droppedNotes_; }

    // Hooks of the walk.
    void beginSlice();
    void checkSlice() {}
    void handleInput(const ClipEvent& event);
    void emitStart(std::int32_t time, SequencedEvent* event, double offset);
    void emitStop(std::int32_t time, const PlayingNoteEvent& record);
    void startIfIdle(std::int32_t time, SequencedEvent* event, double offset);
    void resyncStart(std::int32_t time, SequencedEvent* event, double offset);
    void initRecord(PlayingNoteEvent& record, SequencedEvent* event);
    bool collectOnResync(const PlayingNoteEvent& record);
    bool alwaysRestart() const noexcept { return timelineKind_ == audioNotes; }
    double rangeLimit() const noexcept { return clipEnd_; }
    double shuffled(double beat) const;
    void loopWrapped(std::int32_t time);
    void startAtPlayback(std::int32_t time);
    void endSlice() { flushDeferred(); }
    // The clip's note timeline was removed: so is the clip.
    void letGoOfContent() noexcept { content_ = nullptr; }

private:
    static std::int32_t keyOf(const SequencedNote& note);
    void start(std::int32_t time, SequencedEvent* event, double offset, bool resync);
    void noteOn(std::int32_t time, SequencedEvent& event, SequencedNote& note, double offset,
                std::int32_t key, bool force);
    void write(const SequencerNoteEvent& event) { notes_->push(event); }
    void flushDeferred();
    bool deferredWaits(std::int32_t key) const noexcept
    {
        return key >= 0 && key < keyCount && deferred_[std::size_t(key)].kind != emptyKind;
    }
    static SequencerNoteEvent emptyRecord() noexcept
    {
        SequencerNoteEvent record{};
        record.kind = emptyKind;
        return record;
    }

    SwappableEventOutport noteOutport_;
    EventOutport restartOutport_{PortKind::clipLane, outportCapacity};
    EventBuffer<SequencerNoteEvent>* notes_ = &noteOutport_.writable<SequencerNoteEvent>();
    EventBuffer<ClipEvent>& restarts_ = restartOutport_.writable<ClipEvent>();
    std::int32_t timelineKind_ = nothing;
    SequencedNoteClip* content_ = nullptr;
    std::bitset<keyCount> sounding_;
    std::array<SequencerNoteEvent, keyCount> deferred_;
    bool stopAtClipEnd_ = false;
    double clipEnd_ = noClipEnd;
    std::uint32_t droppedInputs_ = 0;
    std::uint32_t droppedNotes_ = 0;
};

} // namespace engine
