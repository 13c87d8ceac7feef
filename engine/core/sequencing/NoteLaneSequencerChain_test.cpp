#include "engine/core/sequencing/NoteLaneSequencerChain.h"

#include "engine/core/player/PlayerFixture.h"
#include "engine/core/sequencing/NoteSequencingTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {
namespace {

using testsupport::ClipInput;
using testsupport::PlayedNoteEvent;
using testsupport::TestClipNote;
using testsupport::TestExpression;
using testsupport::TestNoteClip;
using testsupport::TestTransport;

constexpr std::int32_t rate = 48000; // 24000 frames a beat at 120 bpm

// A chain on a playing transport; a launch goes in at frame 0 of the next slice, and the
// instrument's events are collected with their song beats.
struct ChainRun
{
    explicit ChainRun(std::int32_t block = 240, bool withVoices = true)
        : chain({rate, block}, withVoices), block(block)
    {
        chain.connectInport(0, &input.port);
        transport.start();
    }
    void launch(TestNoteClip& clip, bool arrangement = false) { input.set({{0, 0, &clip, 0, arrangement}}); }
    void runTo(double beat)
    {
        while (transport.song < beat - 1e-9) {
            const BlockContext& context = transport.slice(block);
            chain.process(context);
            input.set({});
            for (const NoteEvent& e : chain.instrumentEvents())
                events.push_back(PlayedNoteEvent::of(e, context));
            if (perSlice)
                perSlice(context);
        }
    }

    TestTransport transport{double(rate)};
    ClipInput input;
    NoteLaneSequencerChain chain;
    std::int32_t block;
    std::vector<PlayedNoteEvent> events;
    std::function<void(const BlockContext&)> perSlice;
};

SequencerNoteEvent noteRecord(std::int32_t kind, std::int32_t key, float velocity = 0.5f)
{
    SequencerNoteEvent e{};
    e.kind = kind;
    e.key = key;
    e.velocity = velocity;
    return e;
}

// The 129th note steals the voice after the one allocated last, which first gets a note off for
// its old key (at the new note's time, with its velocity). A note off for a key no voice holds
// changes nothing; a record of another kind is dropped and counted.
TEST(NoteLaneSequencerChain, VoicesAreStolenAfterTheLastAllocated)
{
    TestTransport transport;
    const BlockContext& context = transport.slice(64);
    InstrumentExpressionRooms rooms;
    NoteSequencerVoiceContainer<InstrumentNoteSequencerVoice, 128> voices(std::int32_t{32}, &rooms);
    EventBuffer<SequencerNoteEvent> notes(256);
    for (std::int32_t key = 0; key < 128; ++key)
        notes.push(noteRecord(0, key));
    notes.push(noteRecord(1, 200));
    notes.push(noteRecord(5, 3));
    voices.dispatch(notes, context);
    EXPECT_EQ(voices.highWater(), 128);
    EXPECT_EQ(voices.lastAllocated(), 127);
    EXPECT_EQ(voices.droppedNotes(), 1u);
    voices.processVoices(context);

    notes.clear();
    SequencerNoteEvent stealer = noteRecord(0, 60, 0.75f);
    stealer.time = 10 << 8;
    notes.push(stealer);
    voices.dispatch(notes, context);
    EXPECT_EQ(voices.lastAllocated(), 0);
    const InstrumentNoteSequencerVoice& v = voices.voice(0);
    EXPECT_TRUE(v.state.active && v.state.held);
    EXPECT_EQ(v.state.key, 60);
    ASSERT_EQ(v.noteBuffer->count(), 2);
    const SequencerNoteEvent& off = (*v.noteBuffer)[0];
    EXPECT_TRUE(off.kind == 1 && off.key == 0 && off.time == stealer.time && off.velocity == 0.75f);
    EXPECT_EQ((*v.noteBuffer)[1].key, 60);
}

// Released voices are let go at their last run and are free again one slice later.
TEST(NoteLaneSequencerChain, ReleasedVoicesAreFreedTheSliceAfter)
{
    TestTransport transport;
    const BlockContext& context = transport.slice(64);
    InstrumentExpressionRooms rooms;
    NoteSequencerVoiceContainer<InstrumentNoteSequencerVoice, 128> voices(std::int32_t{32}, &rooms);
    EventBuffer<SequencerNoteEvent> notes(8);
    notes.push(noteRecord(0, 60));
    notes.push(noteRecord(0, 62));
    voices.dispatch(notes, context);
    voices.processVoices(context);
    notes.clear();
    notes.push(noteRecord(1, 60));
    notes.push(noteRecord(0, 64)); // voice 0 is finished, not free: the new note takes voice 2
    voices.dispatch(notes, context);
    EXPECT_TRUE(voices.voice(0).state.finished);
    EXPECT_EQ(voices.voice(2).state.key, 64);
    voices.processVoices(context);
    EXPECT_FALSE(voices.voice(0).state.active);
    notes.clear();
    voices.dispatch(notes, context);
    voices.processVoices(context); // clears finished
    notes.push(noteRecord(0, 65));
    voices.dispatch(notes, context);
    EXPECT_EQ(voices.voice(0).state.key, 65);
}

// A note held across the loop seam: its tied note off and note on reach the voices (a new voice
// sends the note's expression values at the wrap) but not the instrument, which goes on playing.
TEST(NoteLaneSequencerChain, TiedPairsReachTheVoicesButNotTheInstrument)
{
    TestNoteClip clip(8);
    clip.setLoop(1, 2);
    clip.add(0.5, 3.5, 60);
    clip.add(2, 1, 62);
    ChainRun run;
    run.launch(clip);
    run.runTo(3.5);
    std::vector<PlayedNoteEvent> atSeam;
    std::copy_if(run.events.begin(), run.events.end(), std::back_inserter(atSeam),
                 [](const PlayedNoteEvent& e) { return e.song == 3; });
    const std::vector<PlayedNoteEvent> expected = {
        {3, 1, 62, 0.25f, 0, 0, 0, 0}, // the note ending at the seam
        {3, 2, 60, 0, 0, 0, 0, 0},     {3, 3, 60, 1, 1, 0, 0, 0}, {3, 4, 60, 0, 0, 0, 0, 0},
        {3, 5, 60, 0, 0, 0, 0, 0},     {3, 6, 60, 0, 0, 0, 0, 0}};
    EXPECT_EQ(atSeam, expected);
    EXPECT_EQ(run.chain.instrumentVoices().voice(2).state.key, 60); // the tied note's new voice
}

// No audio voice in use: the audio output is the silent constant.
TEST(NoteLaneSequencerChain, NoAudioVoiceGivesSilence)
{
    TestNoteClip clip(4);
    clip.add(0, 1, 60);
    ChainRun run;
    run.launch(clip);
    run.runTo(0.5);
    const AudioBuffer* out = resolvedAudioBuffer(run.chain.getOutport(0));
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->isConstant());
    EXPECT_TRUE(std::all_of(out->data(), out->data() + 8, [](float x) { return x == 0; }));
    EXPECT_EQ(run.chain.audioVoices().highWater(), 0);
}

