/*
 * Checks that the note switch and the note mute never leave a key sounding, first on single slices
 * with exact expected output, then on a long random stream through both in series. Tests fill the
 * sources, run one slice and read the outport. Both processors track sounding keys across slices,
 * so most expectations depend on the slices before. The last selection or gate value in a slice
 * decides for the whole slice, and releases come out at time 0, ahead of the new events.
 */
#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/notes/NoteMuteProcessor.h"
#include "engine/core/processors/notes/NoteSwitchProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

NoteEvent note(std::int32_t frame, std::int32_t kind, std::int32_t key, float velocity = 0.5f)
{
    return {atFrame(frame), kind, key, velocity, 0, 0, 0, 0};
}

// {time, kind, key, velocity} of each event.
using Summary = std::vector<std::array<float, 4>>;

// Flattens events to four floats so that whole slices compare with one ==. The fields after the
// velocity are left out of the comparison.
Summary summaryOf(const Outport* outport)
{
    Summary result;
    for (const NoteEvent& e : eventsOf<NoteEvent>(outport))
        result.push_back({float(e.time), float(e.kind), float(e.key), e.value});
    return result;
}

ProcessorCreationRecord switchRecord()
{
    return recordOf({PortKind::note, PortKind::note, PortKind::boolParameter}, {PortKind::note});
}

// A switch with both sources connected and A selected. The constructor runs one slice to use up
// the release that connecting requests, so tests start from a settled state. run() empties both
// sources and carries the selection over afterwards, so a test states only what is new in the next
// slice.
struct SwitchFixture
{
    SwitchFixture()
    {
        processor.connectInport(0, &a.port);
        processor.connectInport(1, &b.port);
        processor.connectInport(2, &selection.port);
        selection.events({{carriedEventTime, false}});
        run(); // the connections' release (nothing sounds yet)
    }
    Summary run()
    {
        processor.getProcessFunction()(contextOf(64));
        a.events({});
        b.events({});
        selection.carry();
        return summaryOf(processor.getOutport(0));
    }

    NoteSwitchProcessor processor{switchRecord()};
    NoteSource a, b;
    BoolSource selection{PortKind::boolParameter};
};

TEST(NoteSwitch, SwitchingReleasesTheOldSourcesKeysFirst)
{
    SwitchFixture f;
    f.a.events({note(4, 0, 60)});
    EXPECT_EQ(f.run(), (Summary{{atFrame(4), 0, 60, 0.5f}}));
    EXPECT_TRUE(f.processor.isSecondInputInUse()); // a key sounds

    // The selection turns to B at frame 20, yet B's events at frames 8 and 9 already pass, because
    // the final value holds for the whole slice. The note-off for 60 therefore comes from the
    // tracked keys, at time 0 and with velocity 1.0, not from A's own note-off at frame 2.
    f.selection.events({{carriedEventTime, false}, {atFrame(20), true}});
    f.a.events({note(2, 1, 60)}); // the unselected source's events are not read
    f.b.events({note(8, 0, 64), note(9, 2, 64)});
    EXPECT_EQ(f.run(), (Summary{{0, 1, 60, 1.0f}, {atFrame(8), 0, 64, 0.5f}, {atFrame(9), 2, 64, 0.5f}}));
    EXPECT_EQ(f.run(), Summary{}); // nothing changed
}

TEST(NoteSwitch, SecondInputIsInUseOnlyWhileItMayMatter)
{
    SwitchFixture f;
    EXPECT_FALSE(f.processor.isSecondInputInUse());
    f.selection.events({{carriedEventTime, true}});
    EXPECT_TRUE(f.processor.isSecondInputInUse());
    // An event inside the slice counts even when its value is false, like the carried one.
    f.selection.events({{carriedEventTime, false}, {atFrame(3), false}});
    EXPECT_TRUE(f.processor.isSecondInputInUse());
    // Back to the carried false alone, so that the last check can only be answered by the new
    // connection.
    f.selection.events({{carriedEventTime, false}});
    f.processor.connectInport(1, &f.a.port);
    EXPECT_TRUE(f.processor.isSecondInputInUse());
}

