#pragma once

#include "engine/core/port/Event.h"
#include "engine/core/port/EventBuffer.h"

#include <cstdint>
#include <memory>

namespace engine {

struct BlockContext;

// The state every voice of a note lane begins with.
struct NoteVoiceState
{
    bool active = false;   // allocated to a note
    bool finished = false; // released and done, not yet reusable
    bool held = false;     // its note is on
    std::int32_t key = -1;
};

// The N voices of one kind of note of a note lane, and how notes find them. A note on takes the
// first voice that is neither active nor finished; with all N taken it steals the voice after the
// one allocated last (wrapping), which first gets a note off for its old key. A note off releases
// the first held voice of its key. Only the leading `highWater` voices are visited.
//
// Voice supplies: `state` (NoteVoiceState); play(note, context) hands it a note record;
// stealNoteOff(note, oldKey, context) ends its old note when stolen; process(context) runs it and
// clears its notes; releasesOnNoteOff tells whether a note off finishes the voice at once
// (instrument voices) or its processing decides (audio voices, when their player falls silent).
//
// Voices are made with the container on the model thread; everything else runs on the audio
// thread and allocates nothing. A note record of another kind than note on or off is dropped and
// counted.
template <typename Voice, std::int32_t N> class NoteSequencerVoiceContainer
{
public:
    static constexpr std::int32_t voiceCount = N;

    template <typename... Args>
    explicit NoteSequencerVoiceContainer(const Args&... args)
        : voices_(std::make_unique<Voice[]>(std::size_t(N)))
    {
        for (std::int32_t i = 0; i < N; ++i)
            voices_[std::size_t(i)].setUp(args...);
    }

    Voice& voice(std::int32_t index) noexcept { return voices_[std::size_t(index)]; }
    const Voice& voice(std::int32_t index) const noexcept { return voices_[std::size_t(index)]; }
    std::int32_t highWater() const noexcept { return highWater_; }
    std::int32_t lastAllocated() const noexcept { return lastAllocated_; }
    std::uint32_t droppedNotes() const noexcept { return droppedNotes_; }

    // Hands the slice's note records to the voices, in order.
    void dispatch(const EventBuffer<SequencerNoteEvent>& notes, const BlockContext& context) noexcept
    {
        for (const SequencerNoteEvent& note : notes) {
            if (note.kind == 0)
                noteOn(note, context);
            else if (note.kind == 1)
                noteOff(note, context);
            else
                ++droppedNotes_;
        }
    }

    // Runs the voices in use, in index order: a voice no longer active becomes free; an active and
    // finished one runs a last time and is let go; every other active voice runs. after(voice) is
    // called right after each voice ran, before the next one runs (a lane whose voices share rooms
    // takes a voice's events out there).
    void processVoices(const BlockContext& context) noexcept
    {
        processVoices(context, [](Voice&) noexcept {});
    }
    template <typename After> void processVoices(const BlockContext& context, After&& after) noexcept
    {
        const std::int32_t n = highWater_ < N ? highWater_ : N;
        highWater_ = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            Voice& v = voices_[std::size_t(i)];
            if (!v.state.active) {
                v.state.finished = false;
                continue;
            }
            // A voice that finishes in this run runs once more in the next slice.
            const bool lastRun = v.state.finished;
            v.process(context);
            after(v);
            if (lastRun)
                v.state.active = false;
            highWater_ = i + 1;
        }
    }

    // Calls f(voice) for every voice below highWater that is active or finished: the voices whose
    // outputs this slice holds.
    template <typename F> void forEachSounding(F&& f)
    {
        for (std::int32_t i = 0; i < highWater_; ++i) {
            Voice& v = voices_[std::size_t(i)];
            if (v.state.active || v.state.finished)
                f(v);
        }
    }

private:
    void noteOn(const SequencerNoteEvent& note, const BlockContext& context) noexcept
    {
        std::int32_t index = -1;
        for (std::int32_t i = 0; i < N; ++i) {
            const NoteVoiceState& s = voices_[std::size_t(i)].state;
            if (!s.active && !s.finished) {
                index = i;
                break;
            }
        }
        Voice* v;
        if (index >= 0) {
            v = &voices_[std::size_t(index)];
            v->state.active = true;
            lastAllocated_ = index;
            highWater_ = index + 1 > highWater_ ? index + 1 : highWater_;
        } else {
            lastAllocated_ = lastAllocated_ + 1 < N ? lastAllocated_ + 1 : 0;
            v = &voices_[std::size_t(lastAllocated_)];
            if (v->state.held) {
                v->state.held = false;
                v->stealNoteOff(note, v->state.key, context);
            }
            // A stolen voice that had finished its old note plays the new one: it must not be let
            // go at its last run.
            v->state.finished = false;
        }
        v->state.key = note.key;
        v->state.held = true;
        v->play(note, context);
    }

    void noteOff(const SequencerNoteEvent& note, const BlockContext& context) noexcept
    {
        for (std::int32_t i = 0; i < highWater_; ++i) {
            Voice& v = voices_[std::size_t(i)];
            if (v.state.active && v.state.held && v.state.key == note.key) {
                v.state.held = false;
                v.play(note, context);
                if constexpr (Voice::releasesOnNoteOff)
                    v.state.finished = true;
                return;
            }
        }
    }

    std::unique_ptr<Voice[]> voices_;
    std::int32_t highWater_ = 0;
    std::int32_t lastAllocated_ = 0;
    std::uint32_t droppedNotes_ = 0;
};

} // namespace engine
