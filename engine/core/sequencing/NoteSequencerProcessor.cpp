/*
 * Turns the notes of a clip's timeline into note on and note off records on an outport, for
 * instrument and audio clips alike. handleInput starts or stops a clip; the starts and stops of
 * its events then end in noteOn and emitStop, which write the records. When all notes stop at
 * once, as at a loop seam, the note offs of unfinished instrument notes wait in deferred_, one
 * slot per key. startAtPlayback then resumes the notes that span the seam, and flushDeferred
 * writes the note offs nobody claimed.
 */
#include "engine/core/sequencing/NoteSequencerProcessor.h"

#include "engine/core/graph/EngineNode.h"

#include <algorithm>

namespace engine {

NoteSequencerProcessor::NoteSequencerProcessor(const ProcessorCreationRecord&,
                                               const ProcessorCreationParameters&)
    : noteOutport_(PortKind::sequencerNote, noteCapacity)
{
    // flushDeferred writes out every slot whose kind is not emptyKind, so the table must start out
    // filled with empty records.
    deferred_.fill(emptyRecord());
}

// Starts with room for a single event; swapNoteRoom brings in a larger one later.
NoteSequencerProcessor::NoteSequencerProcessor(RoomLater) : noteOutport_(PortKind::sequencerNote, 1)
{
    deferred_.fill(emptyRecord());
}

std::unique_ptr<EventBufferBase>
NoteSequencerProcessor::swapNoteRoom(std::unique_ptr<EventBufferBase> room) noexcept
{
    std::unique_ptr<EventBufferBase> old = noteOutport_.swapRoom(std::move(room));
    // notes_ points at the outport's current buffer, so it has to be taken anew after the swap,
    // before the caller disposes of the old room.
    notes_ = &noteOutport_.writable<SequencerNoteEvent>();
    return old;
}

const Outport* NoteSequencerProcessor::getOutport(std::int32_t port)
{
    if (port == 0)
        return &noteOutport_;
    return port == 1 ? &restartOutport_ : nullptr;
}

void NoteSequencerProcessor::beginSlice()
{
    // Only the output buffers are emptied; note offs waiting in deferred_ stay.
    notes_->clear();
    restarts_.clear();
}

void NoteSequencerProcessor::handleInput(const ClipEvent& event)
{
    if (event.kind == 0) {
        auto* clip = dynamic_cast<SequencedNoteClip*>(event.target);
        SequencedTimeline* timeline = clip ? clip->noteTimeline() : nullptr;
        // A target that is no note clip, or has no timeline, is counted and leaves the present
        // playback as it was.
        if (!timeline) {
            ++droppedInputs_;
            return;
        }
        timelineKind_ = clip->holdsAudioNotes() ? audioNotes : instrumentNotes;
        setTimeline(timeline);
        setLoopSource(clip->cueMarkers());
        content_ = clip;
        stopAtClipEnd_ = event.arrangement;
        const double playStart = clip->clipPlayStart();
        clipEnd_ = stopAtClipEnd_ ? playStart + clip->clipDuration() : noClipEnd;
        const double from = event.position + playStart;
        startPlayback(event.time, from);
        // A start folded back into the loop has played the folded loops already: the end comes
        // that much sooner.
        if (stopAtClipEnd_)
            clipEnd_ -= from - position();
    } else if (event.kind == 1) {
        // The notes stop while timelineKind_ still has its value, because emitStop reads it to
        // fill isAudio and to decide whether a note off may wait.
        if (playing_) {
            playing_ = false;
            stopAllEvents(event.time);
        }
        setTimeline(nullptr);
        timelineKind_ = nothing;
        content_ = nullptr;
        stopAtClipEnd_ = false;
        clipEnd_ = noClipEnd;
    } else {
        // Only clip playback commands reach the note sequencer.
        ++droppedInputs_;
    }
}

std::int32_t NoteSequencerProcessor::keyOf(const SequencedNote& note)
{
    return note.isAudioNote() ? 0 : note.pitch();
}

void NoteSequencerProcessor::initRecord(PlayingNoteEvent& record, SequencedEvent* event)
{
    const SequencedNote* note = event->asNote();
    if (!note)
        return;
    // The record keeps its own copy of the key and note off values, so emitStop needs nothing from
    // the note itself.
    record.id = keyOf(*note);
    record.fadeOut = note->fadeOut();
    record.noteOffVelocity = note->noteOffVelocity();
}

bool NoteSequencerProcessor::collectOnResync(const PlayingNoteEvent& record)
{
    const SequencedNote* note = record.event->asNote();
    return note && note->isEffectivelyMuted();
}

double NoteSequencerProcessor::shuffled(double beat) const
{
    return content_ && content_->shuffle() ? context().applyGrooveOffset(beat) : beat;
}

void NoteSequencerProcessor::emitStart(std::int32_t time, SequencedEvent* event, double offset)
{
    if (SequencedNote* note = event->asNote())
        noteOn(time, *event, *note, offset, keyOf(*note), restarting());
}

void NoteSequencerProcessor::noteOn(std::int32_t time, SequencedEvent& event, SequencedNote& note,
                                    double offset, std::int32_t key, bool force)
{
    // The key indexes deferred_ and sounding_, so one out of range must not get past here.
    if (key < 0 || key >= keyCount) {
        ++droppedNotes_;
        return;
    }
    const BlockContext& slice = context();
    const bool audio = note.isAudioNote();
    double accent = 0;
    // Time counts 1/256 frames, so 2560 reads the table at frame 10. The accent adds to the
    // velocity: 0.5 with a table value of 0.5 and an accent of 0.2 gives 0.6. An audio note starts
    // from 0 and carries the accent alone.
    if (slice.grooveOffsetTable && slice.frames > 0 && content_)
        accent =
            double(slice.grooveOffsetTable[std::clamp(time >> 8, 0, slice.frames - 1)]) * content_->accent();
    const double velocity = (audio ? 0.0 : double(note.noteOnVelocity())) + accent;

    SequencerNoteEvent on{};
    on.time = time;
    on.kind = noteOnKind;
    on.key = key;
    on.velocity = static_cast<float>(std::clamp(velocity, 0.0, 1.0));
    on.position = offset;
    on.isAudio = audio;
    on.fade = force || (audio && note.fadeIn());
    on.duration = event.duration();
    on.event = note.noteNode();
    // A waiting note off goes out before the new note on for its key. An offset above 0 means the
    // note goes on from its middle, so both are tied; at offset 0 it is a fresh start and they
    // stay untied. Emptying the slot keeps flushDeferred from writing the note off again.
    if (timelineKind_ == instrumentNotes && deferredWaits(key)) {
        SequencerNoteEvent& off = deferred_[std::size_t(key)];
        if (offset > 0)
            off.tied = on.tied = true;
        write(off);
        off = emptyRecord();
    }
    write(on);
    sounding_.set(std::size_t(key));
}

void NoteSequencerProcessor::emitStop(std::int32_t time, const PlayingNoteEvent& record)
{
    const std::int32_t key = record.id;
    if (key < 0 || key >= keyCount)
        return; // its note on was never written
    SequencerNoteEvent off{};
    off.time = time;
    off.kind = noteOffKind;
    off.key = key;
    off.velocity = record.noteOffVelocity;
    off.isAudio = timelineKind_ == audioNotes;
    off.fade = restarting() || record.fadeOut;
    // Beats the note still had to play, counted only when everything stops. With no shuffle, an
    // end at 4 stopped at 3 leaves 1, so the note off waits; an end at 3.0005 counts as finished
    // and is written at once.
    const double remaining = stoppingAll() && !record.endBySeconds ? shuffled(record.end) - position() : 0.0;
    if (timelineKind_ == instrumentNotes && stoppingAll() && remaining > 0.001)
        deferred_[std::size_t(key)] = off;
    else
        write(off);
    sounding_.reset(std::size_t(key));
}

void NoteSequencerProcessor::startIfIdle(std::int32_t time, SequencedEvent* event, double offset)
{
    start(time, event, offset, false);
}

void NoteSequencerProcessor::resyncStart(std::int32_t time, SequencedEvent* event, double offset)
{
    start(time, event, offset, true);
}

void NoteSequencerProcessor::start(std::int32_t time, SequencedEvent* event, double offset, bool resync)
{
    // An event that is already playing goes on undisturbed.
    if (!event || holds(event))
        return;
    const SequencedNote* note = event->asNote();
    if (!note) {
        ++droppedNotes_;
        return;
    }
    const std::int32_t key = keyOf(*note);
    if (timelineKind_ == audioNotes) {
        if (recordCount() > 0) // one audio note at a time
            stopRecordAt(time, 0);
    } else {
        if (key < 0 || key >= keyCount) {
            ++droppedNotes_;
            return;
        }
        stopEvent(time, key); // the same key restarts
    }
    // The earlier note has been stopped by now, even if the new one is muted and stays silent. On
    // a resync an instrument note starts only if a note off waits for its key, so notes that were
    // not sounding are not picked up midway.
    if (!note->isEffectivelyMuted() && (!resync || timelineKind_ == audioNotes || deferredWaits(key)))
        startEvent(time, event, offset);
}

void NoteSequencerProcessor::loopWrapped(std::int32_t time)
{
    restarts_.push({time, 0.0, nullptr, 2, stopAtClipEnd_});
    // The position jumps back by one loop length, so the end moves with it: 16 becomes 12 after a
    // loop of 4 beats.
    if (stopAtClipEnd_)
        clipEnd_ -= loopLength();
}

void NoteSequencerProcessor::startAtPlayback(std::int32_t time)
{
    const std::int32_t current = eventIndex();
    if (current < 0)
        return; // before the first note the deferred note offs wait until the end of the slice
    const double p = position();
    if (timelineKind_ == audioNotes) {
        SequencedEvent* event = eventAt(current);
        const SequencedNote* note = event ? event->asNote() : nullptr;
        // Only the current audio note can resume, from as far in as the position lies: a note from
        // 1 at position 2.5 starts at offset 1.5.
        if (note && !note->isEffectivelyMuted() && stillSounds(*event, p))
            startEvent(time, event, p - event->start());
    } else {
        // No chasing: only notes that sounded across the seam go on.
        for (std::int32_t i = 0; i <= current; ++i) {
            SequencedEvent* event = eventAt(i);
            const SequencedNote* note = event ? event->asNote() : nullptr;
            // Earlier events are searched too, since a long note may outlast the starts of later
            // ones. The waiting note off is the proof that the key was sounding at the seam.
            if (note && !note->isEffectivelyMuted() && deferredWaits(note->pitch()) &&
                p < BlockContext::roundBeat(event->start() + event->duration()))
                startEvent(time, event, p - event->start());
        }
    }
    // This has to come after the restarts: flushing first would empty the slots that show which
    // notes may go on.
    flushDeferred();
}

void NoteSequencerProcessor::flushDeferred()
{
    for (std::int32_t key = 0; key < keyCount; ++key) {
        SequencerNoteEvent& off = deferred_[std::size_t(key)];
        if (off.kind == emptyKind)
            continue;
        // The note off keeps the time at which its note was stopped, not the time of the flush.
        write(off);
        off = emptyRecord();
        sounding_.reset(std::size_t(key));
    }
}

} // namespace engine
