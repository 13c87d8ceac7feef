/*
 * Drives the voice expander slice by slice with hand-written note events and checks the gates,
 * per-voice signals and hook calls that come out. A recording subclass stands in for a real
 * instrument: it logs the start and stop hooks and lets a test decide which voices still sound,
 * which decides whether a released voice counts as free. The rig wires that subclass to a note
 * port and two flag sources, and a run replaces the previous events and processes one slice, so
 * gates and samples read afterwards belong to the latest slice. Two tests go beyond short scripts:
 * one plays random events under an allocation trap, the other plays one script on two rigs and
 * compares them sample by sample.
 */
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/voices/NoteVoiceExpanderProcessor.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// At 48 kHz the 1 ms minimum glide takes 48 frames, so a glide that starts with a 64-frame slice
// also ends inside it. The checks at frames 47, 49 and 63 depend on this; a shorter slice or a
// higher rate would break them.
constexpr std::int32_t sliceFrames = 64;

// Records the hooks in order ("started 0", "stopped 1 @ 256"); a voice sounds until the test says
// otherwise.
class RecordingExpander : public NoteVoiceExpanderProcessor
{
public:
    // The port kinds must stay in the order the base class reads them: notes, mono, overlap-only
    // glide, glide time, legato, then per voice one gate output and seven audio outputs.
    // `sounding` gets one entry per voice because the hook indexes it without a check.
    explicit RecordingExpander(std::int32_t voices, std::uint32_t unread = 0)
        : NoteVoiceExpanderProcessor(
              recordOf({PortKind::note, PortKind::boolParameter, PortKind::boolParameter, PortKind::audioMono,
                        PortKind::boolParameter},
                       {PortKind::noteTrigger, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                        PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
                       0, {48000, sliceFrames}),
              {voices, 0}, unread),
          sounding(std::size_t(voices), true)
    {
        hooks.reserve(1 << 16);
    }

    std::vector<std::string> hooks;
    // True from the start, so a released voice stays occupied and the next note moves on to
    // another one. A test clears an entry to let that voice become free.
    std::vector<bool> sounding;
    // Building the log strings can allocate, so a test that counts allocations has to switch this
    // off first.
    bool recordHooks = true;

protected:
    void voiceStarted(std::int32_t voice) override
    {
        if (recordHooks)
            hooks.push_back("started " + std::to_string(voice));
    }
    void voiceStopped(const NoteEvent& event, std::int32_t voice) override
    {
        if (recordHooks)
            hooks.push_back("stopped " + std::to_string(voice) + " @ " + std::to_string(event.time));
    }
    bool isVoiceSounding(std::int32_t voice) override { return sounding[std::size_t(voice)]; }
};

// Kind 0 is a note-on. The default velocity is chosen to come out as the byte 100 in the gate
// event.
NoteEvent noteOn(std::int32_t frame, std::int32_t key, float velocity = 100.0f / 127)
{
    return {atFrame(frame), 0, key, velocity, 0, 0, 0, 0};
}
// Kind 1 is a note-off. The default 0.5 reaches the gate as 63, since 0.5 x 127 = 63.5 is
// truncated.
NoteEvent noteOff(std::int32_t frame, std::int32_t key, float velocity = 0.5f)
{
    return {atFrame(frame), 1, key, velocity, 0, 0, 0, 0};
}
// Kind 7 carries a MIDI message packed into the bits of the velocity field: status in the lowest
// byte, then the two data bytes. Pedal down, 0xB0 with 64 and 127, becomes 0x7F40B0. Read as a
// float that is a subnormal number, so it must be moved as bits and not computed with. Channel
// pressure (0xD0) has one data byte, hence the default for `d2`.
NoteEvent controller(std::int32_t frame, std::uint32_t status, std::uint32_t d1, std::uint32_t d2 = 0)
{
    return {atFrame(frame), 7, 0, std::bit_cast<float>(status | d1 << 8 | d2 << 16), 0, 0, 0, 0};
}

// The expander is connected to the addresses of the rig's own ports, so a rig must stay where it
// was built. Inports 2 and 3 are left unconnected: notes glide whether or not they overlap, and
// the glide time is the 1 ms minimum.
struct Rig
{
    explicit Rig(std::int32_t voices, std::uint32_t unread = 0)
        : expander(voices, unread), notes(PortKind::note, 1024), mono(PortKind::boolParameter),
          legato(PortKind::boolParameter)
    {
        expander.connectInport(0, &notes);
        expander.connectInport(1, &mono.port);
        expander.connectInport(4, &legato.port);
    }
    void setMono(bool on) { mono.events({{0, on}}); }
    void setLegato(bool on) { legato.events({{0, on}}); }
    // Clears the note port before filling it, so events do not carry over from one run to the
    // next. The flag sources are carried after the slice has been processed, so a flag set before
    // a run is still there for that slice to read.
    void run(std::initializer_list<NoteEvent> events)
    {
        auto& buffer = notes.writable<NoteEvent>();
        buffer.clear();
        for (const NoteEvent& e : events)
            buffer.push(e);
        expander.getProcessFunction()(context);
        mono.carry();
        legato.carry();
    }
    std::vector<NoteTriggerEvent> gates(std::int32_t voice)
    {
        return eventsOf<NoteTriggerEvent>(expander.getPolyphonicOutport(0, voice));
    }
    const AudioBuffer& output(std::int32_t output, std::int32_t voice)
    {
        return *resolvedAudioBuffer(expander.getPolyphonicOutport(output, voice));
    }
    float at(std::int32_t output, std::int32_t voice, std::int32_t frame)
    {
        return sampleOf(this->output(output, voice), frame, 0);
    }