// The tracking rules, the same in both processors: each case runs one slice of input through an
// open note mute and through a switch on source A, after a first slice that sounds key 60.
TEST(NoteTracking, PassesOnlyWhatKeepsEveryKeyClosedOnce)
{
    // Key 60 is already sounding and every other key is silent when a case's input arrives.
    const struct
    {
        const char* name;
        std::vector<NoteEvent> input;
        Summary expected;
    } cases[] = {
        {"repeated note-on: note-off with the new velocity first",
         {note(5, 0, 60, 0.9f)},
         {{atFrame(5), 1, 60, 0.9f}, {atFrame(5), 0, 60, 0.9f}}},
        {"note-off of a key that never sounded", {note(5, 1, 61)}, {}},
        {"expressions of a silent key dropped, of a sounding one passed",
         {note(1, 3, 61), note(2, 5, 60)},
         {{atFrame(2), 5, 60, 0.5f}}},
        {"kinds 7 and 8 always pass",
         {note(1, 7, 61), note(2, 8, 300)},
         {{atFrame(1), 7, 61, 0.5f}, {atFrame(2), 8, 300, 0.5f}}},
        {"keys outside 0..127 dropped", {note(1, 0, 128), note(2, 0, -1), note(3, 1, 1000)}, {}},
        {"note-off closes, a second is dropped",
         {note(1, 1, 60), note(2, 1, 60)},
         {{atFrame(1), 1, 60, 0.5f}}},
    };
    for (const auto& c : cases) {
        NoteMuteProcessor mute;
        NoteSource in;
        mute.connectInport(0, &in.port);
        SwitchFixture s;
        for (std::int32_t slice = 0; slice < 2; ++slice) {
            for (NoteSource* stream : {&in, &s.a}) {
                auto& buffer = stream->port.writable<NoteEvent>();
                buffer.clear();
                for (const NoteEvent& e : slice == 0 ? std::vector<NoteEvent>{note(0, 0, 60)} : c.input)
                    buffer.push(e);
            }
            mute.getProcessFunction()(contextOf(64));
            // The switch's second slice is left to the final expectation, because run() both
            // processes the input and returns the output. Running it here as well would empty the
            // source before the comparison.
            if (slice == 0)
                s.run();
        }
        EXPECT_EQ(summaryOf(mute.getOutport(0)), c.expected) << c.name;
        EXPECT_EQ(s.run(), c.expected) << c.name;
    }
}

TEST(NoteMute, UnconnectedGateIsOpenAndInvertedBlocks)
{
    for (const bool invert : {false, true}) {
        NoteMuteProcessor mute;
        NoteSource in;
        mute.connectInport(0, &in.port);
        // With no gate connected the state starts as open, and inverting turns that into closed,
        // so the single note-on is blocked.
        std::unique_ptr<Arguments> arguments(Arguments::withBool(invert));
        mute.applyAttribute(NoteMuteProcessor::invertMessage, arguments.get());
        in.events({note(3, 0, 60)});
        mute.getProcessFunction()(contextOf(64));
        EXPECT_EQ(summaryOf(mute.getOutport(0)).size(), invert ? 0u : 1u) << invert;
    }
}

