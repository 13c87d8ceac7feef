#include "engine/core/sequencing/NoteSequencerProcessor.h"

#include "engine/core/sequencing/NoteSequencingTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace engine {
namespace {

using testsupport::ClipInput;
using testsupport::PlayedNote;
using testsupport::TestNoteClip;
using testsupport::TestTransport;

constexpr PlayedNote on(std::int32_t key, double song, bool tied = false)
{
    return {0, key, song, tied};
}
constexpr PlayedNote off(std::int32_t key, double song, bool tied = false)
{
    return {1, key, song, tied};
}

// A note sequencer on a playing transport (48 kHz, 120 bpm, slices of 240 frames: 1/100 beat): launches go in
// at frame 0 of the next slice; every note record and loop restart is collected with the song beat of its
// frame.
struct NoteRun
{
    NoteRun()
    {
        sequencer.connectInport(0, &input.port);
        transport.start();
    }
    void launch(TestNoteClip& clip, bool arrangement, double position = 0)
    {
        pending = {0, position, &clip, 0, arrangement};
        hasPending = true;
    }
    void stop()
    {
        pending = {0, 0, nullptr, 1, false};
        hasPending = true;
    }
    void runTo(double beat, std::int32_t frames = 240)
    {
        while (transport.song < beat - 1e-9) {
            BlockContext context = transport.slice(frames);
            if (adjust)
                adjust(context);
            if (hasPending)
                input.set({pending});
            else
                input.set({});
            hasPending = false;
            sequencer.process(context);
            for (const SequencerNoteEvent& e : sequencer.notes()) {
                notes.push_back(PlayedNote::of(e, context));
                records.push_back(e);
            }
            for (const ClipEvent& e : sequencer.loopRestarts())
                restarts.push_back(testsupport::PlayedCommand::onGrid(context.beatAtFrame(e.time >> 8)));
        }
    }

