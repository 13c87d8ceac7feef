#include "engine/core/sequencing/NoteAutomationSequencerProcessor.h"

#include "engine/core/sequencing/NoteSequencingTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

using testsupport::PlayedNoteEvent;
using testsupport::TestClipNote;
using testsupport::TestExpression;
using testsupport::TestTransport;

// One expression sequencer fed by hand: note records go in at frame 0 of the next slice (48 kHz,
// 120 bpm, 240-frame slices); its events are collected with their song beats.
struct ExpressionRun
{
    explicit ExpressionRun(std::int32_t expression)
    {
        sequencer.setExpression(expression);
        sequencer.connectInport(0, &input);
        transport.start();
    }
    void noteOn(TestClipNote& note, double position = 0)
    {
        SequencerNoteEvent on{};
        on.kind = 0;
        on.key = note.key;
        on.position = position;
        on.event = &note;
        pending.push(on);
    }
    void send(std::int32_t kind, std::int32_t key)
    {
        SequencerNoteEvent e{};
        e.kind = kind;
        e.key = key;
        pending.push(e);
    }
    void runTo(double beat)
    {
        while (transport.song < beat - 1e-9) {
            const BlockContext& context = transport.slice(240);
            auto& in = input.writable<SequencerNoteEvent>();
            in.clear();
            for (const SequencerNoteEvent& e : pending)
                in.push(e);
            pending.clear();
            sequencer.process(context);
            for (const NoteEvent& e : sequencer.events())
                events.push_back(PlayedNoteEvent::of(e, context));
        }
    }

    TestTransport transport;
    EventOutport input{PortKind::sequencerNote, 32};
    EventBuffer<SequencerNoteEvent> pending{32};
    NoteAutomationSequencerProcessor sequencer;
    std::vector<PlayedNoteEvent> events;
};

// A note without the expression's timeline sends the neutral value once at its start: volume 1,
// every other expression 0, each of its own kind.
TEST(NoteAutomationSequencer, NoteWithoutTimelineSendsTheNeutralValue)
{
    const float neutral[] = {0, 1, 0, 0, 0};
    for (std::int32_t expression = 0; expression < 5; ++expression) {
        TestClipNote note(0, 1, 64);
        ExpressionRun run(expression);
        run.noteOn(note);
        run.runTo(1);
        const float v = neutral[expression];
        EXPECT_EQ(run.events, (std::vector<PlayedNoteEvent>{{0, 2 + expression, 64, v, v, 0, 0, 0}}));
        EXPECT_EQ(run.sequencer.key(), -1);
    }
}

// A timeline starting after the note: the first point's value at the note's start, then each
// point's segment at its frame; the note off sends nothing and the expression keeps its value.
TEST(NoteAutomationSequencer, TimelineAfterTheNoteStartSendsTheFirstValueThenItsPoints)
{
    TestExpression volume({{1, 0.5, 0.25}, {3, 1.0, 0}});
    TestClipNote note(0, 4, 60);
    note.expressions[1] = &volume.timeline;
    ExpressionRun run(1);
    run.noteOn(note);
    run.runTo(2);
    run.send(1, 60);
    run.runTo(5);
    const std::vector<PlayedNoteEvent> expected = {{0, 3, 60, 0.5f, 0.5f, 0, 0, 0},
                                                   {1, 3, 60, 0.5f, 1.0f, 0, 0.5f, 0.25f}};
    EXPECT_EQ(run.events, expected);
    EXPECT_EQ(run.sequencer.key(), -1);
    EXPECT_FALSE(run.sequencer.isPlaying());
}

// A start at a position into the note sends the segment there with its phase; positions that a
// float cannot tell apart start at the same place.
TEST(NoteAutomationSequencer, StartInsideTheNoteSendsTheSegmentAtItsPhase)
{
    TestExpression pan({{0, -1, 0}, {2, 1, 0.5}, {4, 0, 0}});
    for (const double position : {1.5, 1.5 + 1e-12}) {
        TestClipNote note(0, 4, 61);
        note.expressions[2] = &pan.timeline;
        ExpressionRun run(2);
        run.noteOn(note, position);
        run.runTo(1);
        const std::vector<PlayedNoteEvent> expected = {{0, 4, 61, -1, 1, 0.75f, 0.5f, 0},
                                                       {0.5, 4, 61, 1, 0, 0, 0.5f, 0.5f}};
        EXPECT_EQ(run.events, expected) << position;
    }
}

// Input of another kind changes nothing; a new note replaces the timeline followed.
TEST(NoteAutomationSequencer, OtherKindsChangeNothingAndANewNoteTakesOver)
{
    TestExpression first({{0, 0.25, 0}, {1, 0.5, 0}});
    TestExpression second({{0, -0.5, 0}});
    TestClipNote a(0, 2, 60);
    TestClipNote b(0, 2, 62);
    a.expressions[0] = &first.timeline;
    b.expressions[0] = &second.timeline;
    ExpressionRun run(0);
    run.noteOn(a);
    run.runTo(0.5);
    run.send(5, 60);
    run.send(9, 60);
    run.runTo(0.75);
    EXPECT_EQ(run.sequencer.key(), 60);
    run.noteOn(b);
    run.runTo(2);
    // At a point's own start: the value before it (the first point's), then the point reached.
    const std::vector<PlayedNoteEvent> expected = {{0, 2, 60, 0.25f, 0.25f, 0, 0, 0},
                                                   {0, 2, 60, 0.25f, 0.5f, 0, 1, 0},
                                                   {0.75, 2, 62, -0.5f, -0.5f, 0, 0, 0},
                                                   {0.75, 2, 62, -0.5f, -0.5f, 0, 0, 0}};
    EXPECT_EQ(run.events, expected);
    EXPECT_EQ(first.timeline.slots[0], nullptr); // the old timeline was left
}

} // namespace
} // namespace engine