TEST(NoteMute, ClosingTheGateOrANewSourceReleasesAll)
{
    NoteMuteProcessor mute;
    NoteSource in, other;
    BoolSource gate(PortKind::boolParameter);
    mute.connectInport(0, &in.port);
    mute.connectInport(1, &gate.port);
    // Only the first source is emptied here; the other one keeps its events until a test step
    // replaces them.
    const auto run = [&] {
        mute.getProcessFunction()(contextOf(64));
        in.events({});
        gate.carry();
        return summaryOf(mute.getOutport(0));
    };
    gate.events({{carriedEventTime, true}});
    in.events({note(1, 0, 64), note(2, 0, 3)});
    EXPECT_EQ(run().size(), 2u);
    mute.connectInport(0, &other.port);
    // The releases come in ascending key order, 3 before 64, although 64 started first.
    EXPECT_EQ(run(), (Summary{{0, 1, 3, 1.0f}, {0, 1, 64, 1.0f}}));

    other.events({note(1, 0, 70)});
    EXPECT_EQ(run().size(), 1u);
    gate.events({{carriedEventTime, true}, {atFrame(30), false}});
    other.events({note(40, 0, 71)}); // closed at the end of the slice: dropped
    EXPECT_EQ(run(), (Summary{{0, 1, 70, 1.0f}}));
    // The carried gate value is still false and key 70 has been released, so this slice has
    // nothing to pass and nothing to close.
    other.events({note(1, 0, 72)});
    EXPECT_EQ(run(), Summary{});
}

// More keys sound than one release fits into the output: the rest are closed in the next slice.
TEST(NoteMute, ReleasesThatDoNotFitFollowInTheNextSlice)
{
    NoteMuteProcessor mute;
    NoteSource in;
    BoolSource gate(PortKind::boolParameter);
    mute.connectInport(0, &in.port);
    mute.connectInport(1, &gate.port);
    gate.events({{carriedEventTime, true}});
    // One key per slice keeps the note-ons well under the output's 32 slots, so all 40 keys are
    // sounding when the gate closes.
    for (std::int32_t key = 0; key < 40; ++key) {
        in.events({note(1, 0, key)});
        mute.getProcessFunction()(contextOf(64));
    }
    in.events({});
    gate.events({{carriedEventTime, false}});
    mute.getProcessFunction()(contextOf(64));
    EXPECT_EQ(summaryOf(mute.getOutport(0)).size(), std::size_t(NoteMuteProcessor::outputCapacity));
    EXPECT_TRUE(mute.tracker().releasePending());
    mute.getProcessFunction()(contextOf(64));
    const Summary rest = summaryOf(mute.getOutport(0));
    // 40 keys less the 32 already released leave 8, starting at key 32.
    ASSERT_EQ(rest.size(), 8u);
    EXPECT_EQ(rest[0][2], 32.0f);
    EXPECT_FALSE(mute.tracker().anySounding());
}

// Whether the note-ons and note-offs of an output alternate per key: {sounding} keeps the keys
// between them. Returns false at the first event that breaks it.
bool followNotes(const Outport* output, std::array<bool, 128>& sounding,
                 std::array<bool, 128>* startedNow = nullptr)
{
    for (const NoteEvent& e : eventsOf<NoteEvent>(output)) {
        if (e.kind != 0 && e.kind != 1)
            continue;
        // A note-on needs a silent key and a note-off a sounding one. The equality catches both
        // breaches at once: a second note-on finds true == true, a stray note-off false == false.
        if (e.key < 0 || e.key >= 128 || sounding[std::size_t(e.key)] == (e.kind == 0))
            return false;
        sounding[std::size_t(e.key)] = e.kind == 0;
        if (startedNow && e.kind == 0)
            (*startedNow)[std::size_t(e.key)] = true;
    }
    return true;
}