// A 4-beat audio clip whose one note, `length` beats from its start, plays a file of constant 0.5.
struct AudioNoteClip
{
    AudioNoteClip(const char* folderName, double length) : folder(folderName), note(clip.add(0, length, 0))
    {
        source.stream_ = file.stream;
        note.source = &source;
    }

    testing::TempFolder folder;
    testing::LoadedFile file{testing::writeFile(folder / "dc.wav", 48000, 2, rate,
                                                [](std::int64_t, std::int32_t) { return 0.5f; })};
    testing::TestNote source;
    TestNoteClip clip{4, true};
    TestClipNote& note;
};

// An audio note plays its file through its voice's player into the chain's output; released, it
// keeps its voice until the player has fallen silent; then the voice is let go.
TEST(NoteLaneSequencerChain, ReleasedAudioNoteKeepsItsVoiceUntilItsPlayerIsSilent)
{
    AudioNoteClip audio("note-lane-audio", 0.5);
    TestNoteClip& clip = audio.clip;
    audio.note.fadeOutOn = true;
    ChainRun run;
    double loudest = 0;
    bool finishedWhileSounding = false;
    run.perSlice = [&](const BlockContext&) {
        AudioNoteSequencerVoice& voice = run.chain.audioVoices().voice(0);
        const AudioBuffer* out = resolvedAudioBuffer(run.chain.getOutport(0));
        for (std::int32_t i = 0; i < 2 * run.block && !out->isConstant(); ++i)
            loudest = std::max(loudest, double(std::fabs(out->data()[i])));
        const bool sounding = voice.player().isSounding();
        finishedWhileSounding = finishedWhileSounding || (voice.state.finished && sounding);
    };
    run.launch(clip);
    run.runTo(1.5);
    EXPECT_GT(loudest, 0.4);
    EXPECT_FALSE(finishedWhileSounding);
    EXPECT_FALSE(run.chain.audioVoices().voice(0).state.active);
    EXPECT_FALSE(run.chain.audioVoices().voice(0).player().isSounding());
    EXPECT_TRUE(resolvedAudioBuffer(run.chain.getOutport(0))->isConstant());
}

