/*
 * Checks the monophonic voice processors slice by slice, feeding events to an inport and reading
 * the outports after one call of the process function. VoiceRig wires up the two note voices and
 * MidiRig the MIDI voice; both keep their processor between slices, so a test can follow a note, a
 * glide or a fade over several blocks of 64 frames. Event times count 256 units to the frame.
 * Samples come from the latest slice, so a test must read them before it runs the next one.
 */
#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/voices/MonophonicVoiceProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace engine {
namespace monophonic_voice_test {

using namespace testsupport;

constexpr std::int32_t block = 64;

// Builds one note event. The kinds used here are 0 note-on, 1 note-off, 2 transpose, 3 volume in
// decibels and 8 choke; the value is a velocity for the first two and the expression's value for 2
// and 3. The default 0.8 shows up as velocity 101 in a trigger, since 0.8 x 127 = 101.6 is
// truncated.
NoteEvent note(std::int32_t frame, std::int32_t kind, std::int32_t key, float value = 0.8f)
{
    return {atFrame(frame), kind, key, value, 0, 0, 0, 0};
}

ProcessorCreationRecord voiceRecord()
{
    return recordOf({PortKind::note},
                    {PortKind::noteTrigger, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                     PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
                    0, {48000, block});
}

template <class P> struct VoiceRig
{
    explicit VoiceRig(const MonophonicVoiceSettings& settings = {})
        : processor(voiceRecord(), {1, 0}, settings)
    {
        processor.connectInport(0, &notes.port);
        function = processor.getProcessFunction();
    }
    // One slice; the trigger events it wrote.
    std::vector<NoteTriggerEvent> slice(std::initializer_list<TestNote> events)
    {
        notes.events(events);
        function(contextOf(block, 48000));
        return eventsOf<NoteTriggerEvent>(processor.getOutport(0));
    }
    float at(std::int32_t port, std::int32_t frame) { return sampleOf(outputOf(processor, port), frame, 0); }

    P processor;
    NoteSource notes;
    ProcessFunction function;
};

using NoteVoice = VoiceRig<MonophonicNoteVoiceAtomProcessor>;

TEST(MonophonicNoteVoice, NoteEventsBecomeTriggersPitchAndVolume)
{
    struct Case
    {
        const char* name;
        std::vector<NoteEvent> events;
        std::vector<std::string> triggers; // "on key velocity @frame" / "off velocity @frame"
        std::int32_t activeKey;
    };
    // A release at 0.5 gives velocity 63 (63.5 truncated), while the off event of a choke carries
    // 0. In the pending cut case the last event goes back to frame 9 after one for frame 12, so
    // the voice has to compare its time with the chokes already seen in the slice, not just with
    // the event before it.
    const Case cases[] = {
        {"note on", {note(3, 0, 60, 1.0f)}, {"on 60 127 @3"}, 60},
        {"note off of another key changes nothing", {note(0, 0, 60), note(5, 1, 61)}, {"on 60 101 @0"}, 60},
        {"note off of the sounding key",
         {note(0, 0, 60), note(5, 1, 60, 0.5f)},
         {"on 60 101 @0", "off 63 @5"},
         -1},
        {"a choke applies alone in its group", {note(4, 0, 60), note(4, 8, 60), note(4, 0, 62)}, {}, -1},
        {"a choke ends the sounding note",
         {note(0, 0, 60), note(9, 8, 60)},
         {"on 60 101 @0", "off 0 @9"},
         -1},
        {"a note on at a pending cut's time is ignored",
         {note(0, 0, 60), note(9, 8, 60), note(12, 0, 64), note(9, 0, 62)},
         {"on 60 101 @0", "off 0 @9", "on 64 101 @12"},
         64},
        {"keys above 127 are ignored", {note(0, 0, 128)}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoteVoice rig;
        rig.notes.port.writable<NoteEvent>().clear();
        for (const NoteEvent& e : c.events)
            rig.notes.port.writable<NoteEvent>().push(e);
        rig.function(contextOf(block, 48000));
        std::vector<std::string> got;
        for (const NoteTriggerEvent& t : eventsOf<NoteTriggerEvent>(rig.processor.getOutport(0)))
            got.push_back(t.gate ? "on " + std::to_string(t.key) + " " + std::to_string(t.velocity) + " @" +
                                       std::to_string(t.time / 256)
                                 : "off " + std::to_string(t.velocity) + " @" + std::to_string(t.time / 256));
        EXPECT_EQ(got, c.triggers);
        EXPECT_EQ(rig.processor.activeKey(), c.activeKey);
    }
}

TEST(MonophonicNoteVoice, PitchFollowsTheKeyOnlyWithKeytrackAndAddsTheTranspose)
{
    for (bool keytrack : {false, true}) {
        NoteVoice rig({keytrack});
        rig.slice({note(0, 0, 60), note(10, 2, 60, 2.0f)});
        const float base = keytrack ? 60.0f : 0.0f;
        EXPECT_FLOAT_EQ(rig.at(1, 5), base);
        EXPECT_FLOAT_EQ(rig.at(1, 20), base + 2);
    }
    // The keytrack command switches it.
    NoteVoice rig;
    Arguments on;
    on.appendBool(true);
    rig.processor.applyAttribute(AbstractMonophonicVoiceAtomProcessor::keytrackMessage, &on);
    rig.slice({note(0, 0, 48)});
    EXPECT_FLOAT_EQ(rig.at(1, 0), 48.0f);
}

TEST(MonophonicNoteVoice, VelocityGlidesOverThreeHundredFrames)
{
    NoteVoice rig;
    rig.slice({note(0, 0, 60, 0.6f)});
    // The first frame has already taken one step: 0.6 / 300 = 0.002 at frame 0, and 64 steps,
    // 0.128, at frame 63.
    EXPECT_NEAR(rig.at(2, 0), 0.6f / 300, 1e-6);
    EXPECT_NEAR(rig.at(2, 63), 0.6f * 64 / 300, 1e-5);
    // Five more slices bring the total to 384 frames. The glide ends after 300, inside the fifth
    // slice, so the sixth, read below, holds one value throughout and can be constant.
    for (std::int32_t i = 0; i < 5; ++i)
        rig.slice({});
    EXPECT_NEAR(rig.at(2, 0), 0.6f, 1e-5);
    EXPECT_TRUE(outputOf(rig.processor, 2).isConstant());
    // A later note glides from where the velocity stands, from its own frame.
    rig.slice({note(1, 1, 60), note(40, 0, 62, 0.3f)});
    // The note-off at frame 1 leaves the velocity alone. From frame 40 the glide goes from 0.6 to
    // 0.3 in steps of 0.001, so that frame reads 0.599.
    EXPECT_NEAR(rig.at(2, 39), 0.6f, 1e-5);
    EXPECT_NEAR(rig.at(2, 40), 0.6f - 0.3f / 300, 1e-5);
}

TEST(MonophonicNoteVoice, VolumeIsTheDecibelExpressionAsGain)
{
    NoteVoice rig;
    rig.slice({note(0, 0, 60), note(8, 3, 60, -6.0f)});
    EXPECT_FLOAT_EQ(rig.at(3, 0), 1.0f);
    EXPECT_NEAR(rig.at(3, 8), std::pow(10.0f, -6.0f / 20), 1e-5);
}

TEST(MonophonicNoteVoice, AChokeFadesTheVolumeToSilenceUntilTheNextNote)
{
    NoteVoice rig;
    rig.slice({note(0, 0, 60)});
    rig.slice({note(10, 8, 60)});
    // Gain 1 up to the cut, then 0.99 per frame.
    EXPECT_FLOAT_EQ(rig.at(3, 9), 1.0f);
    // The choke's own frame still has full gain; the first factor of 0.99 applies one frame later,
    // so frame 20 has ten of them, about 0.904.
    EXPECT_FLOAT_EQ(rig.at(3, 10), 1.0f);
    EXPECT_NEAR(rig.at(3, 11), 0.99f, 1e-6);
    EXPECT_NEAR(rig.at(3, 20), std::pow(0.99, 10), 1e-6);
    EXPECT_EQ(rig.processor.cutState(), AbstractMonophonicVoiceAtomProcessor::CutState::fading);
    // 0.99^n falls below 1e-90 after 20,620 frames: then the volume is a constant 0.
    for (std::int32_t i = 0; i < 20700 / block; ++i)
        rig.slice({});
    // 323 slices of 64 are 20,672 frames, to which the rest of the choke's slice adds more than
    // 50, enough to pass the length of the fade.
    EXPECT_EQ(rig.processor.cutState(), AbstractMonophonicVoiceAtomProcessor::CutState::silent);
    rig.slice({});
    EXPECT_TRUE(outputOf(rig.processor, 3).isConstant());
    EXPECT_EQ(rig.at(3, 0), 0.0f);
    // The next note-on passes its own frame and those after it.
    rig.slice({note(7, 0, 64)});
    EXPECT_EQ(rig.at(3, 6), 0.0f);
    EXPECT_FLOAT_EQ(rig.at(3, 7), 1.0f);
    EXPECT_FLOAT_EQ(rig.at(3, 63), 1.0f);
    EXPECT_EQ(rig.processor.cutState(), AbstractMonophonicVoiceAtomProcessor::CutState::pass);
}

TEST(RangedMonophonicVoice, AnswersOnlyItsKeyAndVelocityRange)
{
    struct Case
    {
        std::int32_t key;
        float velocity;
        std::int32_t highVelocity;
        bool accepted;
    };
    // Velocity is compared as a byte: 1.0 becomes 127, which passes an upper bound of 127 and
    // fails 126, while 0.5 becomes 63 and leaves the key to decide. Keys 35 and 37 sit just
    // outside the range 36 to 36.
    for (const Case& c : {Case{36, 0.5f, 127, true}, Case{35, 0.5f, 127, false}, Case{37, 0.5f, 127, false},
                          Case{36, 1.0f, 127, true}, Case{36, 1.0f, 126, false}}) {
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.velocity));
        VoiceRig<RangedMonophonicVoiceAtomProcessor> rig({false, 36, 36, 0, 127});
        Arguments high;
        high.appendInt64(c.highVelocity);
        rig.processor.applyAttribute(RangedMonophonicVoiceAtomProcessor::highVelocityMessage, &high);
        EXPECT_EQ(rig.slice({note(0, 0, c.key, c.velocity)}).size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_FLOAT_EQ(rig.at(1, 0), float(c.key)); // always keytracked
        }
    }
    // The bounds move by command.
    VoiceRig<RangedMonophonicVoiceAtomProcessor> rig({false, 36, 36, 0, 127});
    Arguments high;
    high.appendInt64(48);
    rig.processor.applyAttribute(RangedMonophonicVoiceAtomProcessor::highKeyMessage, &high);
    EXPECT_EQ(rig.slice({note(0, 0, 48)}).size(), 1u);
}

// The MIDI voice on an inport of MIDI events, or of notes (what a device's note input carries).
struct MidiRig
{
    explicit MidiRig(PortKind input = PortKind::midi)
        : processor(recordOf({input}, {PortKind::audioMono, PortKind::audioMono, PortKind::floatValue}, 0,
                             {48000, block})),
          midi(input, 64)
    {
        processor.connectInport(0, &midi);
        function = processor.getProcessFunction();
    }
    // E must be the event type of the inport's kind, MidiEvent for midi and NoteEvent for note,
    // because the port's buffer is accessed as a buffer of E. The result is the gate events of
    // this slice.
    template <class E> std::vector<FloatEvent> slice(const std::vector<E>& events)
    {
        auto& buffer = midi.writable<E>();
        buffer.clear();
        for (const E& e : events)
            buffer.push(e);
        function(contextOf(block, 48000));
        return eventsOf<FloatEvent>(processor.getOutport(2));
    }
    // A braced list gives the template above nothing to deduce E from, so this overload takes
    // lists of MIDI events.
    std::vector<FloatEvent> slice(std::initializer_list<MidiEvent> events)
    {
        return slice(std::vector<MidiEvent>(events));
    }
    float key() { return sampleOf(outputOf(processor, 0), 0, 0); }
    float velocity() { return sampleOf(outputOf(processor, 1), 0, 0); }