// A random stream of notes through a switch and a gate whose selection, gate and connections
// change at random: out of both, every note-on is followed by exactly one note-off of its key
// before the key sounds again; after a change of the switch's selection or sources, only keys
// started in that slice still sound out of the switch; closing the gate at the end leaves nothing
// sounding.
TEST(NoteTracking, RandomStreamsNeverLeaveANoteHanging)
{
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(55);
    auto chance = [&](int percent) { return std::int32_t(random() % 100) < percent; };
    NoteSwitchProcessor noteSwitch(switchRecord());
    NoteMuteProcessor mute;
    NoteSource a, b, c;
    BoolSource selection(PortKind::boolParameter), gate(PortKind::boolParameter);
    noteSwitch.connectInport(0, &a.port);
    noteSwitch.connectInport(1, &b.port);
    noteSwitch.connectInport(2, &selection.port);
    mute.connectInport(0, noteSwitch.getOutport(0));
    mute.connectInport(1, &gate.port);
    selection.events({{carriedEventTime, false}});
    gate.events({{carriedEventTime, true}});
    std::array<bool, 128> sounding{}, switchSounding{};
    std::int64_t notes = 0, changes = 0;
    while (notes < 100000) {
        for (NoteSource* s : {&a, &b, &c}) {
            auto& buffer = s->port.writable<NoteEvent>();
            buffer.clear();
            const std::int32_t count = std::int32_t(random() % 24);
            for (std::int32_t i = 0; i < count; ++i) {
                // Gives -6..133, so some keys fall outside the valid range on both sides and have
                // to be dropped.
                const std::int32_t key = std::int32_t(random() % 140) - 6;
                // About 45% note-ons and 44% note-offs; the remaining 11% are spread over kinds 0
                // to 8.
                const std::int32_t kind = chance(45) ? 0 : chance(80) ? 1 : std::int32_t(random() % 9);
                buffer.push(note(i * 2, kind, key));
                ++notes;
            }
        }
        bool changed = false;
        if (chance(5)) {
            selection.events({{carriedEventTime, false}, {atFrame(10), chance(50)}});
            // Set even if the new value is false like the carried one: the check below expects old
            // keys to be released on every selection event.
            changed = true;
        }
        if (chance(5))
            gate.events({{carriedEventTime, true}, {atFrame(10), chance(70)}});
        if (chance(2)) {
            const std::int32_t port = std::int32_t(random() % 2);
            Outport* source = chance(50) ? &c.port : &a.port;
            // Compared before connecting, since afterwards the two would always be equal.
            changed = changed || noteSwitch.getInport(port)->source() != source; // else nothing changes
            noteSwitch.connectInport(port, source);
        }
        if (chance(1))
            mute.connectInport(0, noteSwitch.getOutport(0));
        // The switch runs first because the mute reads the output it writes in this slice.
        noteSwitch.getProcessFunction()(contextOf(64));
        mute.getProcessFunction()(contextOf(64));
        std::array<bool, 128> startedNow{};
        ASSERT_TRUE(followNotes(noteSwitch.getOutport(0), switchSounding, &startedNow));
        ASSERT_TRUE(followNotes(mute.getOutport(0), sounding));
        // While a release is still pending, not all note-offs fitted into the output, and older
        // keys may rightly sound for another slice.
        if (changed && !noteSwitch.tracker().releasePending()) {
            ++changes;
            for (std::size_t key = 0; key < 128; ++key)
                ASSERT_TRUE(!switchSounding[key] || startedNow[key]) << key << " left sounding";
        }
        selection.carry();
        gate.carry();
    }
    gate.events({{carriedEventTime, false}});
    // At most 128 keys can sound and each slice has room for 32 note-offs, so four slices are
    // enough and the fifth is spare.
    for (std::int32_t slice = 0; slice < 5; ++slice) {
        mute.getProcessFunction()(contextOf(64));
        ASSERT_TRUE(followNotes(mute.getOutport(0), sounding));
    }
    for (std::size_t key = 0; key < 128; ++key)
        EXPECT_FALSE(sounding[key]) << key;
    // Guards against a stream that tests nothing. A slice brings about 34 events, so the loop runs
    // some 2900 slices, and 5% of them is roughly 145 selection events.
    EXPECT_GT(changes, 100);
    EXPECT_GT(noteSwitch.tracker().droppedEvents(), 0u); // keys out of range came by
}

} // namespace
} // namespace engine