// Two lanes play one clip (a shared timeline), so both players read its audio note. A lane whose
// track goes lets its note go on the audio thread, the other's player reading on: the chain let go
// of is then deleted on the model thread without touching the note's list of readers, which the
// other lane's player changes on the audio thread.
TEST(NoteLaneSequencerChain, ALaneLettingItsNotesGoLeavesTheOtherLanesPlayersReading)
{
    AudioNoteClip audio("note-lane-let-go", 2.0);
    TestNoteClip& clip = audio.clip;
    const testing::TestNote& source = audio.source;
    ChainRun gone;
    ChainRun staying;
    gone.launch(clip);
    staying.launch(clip);
    gone.runTo(0.5);
    staying.runTo(0.5);
    ASSERT_TRUE(source.isRead());

    gone.chain.letNotesGo();
    EXPECT_TRUE(source.isRead()) << "the staying lane's player still reads the note";
    staying.runTo(1.0);
    EXPECT_TRUE(staying.chain.audioVoices().voice(0).player().isSounding());
    staying.chain.letNotesGo();
    EXPECT_FALSE(source.isRead()) << "no player of the lane let go of reads it";
}

// A 2-bar clip with chords and expression curves: the same note events at the same song positions
// at slices of 32, 100 and 256 frames; and 1,000 slices allocate nothing.
struct ChordClip
{
    ChordClip() : clip(8)
    {
        clip.setLoop(0, 8);
        for (const double start : {0.0, 2.0, 4.5, 6.0})
            for (const std::int32_t key : {48, 52, 55, 60}) {
                TestClipNote& n = clip.add(start, 1.5, key + std::int32_t(start), 0.6f);
                n.expressions[0] = &transpose.timeline;
                n.expressions[1] = &volume.timeline;
                n.expressions[3] = &timbre.timeline;
            }
        std::stable_sort(clip.timeline.events.begin(), clip.timeline.events.end(),
                         [](SequencedEvent* a, SequencedEvent* b) { return a->start() < b->start(); });
    }
    TestExpression transpose{{0, 0, 0}, {0.75, 2, 0.5}, {1.25, -1, 0}};
    TestExpression volume{{0.25, 0.2, 0}, {1, 0.9, -0.5}};
    TestExpression timbre{{0.5, 0.5, 0}};
    TestNoteClip clip;
};

TEST(NoteLaneSequencerChain, SliceSizesGiveTheSameNoteEvents)
{
    ChordClip chords;
    std::vector<std::vector<PlayedNoteEvent>> played;
    for (const std::int32_t block : {32, 100, 256}) {
        ChainRun run(block);
        run.launch(chords.clip);
        run.runTo(17);
        std::erase_if(run.events,
                      [](const PlayedNoteEvent& e) { return e.song >= 16.5; }); // past the last slice
        played.push_back(run.events);
    }
    // 16 notes a bar, each on and off with 5 expressions at its start; the loop plays it twice.
    EXPECT_GT(played[0].size(), 2u * 16 * 7);
    for (std::size_t k = 1; k < played.size(); ++k) {
        const auto [a, b] =
            std::mismatch(played[0].begin(), played[0].end(), played[k].begin(), played[k].end());
        EXPECT_TRUE(a == played[0].end() && b == played[k].end())
            << "slice size " << k << " differs at event " << (a - played[0].begin()) << ": "
            << ::testing::PrintToString(a == played[0].end() ? PlayedNoteEvent{} : *a) << " against "
            << ::testing::PrintToString(b == played[k].end() ? PlayedNoteEvent{} : *b);
    }
}

// Every key at once: each note and each of its expressions reaches the instrument.
TEST(NoteLaneSequencerChain, EveryKeyOfAChordReachesTheInstrument)
{
    TestNoteClip clip(4);
    for (std::int32_t key = 0; key < 128; ++key)
        clip.add(0, 1, key);
    ChainRun run;
    run.launch(clip);
    run.runTo(1.5);
    std::int32_t perKind[7] = {};
    for (const PlayedNoteEvent& e : run.events)
        ++perKind[e.kind];
    for (std::int32_t kind = 0; kind < 7; ++kind)
        EXPECT_EQ(perKind[kind], 128) << "kind " << kind;
    EXPECT_EQ(run.chain.instrumentVoices().highWater(), 0);
}

// Voices that run in one slice write their expressions into rooms the lane's voices share: each
// note's events still carry its own key and its own curve's values, released voices included.
TEST(NoteLaneSequencerChain, VoicesSharingRoomsKeepTheirOwnExpressions)
{
    TestNoteClip clip(4);
    TestExpression low{{0, 0.25, 0}, {0.5, 0.5, 0}};
    TestExpression high{{0, 0.75, 0}, {0.5, 1.0, 0}};
    for (const std::int32_t key : {40, 41, 42, 43}) {
        TestClipNote& n = clip.add(0, key == 40 ? 0.25 : 1, key);
        n.expressions[1] = key % 2 ? &high.timeline : &low.timeline;
    }
    ChainRun run;
    run.launch(clip);
    run.runTo(1.5);
    std::int32_t volumes = 0;
    for (const PlayedNoteEvent& e : run.events) {
        if (e.kind != 2 + NoteAutomationSequencerProcessor::volume)
            continue;
        ++volumes;
        const float first = e.key % 2 ? 0.75f : 0.25f;
        EXPECT_TRUE(e.value == first || e.value == first + 0.25f) << ::testing::PrintToString(e);
    }
    // Each note its value at the start and its first point; the second point (beat 0.5) only for the
    // three notes still held then.
    EXPECT_EQ(volumes, 4 * 2 + 3);
}