    RecordingExpander expander;
    EventOutport notes;
    BoolSource mono, legato;
    BlockContext context = contextOf(sliceFrames, 48000);
};

void expectGate(const NoteTriggerEvent& e, std::int32_t time, std::uint8_t gate, std::uint8_t key,
                std::uint8_t velocity)
{
    EXPECT_EQ(e.time, time);
    EXPECT_EQ(e.gate, gate);
    EXPECT_EQ(e.key, key);
    EXPECT_EQ(e.velocity, velocity);
}

TEST(NoteVoiceExpander, FreeVoicesFirstThenStealsRoundRobin)
{
    Rig rig(4);
    rig.run({noteOn(0, 60), noteOn(1, 62), noteOn(2, 64), noteOn(3, 65)});
    // A note that overlaps sounding ones opens its voice with a gate-off first.
    for (std::int32_t v = 0; v < 4; ++v) {
        // Voice 0 opens in silence and gets just its gate-on; voices 1 to 3 start while other
        // notes sound and get the gate-off as well.
        ASSERT_EQ(rig.gates(v).size(), v == 0 ? 1u : 2u) << v;
        const NoteTriggerEvent on = rig.gates(v).back();
        expectGate(on, atFrame(v), 1, std::uint8_t(std::vector<int>({60, 62, 64, 65})[std::size_t(v)]), 100);
        EXPECT_EQ(rig.at(1, v, 0), on.key); // idle voices start at their key
    }
    // All four voices are taken, so the round robin comes back to voice 0.
    rig.run({noteOn(5, 67, 0.5f)});
    // Stealing reports a second start for voice 0 but no stop: the voice goes straight to the new
    // note without entering its release.
    EXPECT_EQ(rig.expander.hooks,
              std::vector<std::string>({"started 0", "started 1", "started 2", "started 3", "started 0"}));
    ASSERT_EQ(rig.gates(0).size(), 2u);
    // The closing gate of a stolen voice has key 0 and the new note's velocity (63 from 0.5), not
    // the velocity of the note it cuts off.
    expectGate(rig.gates(0)[0], atFrame(5), 0, 0, 63);
    expectGate(rig.gates(0)[1], atFrame(5), 1, 67, 63);
    EXPECT_TRUE(rig.gates(1).empty());
    EXPECT_EQ(rig.expander.activeNoteCount(), 5); // the stolen note goes on without a voice
}

TEST(NoteVoiceExpander, ARepressedKeyReleasesTheOldNoteFirst)
{
    Rig rig(2);
    rig.run({noteOn(0, 60)});
    rig.run({noteOn(4, 60, 0.4f)});
    ASSERT_EQ(rig.gates(0).size(), 1u);
    expectGate(rig.gates(0)[0], atFrame(4), 0, 0, 50); // released with the new velocity
    // The stop has to come before the start. Voice 0 still sounds after its release, so the
    // re-pressed key goes to voice 1; 1024 is frame 4 in event time, 256 units a frame.
    EXPECT_EQ(rig.expander.hooks, std::vector<std::string>({"started 0", "stopped 0 @ 1024", "started 1"}));
    // One gate and no gate-off ahead of it: the old note was released first, so the new one
    // overlaps nothing.
    ASSERT_EQ(rig.gates(1).size(), 1u);
    expectGate(rig.gates(1)[0], atFrame(4), 1, 60, 50);
    EXPECT_EQ(rig.expander.activeNoteCount(), 1);
}

TEST(NoteVoiceExpander, SustainPedalHoldsReleasedKeysUntilItRises)
{
    Rig rig(2);
    rig.run({controller(0, 0xB0, 64, 127), noteOn(1, 60), noteOff(2, 60)});
    // The single gate is the note-on; the note-off at frame 2 merely marks the key as sustained.
    EXPECT_EQ(rig.gates(0).size(), 1u);
    EXPECT_TRUE(rig.expander.sustainedKeys().test(60));
    // Status 0xB3 is the same controller on another MIDI channel than the 0xB0 that pressed the
    // pedal, so this also checks that the channel is ignored.
    rig.run({controller(10, 0xB3, 64, 0)});
    ASSERT_EQ(rig.gates(0).size(), 1u);
    expectGate(rig.gates(0)[0], atFrame(10), 0, 0, 63);
    EXPECT_EQ(rig.expander.notesInUse(), 0);
    EXPECT_TRUE(rig.expander.sustainedKeys().none());
}

TEST(NoteVoiceExpander, MonoReturnsToTheHighestHeldKey)
{
    for (const bool legato : {false, true}) {
        SCOPED_TRACE(legato ? "legato" : "not legato");
        Rig rig(1);
        rig.setMono(true);
        rig.setLegato(legato);
        rig.run({noteOn(0, 60)});
        rig.run({noteOn(0, 64)});
        // Without legato the voice is closed and reopened for the new key; with legato the gate
        // stays open and the pitch alone moves.
        EXPECT_EQ(rig.gates(0).size(), legato ? 0u : 2u);
        rig.run({});
        EXPECT_EQ(rig.at(1, 0, sliceFrames - 1), 64.0f);

        rig.run({noteOff(8, 64)});
        if (legato) {
            EXPECT_TRUE(rig.gates(0).empty());
        } else {
            ASSERT_EQ(rig.gates(0).size(), 2u);
            expectGate(rig.gates(0)[0], atFrame(8), 0, 0, 63);
            // The return to key 60 reopens the gate with that note's own velocity, 100, while the
            // gate-off before it carries the 63 of the note-off.
            expectGate(rig.gates(0)[1], atFrame(8), 1, 60, 100);
        }
        // Without a glide time the pitch still glides from 64, within 1 ms (48 sliceFrames).
        EXPECT_GT(rig.at(1, 0, 0), 60.0f);
        // The key is released at frame 8, yet frame 0 is already below 64: the glide runs from the
        // start of the slice that holds the event.
        EXPECT_LT(rig.at(1, 0, 0), 64.0f);
        EXPECT_NEAR(rig.at(1, 0, 47), 60.0f, 1e-3);
        EXPECT_EQ(rig.at(1, 0, 49), 60.0f);
        EXPECT_EQ(rig.at(7, 0, 49), 0.0f) << "offset from the voice's key";
        // The voice must hand over to the record of key 60, not just change pitch, or the next
        // note-off would not close it.
        EXPECT_EQ(rig.expander.voice(0).note->event.key, 60);

        rig.run({noteOff(0, 60)});
        EXPECT_EQ(rig.expander.notesInUse(), 0);
        EXPECT_EQ(rig.gates(0).size(), 1u);
    }
}

TEST(NoteVoiceExpander, AStopInAGroupDropsTheGroupsNotes)
{
    Rig rig(2);
    rig.run({noteOn(0, 50)});
    // Key 60, the stop (kind 8) and key 62 share one time, so neither key survives although 62
    // comes after the stop. Key 70 is one frame later, outside the group, and starts on voice 1
    // because voice 0 still sounds.
    rig.run({noteOn(4, 60), {atFrame(4), 8, 0, 0, 0, 0, 0, 0}, noteOn(4, 62), noteOn(5, 70)});
    EXPECT_EQ(rig.expander.hooks, std::vector<std::string>({"started 0", "stopped 0 @ 1024", "started 1"}));
    // The stop takes the voice away from key 50 but does not count as letting go of the key, so it
    // stays held until its own note-off.
    EXPECT_TRUE(rig.expander.heldKeys().test(50));
    EXPECT_FALSE(rig.expander.heldKeys().test(60));
    EXPECT_FALSE(rig.expander.heldKeys().test(62));
    EXPECT_EQ(rig.expander.voice(0).note, nullptr);
    // The voiceless note is still released by its note-off, without a gate.
    rig.expander.sounding[0] = false;
    rig.run({noteOff(0, 50)});
    EXPECT_TRUE(rig.gates(0).empty());
    // The voice becomes inactive because the test has declared it silent, not because of the
    // note-off, which no longer has a voice to act on.
    EXPECT_FALSE(rig.expander.voice(0).active);
    // The note left is key 70.
    EXPECT_EQ(rig.expander.activeNoteCount(), 1);
}

TEST(NoteVoiceExpander, ExpressionsAndChannelPressureReachTheVoiceOutputs)
{
    Rig rig(1);
    rig.run({noteOn(0, 60),
             controller(0, 0xD0, 64),
             {atFrame(0), 4, 60, 0.25f, 0.25f, 0, 0, 0},
             {atFrame(16), 3, 60, 0.5f, 0.5f, 0, 0, 0},
             {atFrame(0), 2, 61, 5, 5, 0, 0, 0}});
    EXPECT_FLOAT_EQ(rig.at(6, 0, 0), 64.0f / 127);
    EXPECT_TRUE(rig.output(6, 0).isConstant());
    EXPECT_EQ(rig.at(4, 0, 0), 0.25f);
    // The expression starts at frame 16, so frame 15 still shows the default of 1; from there 0.5
    // cubed gives 0.125.
    EXPECT_EQ(rig.at(3, 0, 15), 1.0f);
    EXPECT_EQ(rig.at(3, 0, 16), 0.125f); // cubed
    EXPECT_EQ(rig.at(1, 0, 0), 60.0f);   // the expression of key 61 finds no note
    EXPECT_TRUE(rig.output(2, 0).isConstant());
    EXPECT_FLOAT_EQ(rig.at(2, 0, 0), 100.0f / 127);

    // A note with its own pressure does not get the channel's.
    rig.run({{atFrame(0), 6, 60, 0.2f, 0.2f, 0, 0, 0}});
    EXPECT_FLOAT_EQ(rig.at(6, 0, 0), 0.2f);
    // Released, the voice keeps the last values as constants.
    rig.run({noteOff(0, 60)});
    EXPECT_TRUE(rig.output(3, 0).isConstant());
    EXPECT_EQ(rig.at(3, 0, 0), 0.125f);
    EXPECT_FLOAT_EQ(rig.at(6, 0, 0), 0.2f);
}

// A held note's outputs stop being rewritten once nothing of it moves; every later change still
// reaches them: a mid-slice expression (and the slice after it, which must not keep the step),
// channel pressure, a moving ramp, the release and a new note on the voice.
TEST(NoteVoiceExpander, AHeldVoiceFollowsEveryChangeAfterItSettles)
{
    Rig rig(1);
    rig.run({noteOn(0, 60)});
    for (int i = 0; i < 3; ++i)
        rig.run({});
    // A settled voice is skipped when outputs are written, so the changes below show that each
    // kind of event ends that state.
    ASSERT_TRUE(rig.expander.voice(0).settled);
    EXPECT_EQ(rig.at(1, 0, 0), 60.0f);

    rig.run({{atFrame(10), 2, 60, 2, 2, 0, 0, 0}});
    EXPECT_EQ(rig.at(1, 0, 9), 60.0f);
    EXPECT_EQ(rig.at(1, 0, 10), 62.0f);
    EXPECT_EQ(rig.at(7, 0, 10), 2.0f);
    // The slice before held a step from 60 to 62. If its buffer were left as it was, the step
    // would play again, so this slice has to write a constant 62 before the voice may settle.
    rig.run({});
    EXPECT_TRUE(rig.output(1, 0).isConstant());
    EXPECT_EQ(rig.at(1, 0, 0), 62.0f);
    rig.run({});
    EXPECT_TRUE(rig.expander.voice(0).settled);

    // Channel pressure names no key, so it must reach a settled voice without an event for its
    // note.
    rig.run({controller(0, 0xD0, 127)});
    EXPECT_EQ(rig.at(6, 0, 0), 1.0f);
    rig.run({controller(0, 0xD0, 0)});
    EXPECT_EQ(rig.at(6, 0, 0), 0.0f);

    // A ramp from 0 to 1 at one position a beat keeps the voice moving slice after slice.
    rig.context.beatsPerSample = 1.0 / 48000;
    // At 1/48000 beat a sample the ramp lasts 48000 frames, or 750 slices, so it is far from its
    // end when the note is released.
    rig.run({{atFrame(0), 5, 60, 0, 1, 0, 1, 0}});
    const float first = rig.at(5, 0, sliceFrames - 1);
    rig.run({});
    EXPECT_FALSE(rig.expander.voice(0).settled);
    EXPECT_GT(rig.at(5, 0, 0), first);

    rig.run({noteOff(0, 60)});
    const float frozen = rig.at(5, 0, 0);
    EXPECT_TRUE(rig.output(5, 0).isConstant());
    rig.run({});
    rig.run({});
    EXPECT_EQ(rig.at(5, 0, 0), frozen);
    // The released voice keeps the pitch expression too: key 60 plus 2.
    EXPECT_EQ(rig.at(1, 0, 0), 62.0f);

    rig.run({noteOn(0, 48, 0.5f)}); // the sounding voice glides to the key within 1 ms
    // Exactly 48, so the 2 semitones held over from the old note do not leak into the new one.
    EXPECT_EQ(rig.at(1, 0, sliceFrames - 1), 48.0f);
    EXPECT_EQ(rig.at(5, 0, 0), 0.0f);
    // The new velocity is there from the first frame, while the pitch is still gliding.
    EXPECT_EQ(rig.at(2, 0, 0), 0.5f);
}

TEST(NoteVoiceExpander, RandomPlayingLeavesNothingHangingAndNeverAllocates)
{
    Rig rig(4);
    rig.expander.recordHooks = false;
    std::mt19937 random(56);
    std::uniform_int_distribution<std::int32_t> pick(0, 99);
    // Half of the keys lie outside 0..127, so out-of-range events are mixed in with valid ones.
    std::uniform_int_distribution<std::int32_t> key(0, 255);
    // Set up after the rig, so the allocations made while building it are not counted.
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        auto& buffer = rig.notes.writable<NoteEvent>();
        buffer.clear();
        for (std::int32_t i = 0; i < 100; ++i) {
            // A hundred events on 64 frames: some share a frame (i = 0 and 1 both give frame 0),
            // which exercises groups of equal time while the order stays ascending.
            const std::int32_t frame = i * sliceFrames / 100;
            const std::int32_t p = pick(random);
            if (p < 40)
                buffer.push(noteOn(frame, key(random), float(pick(random)) / 99));
            else if (p < 80)
                buffer.push(noteOff(frame, key(random)));
            else if (p < 88)
                buffer.push(controller(frame, 0xB0, 64, p < 84 ? 127 : 0));
            else if (p < 92)
                buffer.push({atFrame(frame), 2 + p % 5, key(random), 0, 1, 0, 0.5f, 0});
            else if (p < 93)
                buffer.push({atFrame(frame), 8, 0, 0, 0, 0, 0, 0});
            else
                buffer.push(controller(frame, 0xD0, std::uint32_t(pick(random))));
        }
        if (slice % 37 == 0)
            rig.mono.events({{0, pick(random) < 50}});
        if (slice % 53 == 0)
            rig.legato.events({{0, pick(random) < 50}});
        for (std::size_t v = 0; v < rig.expander.sounding.size(); ++v)
            rig.expander.sounding[v] = pick(random) < 70;
        rig.expander.getProcessFunction()(rig.context);
        rig.mono.carry();
        rig.legato.carry();
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();

    auto& buffer = rig.notes.writable<NoteEvent>();
    buffer.clear();
    for (std::int32_t k = 0; k < 256; ++k)
        buffer.push(noteOff(0, k));
    // The pedal must rise after the note-offs: if it was down, they have only moved their keys to
    // the sustained set, and this event releases them.
    buffer.push(controller(1, 0xB0, 64, 0));
    rig.expander.getProcessFunction()(rig.context);
    EXPECT_EQ(rig.expander.notesInUse(), 0);
    EXPECT_EQ(rig.expander.activeNoteCount(), 0);
    EXPECT_TRUE(rig.expander.heldKeys().none());
    EXPECT_TRUE(rig.expander.sustainedKeys().none());
    for (std::int32_t v = 0; v < 4; ++v)
        EXPECT_EQ(rig.expander.voice(v).note, nullptr);
    // Zero also shows that note-ons refused for their key are not counted here; the counter is for
    // running out of records.
    EXPECT_EQ(rig.expander.droppedNotes(), 0u);
}

// Whether output `output` of `voice` holds the same in both rigs: its form, and every frame of a
// signal.
::testing::AssertionResult sameOutput(Rig& a, Rig& b, std::int32_t output, std::int32_t voice)
{
    const AudioBuffer& x = a.output(output, voice);
    const AudioBuffer& y = b.output(output, voice);
    if (x.stride != y.stride)
        return ::testing::AssertionFailure() << "stride " << x.stride << " against " << y.stride;
    for (std::int32_t f = 0; f < (x.isConstant() ? 1 : sliceFrames); ++f) {
        if (sampleOf(x, f, 0) != sampleOf(y, f, 0))
            return ::testing::AssertionFailure()
                   << "frame " << f << ": " << sampleOf(x, f, 0) << " against " << sampleOf(y, f, 0);
    }
    return ::testing::AssertionSuccess();
}

// Outputs 2 to 7 built without rooms: the voices move exactly as with them (gates and pitch are the
// same), and an output that takes its rooms in the middle of playing holds from then on what it
// would have held all along: held notes with moving expressions and channel pressure, a released
// voice's frozen values, an idle voice, notes that come later.
TEST(NoteVoiceExpander, OutputsBuiltWithoutRoomsTakeThemAndHoldWhatTheyWouldHaveHeld)
{
    constexpr std::uint32_t unread = NoteVoiceExpanderProcessor::roomlessOutputs;
    Rig full(4);
    // Passing 0xFF must leave 0xFC: the bits of outputs 0 and 1 are masked off.
    Rig lean(4, unread | 3u); // outputs 0 and 1 always have their rooms
    EXPECT_EQ(lean.expander.unreadOutputs(), unread);
    EXPECT_EQ(lean.output(4, 0).frames, 1);
    EXPECT_EQ(lean.output(1, 0).frames, sliceFrames);
    full.context.beatsPerSample = lean.context.beatsPerSample = 1.0 / 48000;

    const std::vector<std::vector<NoteEvent>> script = {
        {noteOn(0, 60), controller(0, 0xD0, 64), noteOn(3, 64, 0.3f)},
        {{atFrame(0), 5, 64, 0, 1, 0, 1, 0}, {atFrame(5), 3, 60, 0.5f, 0.5f, 0, 0, 0}},
        {noteOn(7, 67, 0.9f), {atFrame(8), 4, 67, 0.25f, 0.25f, 0, 0, 0}},
        {noteOff(10, 60), {atFrame(20), 6, 67, 0.2f, 0.2f, 0, 0, 0}},
        {},
        {{atFrame(0), 2, 64, 1, 1, 0, 0, 0}, controller(30, 0xD0, 10)},
        {noteOff(0, 67), noteOn(40, 72, 0.6f)},
        {},
        {noteOff(1, 64), noteOff(2, 72)},
        {noteOn(0, 60, 0.1f)},
        {},
    };
    std::int32_t given = 2; // the next output to take its rooms, one a slice from the third slice
    for (std::size_t slice = 0; slice < script.size(); ++slice) {
        SCOPED_TRACE(slice);
        if (slice >= 2 && given < 8) {
            std::vector<AudioBuffer::Ptr> rooms;
            for (std::int32_t v = 0; v < 4; ++v)
                rooms.push_back(AudioBuffer::allocate(sliceFrames, 1));
            // A refused call must take nothing, since the same rooms are offered again right after
            // it.
            EXPECT_FALSE(lean.expander.takeOutputRooms(given, rooms.data(), 3)) << "one room a voice";
            {
                AllocationTrap trap;
                EXPECT_TRUE(lean.expander.takeOutputRooms(given, rooms.data(), 4));
                EXPECT_EQ(trap.allocations(), 0) << trap.report();
            }
            EXPECT_EQ(rooms[0]->frames, 1) << "the roomless outport's buffer comes back";
            EXPECT_FALSE(lean.expander.takeOutputRooms(given, rooms.data(), 4)) << "taken once";
            // Voices without a note hold their values at once.
            for (std::int32_t v = 0; v < 4; ++v) {
                // A voice with a note writes the new room in the next slice, so it can be compared
                // only after processing; the loop at the end of the slice does that.
                if (!lean.expander.voice(v).note) {
                    EXPECT_TRUE(sameOutput(lean, full, given, v)) << given << " " << v;
                }
            }
            ++given;
        }
        for (Rig* rig : {&full, &lean}) {
            auto& buffer = rig->notes.writable<NoteEvent>();
            buffer.clear();
            for (const NoteEvent& e : script[slice])
                buffer.push(e);
            // Voice 2 plays key 67, released in slice 6. Declaring it silent from slice 7 on frees
            // it, so the note in slice 9 finds a free voice while the others still sound.
            rig->expander.sounding = {true, true, slice < 7, true};
            rig->expander.getProcessFunction()(rig->context);
        }
        for (std::int32_t v = 0; v < 4; ++v) {
            EXPECT_EQ(lean.gates(v).size(), full.gates(v).size()) << v;
            // Stops below `given` because outputs still without rooms all write into the one
            // scratch buffer and have nothing to compare. Output 1 is checked from the first
            // slice, which shows that the missing rooms do not disturb the pitch.
            for (std::int32_t output = 1; output < given; ++output)
                EXPECT_TRUE(sameOutput(lean, full, output, v)) << output << " " << v;
        }
    }
    EXPECT_EQ(lean.expander.unreadOutputs(), 0u);
}

TEST(NoteVoiceExpander, RefusesARecordWithoutItsPortsOrVoices)
{
    // The record has its ports here; the zero voice count alone must make the constructor throw.
    EXPECT_THROW(RecordingExpander(0), std::invalid_argument);
}

} // namespace
} // namespace engine
