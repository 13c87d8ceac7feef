/*
 * Runs the note processors on small hand-built slices and compares what comes out with worked
 * values. Pure key arithmetic is checked through static functions. Behaviour that depends on
 * earlier events is checked on a processor whose inports are connected first and whose process
 * function is then called once per slice. A processor remembers its sounding notes and its target
 * between those calls, so the order of slices within a test matters: a note-off is judged by what
 * an earlier slice did with its note-on. In the events, kind 0 is a note-on, 1 a note-off, 2 a
 * pitch expression and 7 a raw MIDI message.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/notes/NoteAtomProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// Semitones from each scale degree to the next. They add up to 12, so seven steps make exactly one
// octave.
constexpr std::array<std::int32_t, 7> major = {2, 2, 1, 2, 2, 2, 1};

// A result outside 0..127 is moved by one octave and no further. G at 127 goes up two steps to B
// at 131 and comes back as 119, while 120 plus 14 steps is 144, and 132 is still too high, so the
// note is dropped. The root of 14 below acts as D, an octave above 2.
TEST(DiatonicTranspose, MovesKeysByScaleStepsAndTreatsOutOfScaleKeysByMode)
{
    const struct
    {
        const char* name;
        std::int32_t key;
        // Decides what happens to a key between scale degrees: 0 drops it, 1 passes it without
        // applying the steps, 2 moves it onto the scale before the steps are counted.
        std::int32_t mode;
        std::int32_t steps;
        std::int32_t result; // -1 dropped
    } cases[] = {
        {"E up one step is F", 64, 0, 1, 65},
        {"E down one step is D", 64, 0, -1, 62},
        {"C up a whole octave of steps", 60, 0, 7, 72},
        {"B up one step is C", 71, 0, 1, 72},
        {"C down one step is B", 60, 0, -1, 59},
        {"mode 0 drops C sharp", 61, 0, 1, -1},
        {"mode 1 passes C sharp unchanged", 61, 1, 1, 61},
        {"mode 2 snaps C sharp to D, then up to E", 61, 2, 1, 64},
        {"no steps", 67, 0, 0, 67},
        {"folded down an octave above 127", 127, 0, 2, 119},
        {"folded up an octave below 0", 0, 0, -1, 11},
        {"dropped when folding is not enough", 120, 0, 14, -1},
        {"ten octaves of steps", 0, 0, 70, 120},
        {"twelve octaves of steps are too many", 0, 0, 84, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiatonicNoteTransposeAtomProcessor::transpose(c.key, 0, major, c.mode, c.steps), c.result)
            << c.name;
    // A root of D: D major's F sharp (66) up one step is G (67).
    EXPECT_EQ(DiatonicNoteTransposeAtomProcessor::transpose(66, 14, major, 0, 1), 67);
}

// Each pitch class has a target class, and the mode picks which octave of that target is used: 0
// the nearest, 1 the next one up, 2 the next one down. With B mapped to C, key 71 becomes 72 in
// mode 0 but 60 in mode 2. A key that maps to its own class stays put.
TEST(PitchClassMapping, MapsToTheNearestOrInTheModesDirection)
{
    std::array<std::int32_t, 12> targets{};
    for (std::int32_t p = 0; p < 12; ++p)
        targets[std::size_t(p)] = p;
    targets[1] = 0;  // C sharp to C
    targets[11] = 0; // B to C
    const struct
    {
        std::int32_t key;
        std::int32_t mode;
        std::int32_t result;
    } cases[] = {
        {61, 0, 60}, {61, 1, 72}, {61, 2, 60}, {71, 0, 72}, {71, 2, 60}, {64, 0, 64}, {119, 1, 120},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PitchClassMappingAtomProcessor::map(c.key, 0, c.mode, targets), c.result)
            << c.key << " " << c.mode;
}

TEST(NotePitch, RoundsTheOffsetIntoTheKeyAndSendsTheFraction)
{
    // A shifted key outside 0..127 is folded by an octave: 120 + 12 is 132 and becomes 120, and 5
    // - 12 is -7 and becomes 5.
    EXPECT_EQ(NotePitchAtomProcessor::shiftedKey(60, 13), 73);
    EXPECT_EQ(NotePitchAtomProcessor::shiftedKey(120, 12), 120) << "folded into 116..127";
    EXPECT_EQ(NotePitchAtomProcessor::shiftedKey(5, -12), 5) << "folded into 0..11";
    EXPECT_EQ(NotePitchAtomProcessor::shiftedKey(0, -1), 11);

    NotePitchAtomProcessor pitch(recordOf({PortKind::note, PortKind::audioMono}, {PortKind::note}));
    NoteSource notes;
    AudioSource offset(64, 1);
    // 12.6 rounds to 13, so key 60 sounds as 73, and the difference of -0.4 semitones has to
    // travel separately as a pitch expression.
    offset.constant({12.6f});
    pitch.connectInport(0, &notes.port);
    pitch.connectInport(1, &offset.port);
    notes.events({{0, 0, 60, 0.8f}});
    pitch.getProcessFunction()(contextOf(64));
    auto out = eventsOf<NoteEvent>(pitch.getOutport(0));
    // The offset moved from 0 to 12.6: after the note-on and its fraction, the sounding note gets
    // its pitch again at the slice's start.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, 0);
    EXPECT_EQ(out[0].key, 73);
    EXPECT_EQ(out[1].kind, 2);
    EXPECT_NEAR(out[1].value, -0.4f, 1e-6);
    EXPECT_NEAR(out[2].value, -0.4f, 1e-6);

    // The note's own pitch expression is corrected by the same fraction.
    notes.events({{256, 2, 60, 0.25f, 0.25f}, {512, 5, 60, 0.3f}});
    pitch.getProcessFunction()(contextOf(64));
    out = eventsOf<NoteEvent>(pitch.getOutport(0));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].key, 73);
    EXPECT_NEAR(out[0].value, 0.25f - 0.4f, 1e-6);
    EXPECT_EQ(out[1].key, 60) << "other expressions pass as they came";

    // The offset moves to 13: the sounding note is re-pitched to keep 60 + 13 + its own 0.25.
    offset.constant({13.0f});
    // With no input events, whatever comes out is caused by the offset alone. At 13 there is no
    // fraction left, so the pitch value goes from -0.15 to 0.25 while the key stays 73.
    notes.events({});
    pitch.getProcessFunction()(contextOf(64));
    out = eventsOf<NoteEvent>(pitch.getOutport(0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, 73);
    EXPECT_NEAR(out[0].value, 0.25f, 1e-6);

    // The note-off follows the key the note-on became.
    notes.events({{0, 1, 60, 0.5f}});
    pitch.getProcessFunction()(contextOf(64));
    out = eventsOf<NoteEvent>(pitch.getOutport(0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, 73);
}

TEST(NoteFilters, NoteOffsFollowTheirNoteOnsAndDroppedNotesStaySilent)
{
    // The range filter: keys 60..72, velocities from 64.
    NoteRangeFilterAtomProcessor range(recordOf(
        {PortKind::note, PortKind::intValue, PortKind::intValue, PortKind::intValue, PortKind::intValue},
        {PortKind::note}));
    NoteSource notes;
    EventOutport low(PortKind::intValue, 4), high(PortKind::intValue, 4), vlow(PortKind::intValue, 4);
    low.writable<IntEvent>().push({0, 60});
    high.writable<IntEvent>().push({0, 72});
    vlow.writable<IntEvent>().push({0, 64});
    range.connectInport(0, &notes.port);
    range.connectInport(1, &low);
    range.connectInport(2, &high);
    range.connectInport(3, &vlow);
    // Key 59 is too low and 65 too soft; 60 and 72 show that both key bounds are inclusive. The
    // note-off of 65 has a key inside the range and still yields nothing, because its note-on was
    // dropped.
    notes.events({{0, 0, 59, 0.9f},
                  {0, 0, 60, 0.9f},
                  {0, 0, 65, 0.2f},
                  {0, 0, 72, 1.0f},
                  {256, 1, 59, 0.5f},
                  {256, 1, 65, 0.5f},
                  {256, 1, 60, 0.5f}});
    range.getProcessFunction()(contextOf(64));
    std::vector<std::pair<std::int32_t, std::int32_t>> got;
    for (const NoteEvent& e : eventsOf<NoteEvent>(range.getOutport(0)))
        got.emplace_back(e.kind, e.key);
    EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 60}, {0, 72}, {1, 60}}));

    // The diatonic transposer: a note transposed at its note-on ends on that key even when the
    // steps change meanwhile; a dropped note's note-off produces nothing.
    std::vector<PortKind> kinds = {PortKind::note, PortKind::intValue};
    for (std::int32_t i = 0; i < 7; ++i)
        kinds.push_back(PortKind::audioMono);
    kinds.push_back(PortKind::intValue);
    kinds.push_back(PortKind::intValue);
    // The record is built by hand because the port list comes from a loop. There are eleven
    // inports: notes at 0, the seven intervals at 2 to 8 and the steps at 10. Inports 1 and 9 stay
    // unconnected.
    ProcessorCreationRecord record;
    PortKindList list;
    for (const PortKind k : kinds)
        list.append(k);
    makeCreationRecord(record, nullptr, list, PortKindList{PortKind::note}, 0, {});
    DiatonicNoteTransposeAtomProcessor transpose(record);
    std::array<AudioSource, 7> intervals{AudioSource{64, 1}, AudioSource{64, 1}, AudioSource{64, 1},
                                         AudioSource{64, 1}, AudioSource{64, 1}, AudioSource{64, 1},
                                         AudioSource{64, 1}};
    EventOutport steps(PortKind::intValue, 4);
    transpose.connectInport(0, &notes.port);
    for (std::size_t j = 0; j < 7; ++j) {
        intervals[j].constant({float(major[j])});
        transpose.connectInport(2 + std::int32_t(j), &intervals[j].port);
    }
    transpose.connectInport(10, &steps);
    steps.writable<IntEvent>().push({0, 1});
    notes.events({{0, 0, 64, 0.8f}, {0, 0, 61, 0.8f}});
    transpose.getProcessFunction()(contextOf(64));
    auto out = eventsOf<NoteEvent>(transpose.getOutport(0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, 65);
    // The old event is cleared so that 2 is the only step count in this slice. E up two steps
    // would be G at 67, so an expected key of 65 proves the note-off uses the remembered key.
    steps.writable<IntEvent>().clear();
    steps.writable<IntEvent>().push({0, 2});
    notes.events({{0, 1, 64, 0.5f}, {0, 1, 61, 0.5f}});
    transpose.getProcessFunction()(contextOf(64));
    out = eventsOf<NoteEvent>(transpose.getOutport(0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, 1);
    EXPECT_EQ(out[0].key, 65);
}

TEST(NoteGenerator, PlaysOneNoteWhileTheGateIsTrue)
{
    NoteGeneratorAtomProcessor generator(
        recordOf({PortKind::boolParameter, PortKind::intValue, PortKind::audioMono}, {PortKind::note}));
    BoolSource gate(PortKind::boolParameter);
    EventOutport key(PortKind::intValue, 4);
    AudioSource velocity(64, 1);
    velocity.constant({0.7f});
    key.writable<IntEvent>().push({0, 128 + 62});
    generator.connectInport(0, &gate.port);
    generator.connectInport(1, &key);
    generator.connectInport(2, &velocity.port);
    // The carried value starts no note; the first true inside the slice does, at 256. The repeated
    // true at 512 and the second false at 1024 add nothing, which leaves one note-on and one
    // note-off.
    gate.events({{carriedEventTime, true}, {256, true}, {512, true}, {768, false}, {1024, false}});
    generator.getProcessFunction()(contextOf(64));
    const auto out = eventsOf<NoteEvent>(generator.getOutport(0));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, 0);
    EXPECT_EQ(out[0].key, 62) << "the key is masked to 0..127";
    EXPECT_EQ(out[0].time, 256);
    EXPECT_EQ(out[0].value, 0.7f);
    EXPECT_EQ(out[1].kind, 1);
    EXPECT_EQ(out[1].time, 768);
}

TEST(NoteTrigger, TicksAtEveryNoteOn)
{
    NoteTriggerAtomProcessor trigger(recordOf({PortKind::note}, {PortKind::trigger}));
    NoteSource notes;
    // Only the two events of kind 0 tick; the note-off at 20 and the raw MIDI message at 40 do
    // not.
    notes.events({{10, 0, 60, 1}, {20, 1, 60, 0}, {30, 0, 61, 1}, {40, 7, 0, 0}});
    trigger.connectInport(0, &notes.port);
    trigger.getProcessFunction()(contextOf(64));
    const auto out = eventsOf<Event>(trigger.getOutport(0));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].time, 10);
    EXPECT_EQ(out[1].time, 30);
}

// Wraps a MIDI message as a kind 7 event. The message travels in the float value field, so its
// bits are copied; a numeric conversion would round large messages and lose their bytes.
NoteEvent rawMidi(std::int32_t time, std::uint32_t message)
{
    NoteEvent e{time, 7, 0, 0, 0, 0, 0, 0};
    std::memcpy(&e.value, &message, sizeof message);
    return e;
}

TEST(MidiControls, PitchBendAndParametersSetTheirTargets)
{
    // Pitch bend over a range of 12 semitones, on channel 1 only.
    const struct
    {
        // Status byte first, then the low and high seven bits of the bend. 0x40 in the high part
        // gives 64 * 128 = 8192, the centre. The largest value is 16383, 8191 above the centre, so
        // it falls just short of 12 semitones, while 0 reaches exactly -12.
        std::uint32_t message;
        float target;
    } bends[] = {
        {0xE0 | 0x00 << 8 | 0x40 << 16, 0.0f},
        {0xE0 | 0x7F << 8 | 0x7F << 16, 12.0f * 8191 / 8192},
        {0xE0 | 0x00 << 8 | 0x00 << 16, -12.0f},
        {0xE1 | 0x7F << 8 | 0x7F << 16, 0.0f}, // channel 2: ignored
    };
    // Every case gets a new processor, so the 0 expected for channel 2 is the untouched starting
    // target and not a leftover from the case before.
    for (const auto& b : bends) {
        PitchBendInputProcessor bend(recordOf({PortKind::midi}, {PortKind::audioMono}, 0, {48000, 64}), {},
                                     12);
        EventOutport midi(PortKind::midi, 4);
        midi.writable<MidiEvent>().push({0, b.message});
        bend.connectInport(0, &midi);
        bend.getProcessFunction()(contextOf(64, 48000));
        EXPECT_FLOAT_EQ(bend.target(), b.target) << std::hex << b.message;
    }

    // The extractor: controller 7 on any channel; key aftertouch leaves the value alone.
    MidiParameterExtractAtomProcessor extract(
        recordOf({PortKind::note}, {PortKind::audioMono}, 0, {48000, 64}), {}, {0, -1, 7});
    NoteSource notes;
    extract.connectInport(0, &notes.port);
    // 0xB5 is a control change on channel 6. Controller 7 at 127 sets the target to 1.0;
    // controller 8 at 0 would pull it down to 0 if the number were not checked.
    notes.events({rawMidi(0, 0xB5 | 7 << 8 | 127 << 16), rawMidi(256, 0xB5 | 8 << 8 | 0 << 16)});
    extract.getProcessFunction()(contextOf(64, 48000));
    EXPECT_FLOAT_EQ(extract.target(), 1.0f);
    Arguments* channel = Arguments::withInt32(3);
    extract.applyAttribute(MidiParameterExtractAtomProcessor::channelAttribute, channel);
    delete channel;
    notes.events({rawMidi(0, 0xB5 | 7 << 8 | 0 << 16)});
    extract.getProcessFunction()(contextOf(64, 48000));
    EXPECT_FLOAT_EQ(extract.target(), 1.0f) << "channel 6 no longer matches";
    Arguments* type = Arguments::withInt32(3);
    extract.applyAttribute(MidiParameterExtractAtomProcessor::typeAttribute, type);
    delete type;
    // The channel digit of 0xA3 equals the 3 set as channel above, and the type is now 3. A
    // pressure of 10 must still leave the target at 1.0.
    notes.events({rawMidi(0, 0xA3 | 60 << 8 | 10 << 16)});
    extract.getProcessFunction()(contextOf(64, 48000));
    EXPECT_FLOAT_EQ(extract.target(), 1.0f) << "key aftertouch takes nothing";
    // The output glides towards the target, then stands as a constant.
    for (std::int32_t i = 0; i < 2000; ++i)
        extract.getProcessFunction()(contextOf(64, 48000));
    // 2000 slices of 64 frames at 48000 Hz are about 2.7 seconds. The comparison is exact, so the
    // glide has to land on the target and not merely come close.
    EXPECT_TRUE(outputOf(extract).isConstant());
    EXPECT_EQ(sampleOf(outputOf(extract), 0, 0), 1.0f);
}

TEST(NoteFilters, SlicesAllocateNothing)
{
    NotePitchAtomProcessor pitch(recordOf({PortKind::note, PortKind::audioMono}, {PortKind::note}));
    NoteSource notes;
    AudioSource offset(64, 1);
    offset.constant({0.3f});
    pitch.connectInport(0, &notes.port);
    pitch.connectInport(1, &offset.port);
    const ProcessFunction process = pitch.getProcessFunction();
    // Set up after the processor and its connections, so only the slices and the filling of the
    // input buffer are counted.
    AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        auto& b = notes.port.writable<NoteEvent>();
        b.clear();
        b.push(TestNote(0, 0, 40 + i % 60, 0.5f).event);
        // Ends the key started one slice earlier: at i = 5 key 45 starts and 44 ends. At i = 0
        // this is key 99, which has not sounded yet.
        b.push(TestNote(256, 1, 40 + (i + 59) % 60, 0.5f).event);
        process(contextOf(32));
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine
