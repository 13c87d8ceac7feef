/*
 * Stands in for the document's notes and clips, so that a sequencer can play content built in a
 * few lines. Clips and expressions own their events on the heap, while their timelines hold plain
 * pointers to the same objects, which the sequencer reads through the virtual interfaces.
 * ClipInput carries a launch or stop into one slice, and the two played structs turn what comes
 * out into values that compare with ==. A launched clip must stay alive until the sequencer has
 * been told that its timeline is gone.
 */
#pragma once
// Fixtures of the note sequencing tests and benchmarks: notes, note clips and expression timelines
// from plain fields, and the note records and note events as the tests compare them.

#include "engine/core/player/AudioNoteSource.h"
#include "engine/core/sequencing/NoteLaneSequencerChain.h"
#include "engine/core/sequencing/NoteSequencerProcessor.h"
#include "engine/core/sequencing/SequencedNote.h"
#include "engine/core/sequencing/SequencingTestSupport.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace engine::testsupport {

// An expression timeline: automation points (TestPoint) in a timeline.
struct TestExpression
{
    // Points enter the timeline in the order listed; nothing here sorts them.
    explicit TestExpression(std::initializer_list<std::array<double, 3>> points)
    {
        for (const auto& p : points)
            owned.push_back(std::make_unique<TestPoint>(p[0], p[1], p[2]));
        for (auto& p : owned)
            timeline.events.push_back(p.get());
    }
    std::vector<std::unique_ptr<TestPoint>> owned;
    TestTimeline timeline;
};

// One object is node, event and note at once, so node(), asNote() and noteNode() all return it.
// The getters read the public fields at each call, so a test may still change a note after adding
// it.
class TestClipNote final : public TargetNode, public SequencedEvent, public SequencedNote
{
public:
    TestClipNote(double start, double length, std::int32_t key, float velocity = 0.5f)
        : startBeat(start), length(length), key(key), onVelocity(velocity)
    {
    }

    double start() const override { return startBeat; }
    double duration() const override { return length; }
    bool isTimeBased() const override { return timeBased; }
    double durationSeconds() const override { return seconds; }
    EngineNode* node() override { return this; }
    SequencedNote* asNote() override { return this; }

    bool isAudioNote() const override { return audio; }
    bool isEffectivelyMuted() const override { return muted; }
    std::int32_t pitch() const override { return key; }
    float noteOnVelocity() const override { return onVelocity; }
    float noteOffVelocity() const override { return offVelocity; }
    bool fadeIn() const override { return fadeInOn; }
    bool fadeOut() const override { return fadeOutOn; }
    const AudioNoteSource* audioSource() const override { return source; }
    SequencedTimeline* expressionTimeline(std::int32_t index) const override
    {
        // An index out of range gives null, the same answer as a slot that was never set.
        return index >= 0 && index < expressionCount ? expressions[std::size_t(index)] : nullptr;
    }
    EngineNode* noteNode() override { return this; }

    double startBeat;
    double length;
    std::int32_t key;
    float onVelocity;
    // Differs from the default note-on velocity of 0.5, so a test can tell which of the two a
    // record carries.
    float offVelocity = 0.25f;
    bool audio = false;
    bool muted = false;
    bool timeBased = false;
    double seconds = 0;
    bool fadeInOn = false;
    bool fadeOutOn = false;
    const AudioNoteSource* source = nullptr;
    // Not owned: a timeline put here must outlive the note's use of it.
    std::array<SequencedTimeline*, expressionCount> expressions{};
};

// A note clip: its notes (owned, sorted by start) in its note timeline, its loop, play start,
// duration, shuffle and accent.
class TestNoteClip final : public TargetNode, public SequencedNoteClip
{
public:
    explicit TestNoteClip(double length = 4, bool audio = false) : length(length), audio(audio) {}