TEST(NoteLaneSequencerChain, SlicesAllocateNothing)
{
    ChordClip chords;
    ChainRun run(256);
    run.launch(chords.clip);
    run.runTo(0.1);
    testsupport::AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        const BlockContext& context = run.transport.slice(256);
        run.chain.process(context);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    EXPECT_EQ(run.chain.instrumentEvents().droppedEvents(), 0u);
}

// A lane made without voices gets them from the model thread before its first clip: swapping them in
// and the slices before and after allocate nothing, and the clip's instrument events and audio are
// those of a lane built with its voices (a clip of chords with expressions, an audio clip).
TEST(NoteLaneSequencerChain, VoicesHandedOverPlayTheFirstNotesAsVoicesBuiltInPlace)
{
    testing::TempFolder folder("note-lane-handover");
    testing::LoadedFile file(
        testing::writeFile(folder / "ramp.wav", 48000, 2, rate, [](std::int64_t i, std::int32_t c) {
            return float(i % 97) / 200 + float(c) * 0.1f;
        }));
    testing::TestNote source;
    source.stream_ = file.stream;
    ChordClip chords;
    TestNoteClip audioClip(4, true);
    audioClip.add(0.25, 2, 0).source = &source;

    struct Played
    {
        std::vector<PlayedNoteEvent> events;
        std::vector<float> samples;
    };
    const auto play = [&](TestNoteClip& clip, bool withVoices) {
        SCOPED_TRACE(withVoices ? "built in place" : "handed over");
        ChainRun run(256, withVoices);
        Played played;
        played.samples.reserve(std::size_t(2 * 256 * (9 * 24000 / 256 + 2)));
        run.events.reserve(4096);
        run.perSlice = [&](const BlockContext&) {
            const AudioBuffer* out = resolvedAudioBuffer(run.chain.getOutport(0));
            for (std::int32_t i = 0; i < 2 * run.block; ++i)
                played.samples.push_back(out->isConstant() ? out->data()[i & 1] : out->data()[i]);
        };
        run.runTo(0.5); // nothing to play yet
        std::unique_ptr<NoteLaneVoices> voices = withVoices ? nullptr : run.chain.makeVoices();
        // A lane without voices keeps sequencer and instrument rooms of one event; the voices bring
        // the full ones.
        EXPECT_EQ(run.chain.instrumentEvents().capacity(),
                  withVoices ? NoteLaneSequencerChain::instrumentEventCapacity : 1);
        EXPECT_EQ(run.chain.sequencer().notes().capacity(),
                  withVoices ? NoteLaneSequencerChain::noteCapacity : 1);
        {
            testsupport::AllocationTrap trap;
            if (voices) {
                EXPECT_EQ(run.chain.swapVoices(std::move(voices)), nullptr);
            }
            run.launch(clip);
            run.runTo(9);
            EXPECT_EQ(trap.allocations(), 0) << trap.report();
        }
        EXPECT_TRUE(run.chain.hasVoices());
        EXPECT_EQ(run.chain.notesWithoutVoices(), 0u);
        EXPECT_EQ(run.chain.instrumentEvents().capacity(), NoteLaneSequencerChain::instrumentEventCapacity);
        EXPECT_EQ(run.chain.sequencer().notes().capacity(), NoteLaneSequencerChain::noteCapacity);
        EXPECT_EQ(run.chain.sequencer().notes().droppedEvents(), 0u);
        played.events = run.events;
        return played;
    };
    const Played chordsBuilt = play(chords.clip, true);
    const Played chordsHandedOver = play(chords.clip, false);
    EXPECT_GT(chordsBuilt.events.size(), 16u * 7);
    EXPECT_EQ(chordsHandedOver.events, chordsBuilt.events);
    {
        // The file's first read opens its stream's caches, which any lane pays once.
        testsupport::AllowAllocation warmUp;
        (void)play(audioClip, true);
    }
    const Played audioBuilt = play(audioClip, true);
    const Played audioHandedOver = play(audioClip, false);
    EXPECT_GT(*std::max_element(audioBuilt.samples.begin(), audioBuilt.samples.end()), 0.3f);
    EXPECT_EQ(audioHandedOver.samples, audioBuilt.samples);
}

} // namespace
} // namespace engine