    TestTransport transport;
    ClipInput input;
    NoteSequencerProcessor sequencer;
    ClipEvent pending{};
    bool hasPending = false;
    std::function<void(BlockContext&)> adjust;
    std::vector<PlayedNote> notes;
    std::vector<SequencerNoteEvent> records;
    std::vector<double> restarts;
};

// A 4-beat arrangement clip whose content loops every 3 beats plays its content up to beat 4 of the
// unwrapped clip: the wrap at 3 writes one loop restart, and no note starts at or after the end.
TEST(NoteSequencer, ArrangementClipLoopsUpToItsEnd)
{
    TestNoteClip clip(4);
    clip.setLoop(0, 3);
    clip.add(0, 0.5, 60);
    clip.add(1, 0.5, 62);
    clip.add(2, 0.5, 64);
    clip.add(2.5, 0.25, 65);
    NoteRun run;
    run.launch(clip, true);
    run.runTo(8);

    const std::vector<PlayedNote> expected = {on(60, 0), off(60, 0.5), on(62, 1),   off(62, 1.5),
                                              on(64, 2), off(64, 2.5), on(65, 2.5), off(65, 2.75),
                                              on(60, 3), off(60, 3.5)};
    EXPECT_EQ(run.notes, expected);
    EXPECT_EQ(run.restarts, std::vector<double>{3.0});
    EXPECT_TRUE(run.records.front().position == 0 && run.records.front().duration == 0.5);
}

// A launcher clip has no end: it loops until the stop.
TEST(NoteSequencer, LauncherClipLoopsUntilStopped)
{
    TestNoteClip clip(2);
    clip.setLoop(0, 2);
    clip.add(0, 1.5, 60);
    NoteRun run;
    run.launch(clip, false);
    run.runTo(5);
    run.stop();
    run.runTo(6);
    const std::vector<PlayedNote> expected = {on(60, 0),    off(60, 1.5), on(60, 2),
                                              off(60, 3.5), on(60, 4),    off(60, 5)};
    EXPECT_EQ(run.notes, expected);
    EXPECT_EQ(run.restarts, (std::vector<double>{2, 4}));
}

// A note held across the loop seam gives one tied note off and note on at the wrap; one ending
// exactly at the seam an ordinary note off. Neither is chased at the launch.
TEST(NoteSequencer, HeldNoteAcrossTheSeamIsTied)
{
    TestNoteClip clip(8);
    clip.setLoop(1, 2);
    clip.add(0.5, 3.5, 60); // sounds across the seam at 3 and again at the loop start 1
    clip.add(2, 1, 62);     // ends at the seam
    NoteRun run;
    run.launch(clip, false);
    run.runTo(3.5);
    const std::vector<PlayedNote> expected = {on(60, 0.5), on(62, 2), off(62, 3), off(60, 3, true),
                                              on(60, 3, true)};
    EXPECT_EQ(run.notes, expected);
    EXPECT_DOUBLE_EQ(run.records.back().position, 0.5); // 0.5 beat into the note at the loop start
}

// Launched in the middle of a note: no chasing, the note waits for its next start.
TEST(NoteSequencer, LaunchInsideANoteDoesNotChaseIt)
{
    TestNoteClip clip(4);
    clip.add(0, 2, 60);
    clip.add(3, 0.5, 62);
    NoteRun run;
    run.launch(clip, false, 1);
    run.runTo(3);
    EXPECT_EQ(run.notes, (std::vector<PlayedNote>{on(62, 2), off(62, 2.5)}));
}

TEST(NoteSequencer, SamePitchAgainStopsTheOldNoteFirst)
{
    TestNoteClip clip(4);
    clip.add(0, 2, 60);
    clip.add(1, 0.5, 60);
    NoteRun run;
    run.launch(clip, false);
    run.runTo(2.5);
    EXPECT_EQ(run.notes, (std::vector<PlayedNote>{on(60, 0), off(60, 1), on(60, 1), off(60, 1.5)}));
}

TEST(NoteSequencer, SecondAudioNoteStopsTheFirst)
{
    TestNoteClip clip(4, true);
    clip.add(0, 2, 0).fadeOutOn = true;
    clip.add(1, 2, 0).fadeInOn = true;
    NoteRun run;
    run.launch(clip, false);
    run.runTo(3.5);
    EXPECT_EQ(run.notes, (std::vector<PlayedNote>{on(0, 0), off(0, 1), on(0, 1), off(0, 3)}));
    ASSERT_EQ(run.records.size(), 4u);
    EXPECT_TRUE(run.records[1].isAudio && run.records[1].fade); // the first note's fade out
    EXPECT_TRUE(run.records[2].isAudio && run.records[2].fade); // the second note's fade in
    EXPECT_EQ(run.records[0].velocity, 0.0f);
}

// Shuffle 1 at rate 1 moves a note at beat 0.5 to 0.625 (its end with it) and leaves whole beats.
TEST(NoteSequencer, ShuffleMovesOffBeatNotes)
{
    TestNoteClip clip(4);
    clip.shuffleOn = true;
    clip.add(0.5, 0.25, 60);
    clip.add(1, 0.5, 62);
    NoteRun run;
    run.adjust = [](BlockContext& c) {
        c.shuffleRate = 1;
        c.shuffleAmount = 1;
    };
    run.launch(clip, false);
    run.runTo(2);
    // g(0.75) = 0.75 + 0.125 × (0.5 − 0.5 cos(1.5π)) = 0.8125.
    EXPECT_EQ(run.notes,
              (std::vector<PlayedNote>{on(60, 0.625), off(60, 0.8125), on(62, 1), off(62, 1.625)}));
}

// Accent: the groove's accent value at the note's frame times the content's accent is added to the
// note-on velocity, clamped to [0, 1].
TEST(NoteSequencer, AccentAddsTheGrooveAccent)
{
    struct Case
    {
        float velocity;
        float groove;
        double accent;
        float expected;
    };
    const Case cases[] = {{0.1f, -0.2f, 1, 0.0f},
                          {0.5f, 0.25f, 1, 0.75f},
                          {0.9f, 0.5f, 1, 1.0f},
                          {0.5f, 0.5f, 0, 0.5f},
                          {0.5f, 0.5f, 0.5, 0.75f}};
    for (const Case& c : cases) {
        TestNoteClip clip(4);
        clip.accentAmount = c.accent;
        clip.add(0.5, 0.5, 60, c.velocity);
        std::vector<float> groove(TestTransport::maxFrames, c.groove);
        NoteRun run;
        run.adjust = [&groove](BlockContext& context) { context.grooveOffsetTable = groove.data(); };
        run.launch(clip, false);
        run.runTo(1);
        ASSERT_EQ(run.records.size(), 2u);
        EXPECT_FLOAT_EQ(run.records[0].velocity, c.expected) << c.velocity << " " << c.groove;
        EXPECT_FLOAT_EQ(run.records[1].velocity, 0.25f); // the note-off velocity
    }
}

// What the sequencer cannot play is dropped and counted: an input of another kind, a launch of
// something that is no note clip, a key outside 0-127; the rest plays on.
TEST(NoteSequencer, UnplayableInputIsDroppedAndCounted)
{
    TestNoteClip clip(4);
    clip.add(0, 0.5, 200);
    clip.add(0.5, 0.5, -1);
    clip.add(1, 0.5, 127);
    NoteRun run;
    run.pending = {0, 0, nullptr, 3, false};
    run.hasPending = true;
    run.runTo(0.25);
    run.pending = {0, 0, nullptr, 0, false}; // a launch of nothing
    run.hasPending = true;
    run.runTo(0.5);
    EXPECT_EQ(run.sequencer.droppedInputs(), 2u);
    run.launch(clip, false);
    run.runTo(2.5);
    EXPECT_EQ(run.notes, (std::vector<PlayedNote>{on(127, 1.5), off(127, 2)}));
    EXPECT_EQ(run.sequencer.droppedNotes(), 2u);
    EXPECT_FALSE(run.sequencer.isSounding(127));
}

// The clip's timeline removed while the sequencer does not run (its track out of the document), and
// the clip, its notes and its loop freed before it runs again: it lets go of them as it is told,
// reads none of them later, and sends the note off of what played as its first slice begins. The
// sanitizers catch a read of the freed clip.
TEST(NoteSequencer, AClipRemovedWhileTheSequencerDoesNotRunIsNotReadAgain)
{
    for (const bool arrangement : {false, true}) {
        SCOPED_TRACE(arrangement ? "arrangement clip" : "launcher clip");
        auto clip = std::make_unique<TestNoteClip>(8);
        clip->setLoop(0, 4);
        clip->shuffleOn = true;
        clip->add(0, 3, 60);
        clip->add(0, 3, 64);
        NoteRun run;
        run.launch(*clip, arrangement);
        run.runTo(1);
        ASSERT_TRUE(run.sequencer.isSounding(60));
        for (EventSequencerProcessor*& slot : clip->timeline.sequencerSlots()) {
            if (slot)
                slot->timelineRemoved();
            slot = nullptr;
        }
        clip.reset();
        EXPECT_EQ(run.sequencer.timeline(), nullptr);
        EXPECT_TRUE(run.sequencer.editPending());
        for (int skipped = 0; skipped < 50; ++skipped)
            run.transport.slice(240);
        run.runTo(2);
        EXPECT_EQ(run.notes, (std::vector<PlayedNote>{on(60, 0), on(64, 0), off(60, 1.5), off(64, 1.5)}));
        EXPECT_FALSE(run.sequencer.isPlaying());
        EXPECT_FALSE(run.sequencer.isSounding(60));
        EXPECT_FALSE(run.sequencer.isSounding(64));
    }
}

} // namespace
} // namespace engine