    MonophonicMidiVoiceProcessor processor;
    EventOutport midi;
    ProcessFunction function;
};

// Packs the message with the status in the lowest byte, then the key, then the velocity: 0x90, 60,
// 100 becomes 0x643C90.
MidiEvent midi(std::int32_t frame, std::uint32_t status, std::uint32_t key, std::uint32_t velocity)
{
    return {atFrame(frame), status | key << 8 | velocity << 16};
}

// `event` as a device's note input carries it: note-ons and note-offs of channel 1 as notes (the
// velocity v as (v - 1) / 126, the release velocity likewise), every other message raw (kind 7).
NoteEvent asNote(const MidiEvent& event)
{
    const std::uint32_t status = event.message & 0xFF;
    const std::int32_t key = std::int32_t(event.message >> 8 & 0xFF);
    const std::uint32_t velocity = event.message >> 16 & 0xFF;
    // Velocity 100 becomes 99 / 126, about 0.786, which the voice turns back into 1 + 126 x 0.786
    // = 100. Velocity 1 becomes 0.0, so a kind 0 event of value 0 is still a note-on.
    if (status == 0x90 && velocity > 0)
        return {event.time, 0, key, float(velocity - 1) / 126, 0, 0, 0, 0};
    if (status == 0x80 || status == 0x90)
        return {event.time, 1, key, 0, 0, 0, 0, 0};
    // The message travels as the bit pattern of the float, not as its numeric value, so it is
    // copied and not converted.
    NoteEvent raw{event.time, 7, 0, 0, 0, 0, 0, 0};
    std::memcpy(&raw.value, &event.message, sizeof raw.value);
    return raw;
}

TEST(MonophonicMidiVoice, ReleasingFallsBackToTheHighestHeldKey)
{
    MidiRig rig;
    // Both note-ons send a gate event, so there are two although 60 is still held when 64 arrives.
    auto gates = rig.slice({midi(0, 0x90, 60, 100), midi(4, 0x90, 64, 127)});
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_FLOAT_EQ(rig.key(), 64);
    EXPECT_FLOAT_EQ(rig.velocity(), 1.0f);
    // Releasing 64 while 60 is held: key 60, no gate event.
    gates = rig.slice({midi(2, 0x80, 64, 0)});
    EXPECT_TRUE(gates.empty());
    EXPECT_FLOAT_EQ(rig.key(), 60);
    // Releasing 60 (a note-on of velocity 0): gate 0, the key stays.
    gates = rig.slice({midi(3, 0x90, 60, 0)});
    ASSERT_EQ(gates.size(), 1u);
    EXPECT_EQ(gates[0].time, atFrame(3));
    EXPECT_EQ(gates[0].value, 0.0f);
    EXPECT_FLOAT_EQ(rig.key(), 60);
}

TEST(MonophonicMidiVoice, IgnoresOtherChannelsAndKeysAbove127)
{
    MidiRig rig;
    EXPECT_TRUE(rig.slice({midi(0, 0x91, 60, 100), midi(1, 0x90, 200, 100), midi(2, 0xB0, 64, 127)}).empty());
    EXPECT_EQ(rig.key(), 0.0f);
}

// One performance gives the same key, velocity and gates whether it arrives as MIDI or as the notes
// a device is given; on notes, other channels (raw) are still not heard, and out-of-range keys and
// a NaN velocity do no harm.
TEST(MonophonicMidiVoice, PlaysTheSameFromNotesAsFromMidi)
{
    // The performance covers the places where the two paths could differ: velocity 1, which is 0.0
    // as a note; a channel 2 note-on, which travels raw; a release that falls back to a held key;
    // a controller; and a release written as a note-on of velocity 0.
    const std::vector<std::vector<MidiEvent>> performance = {
        {midi(0, 0x90, 60, 100), midi(4, 0x90, 64, 1)},
        {midi(2, 0x91, 70, 90), midi(3, 0x80, 64, 30)},
        {midi(5, 0x90, 72, 127), midi(6, 0xB0, 64, 127)},
        {midi(1, 0x80, 72, 0), midi(9, 0x90, 60, 0)},
        {midi(0, 0x90, 48, 64)},
    };
    MidiRig fromMidi;
    MidiRig fromNotes(PortKind::note);
    for (const std::vector<MidiEvent>& slice : performance) {
        std::vector<NoteEvent> notes;
        for (const MidiEvent& event : slice)
            notes.push_back(asNote(event));
        const std::vector<FloatEvent> expected = fromMidi.slice(slice);
        const std::vector<FloatEvent> gates = fromNotes.slice(notes);
        ASSERT_EQ(gates.size(), expected.size());
        for (std::size_t i = 0; i < gates.size(); ++i) {
            EXPECT_EQ(gates[i].time, expected[i].time);
            EXPECT_EQ(gates[i].value, expected[i].value);
        }
        EXPECT_EQ(fromNotes.key(), fromMidi.key());
        EXPECT_FLOAT_EQ(fromNotes.velocity(), fromMidi.velocity());
    }
    EXPECT_FLOAT_EQ(fromNotes.key(), 48);

    const float nan = std::nanf("");
    // Keys outside 0..127, negative ones included, must be dropped before they index the voice's
    // 128 held-key bits.
    EXPECT_TRUE(fromNotes.slice(std::vector<NoteEvent>{note(0, 0, 200), note(1, 1, -3)}).empty());
    EXPECT_EQ(fromNotes.slice(std::vector<NoteEvent>{note(2, 0, 50, nan)}).size(), 1u);
    EXPECT_FLOAT_EQ(fromNotes.key(), 50);
    EXPECT_FLOAT_EQ(fromNotes.velocity(), 1.0f / 127);
    // A raw note-on of channel 1 is heard like a note.
    EXPECT_EQ(fromNotes.slice(std::vector<NoteEvent>{asNote(midi(3, 0x90, 55, 127))}).size(), 1u);
    // asNote turns a 0x90 message into a kind 0 event, so the raw form is built by hand here.
    NoteEvent raw{atFrame(4), 7, 0, 0, 0, 0, 0, 0};
    const std::uint32_t noteOn = 0x90 | 57 << 8 | 127 << 16;
    std::memcpy(&raw.value, &noteOn, sizeof raw.value);
    EXPECT_EQ(fromNotes.slice(std::vector<NoteEvent>{raw}).size(), 1u);
    EXPECT_FLOAT_EQ(fromNotes.key(), 57);
    EXPECT_FLOAT_EQ(fromNotes.velocity(), 1.0f);
}

TEST(MonophonicVoices, SlicesAllocateNothing)
{
    NoteVoice rig;
    MidiRig midiRig;
    MidiRig notesRig(PortKind::note);
    const BlockContext context = contextOf(block, 48000);
    AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        const std::int32_t key = 40 + i % 40;
        // Every third slice ends in a choke (kind 8) instead of a note-off, and the key walks
        // through 40..79.
        rig.notes.events({note(i % 7, 0, key), note(20, 3, key, -3.0f), note(40, i % 3 == 0 ? 8 : 1, key)});
        rig.function(context);
        // The buffers are filled in place because MidiRig::slice returns a vector, which would
        // itself allocate and set off the trap.
        auto& midiEvents = midiRig.midi.writable<MidiEvent>();
        midiEvents.clear();
        midiEvents.push(midi(0, 0x90, std::uint32_t(key), 90));
        midiEvents.push(midi(30, 0x80, std::uint32_t(key), 0));
        midiRig.function(context);
        auto& noteEvents = notesRig.midi.writable<NoteEvent>();
        noteEvents.clear();
        noteEvents.push(note(0, 0, key));
        noteEvents.push(asNote(midi(10, 0xE0, 0, 64)));
        noteEvents.push(note(30, 1, key));
        notesRig.function(context);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace monophonic_voice_test
} // namespace engine