    // Appends without sorting, so notes must be added in ascending start order. The returned
    // reference stays valid as more notes are added, since the vector moves only the pointers.
    TestClipNote& add(double start, double duration, std::int32_t key, float velocity = 0.5f)
    {
        notes.push_back(std::make_unique<TestClipNote>(start, duration, key, velocity));
        notes.back()->audio = audio;
        timeline.events.push_back(notes.back().get());
        return *notes.back();
    }

    SequencedTimeline* noteTimeline() override { return &timeline; }
    bool holdsAudioNotes() const override { return audio; }
    const LoopSource* cueMarkers() override { return loop.get(); }
    double clipPlayStart() const override { return playStart; }
    double clipDuration() const override { return length; }
    bool shuffle() const override { return shuffleOn; }
    double accent() const override { return accentAmount; }

    // Takes a length, not an end: setLoop(1, 2) wraps at beat 3. A second call frees the earlier
    // loop, so a pointer got from cueMarkers() before it dangles.
    void setLoop(double start, double loopLength) { loop = std::make_unique<TestLoop>(start, loopLength); }

    double length;
    bool audio;
    double playStart = 0;
    bool shuffleOn = false;
    double accentAmount = 0;
    std::unique_ptr<TestLoop> loop;
    std::vector<std::unique_ptr<TestClipNote>> notes;
    TestTimeline timeline;
};

// A clip-event input of one slice.
struct ClipInput
{
    ClipInput() { port.writable<ClipEvent>().clear(); }
    // Replaces the previous slice's events. An empty list is needed on slices without input, or
    // the last launch would be read again.
    void set(std::initializer_list<ClipEvent> events)
    {
        auto& buffer = port.writable<ClipEvent>();
        buffer.clear();
        for (const ClipEvent& e : events)
            buffer.push(e);
    }
    EventOutport port{PortKind::clipLane, 32};
};

// A note record as the tests compare it: kind, key, the song beat of its frame (to 1/1024 beat)
// and its tie.
struct PlayedNote
{
    static PlayedNote of(const SequencerNoteEvent& e, const BlockContext& context)
    {
        // The low eight bits of time are a fraction of a frame: 61440 >> 8 is frame 240.
        return {e.kind, e.key, PlayedCommand::onGrid(context.beatAtFrame(e.time >> 8)), e.tied};
    }
    std::int32_t kind;
    std::int32_t key;
    double song;
    bool tied;
    // Compares song exactly, which works because of() rounds to the grid: 0.625 is 640/1024, which
    // a double holds without error.
    friend bool operator==(const PlayedNote&, const PlayedNote&) = default;
    // GoogleTest finds this by argument-dependent lookup and prints it when an expectation fails.
    friend void PrintTo(const PlayedNote& p, std::ostream* out)
    {
        *out << (p.kind == 0   ? "on "
                 : p.kind == 1 ? "off "
                               : "kind ")
             << p.key << " at " << p.song << (p.tied ? " tied" : "");
    }
};

// A note event as the tests compare it: its song beat (to 1/1024 beat), kind, key and fields.
struct PlayedNoteEvent
{
    static PlayedNoteEvent of(const NoteEvent& e, const BlockContext& context)
    {
        // Filled by member order, so the event's position lands in phase; reordering the members
        // would silently swap values of the same type.
        return {PlayedCommand::onGrid(context.beatAtFrame(e.time >> 8)),
                e.kind,
                e.key,
                e.value,
                e.to,
                e.position,
                e.rate,
                e.curve};
    }
    double song;
    std::int32_t kind;
    std::int32_t key;
    float value;
    float to;
    float phase;
    float rate;
    float curve;
    friend bool operator==(const PlayedNoteEvent&, const PlayedNoteEvent&) = default;
    friend void PrintTo(const PlayedNoteEvent& e, std::ostream* out)
    {
        *out << "{" << e.song << " kind " << e.kind << " key " << e.key << " " << e.value << " -> " << e.to
             << " phase " << e.phase << " +" << e.rate << " curve " << e.curve << "}";
    }
};

} // namespace engine::testsupport
