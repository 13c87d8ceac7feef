// Drum pads: notes routed by key to the first pad that plays it, chokes, the sum of the pads that
// ran, the choke table's handover, preview notes waking the device, and slices without allocation.

#include "engine/mirror/chains/DrumPadsNode.h"

#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/chains/NestedChainTestSupport.h"
#include "engine/mirror/chains/TrackPartNodes.h"
#include "engine/mirror/messages/kavel_core/PreviewNotePlayerLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <tuple>
#include <vector>

namespace kvl::mirror::nested_test {

namespace {

using engine::NoteEvent;
using engine::testsupport::atFrame;
using ChokeEntry = DrumPadsNode::ChokeEntry;
using Seen = std::tuple<std::int32_t, std::int32_t, std::int32_t>; // time, kind, key

// Keeps the order of the entries as given, so a test has to list them sorted by source key, then
// destination key, as the node expects.
core::line::Block blockOf(const std::vector<ChokeEntry>& table)
{
    return core::line::Block::of(std::span<const ChokeEntry>(table));
}

// In these tests kind 0 is a note-on, 1 a note-off and 8 a choke. The frame goes through atFrame,
// so expected times must be written with atFrame too; frame 0 is plain 0.
NoteEvent note(std::int32_t kind, std::int32_t key, std::int32_t frame = 0)
{
    return {atFrame(frame), kind, key, 1.0f, 0, 0, 0, 0};
}

// A drum node with one layer per entry of keys: pad i plays keys[i], and notes fed to the rig's
// source enter through inport 1. Two equal keys make two pads that compete for one note.
struct PadsRig
{
    // Sorted chokes, as the model hands them over.
    explicit PadsRig(std::vector<std::int32_t> keys, std::vector<ChokeEntry> chokes = {},
                     std::vector<float> levels = {}, bool devicesOn = true)
        : pads(nullptr, format, blockOf(chokes))
    {
        // Each layer sits behind a unique_ptr, so its node keeps its address while the vector
        // grows; the container was given that address. A levels list shorter than keys leaves the
        // remaining pads at level 0, which suits tests that look at notes alone.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const float level = i < levels.size() ? levels[i] : 0.0f;
            layers.push_back(std::make_unique<Layer>(level, false, true, true, keys[i], devicesOn));
            pads.childInserted(0, &layers.back()->node, std::int64_t(i));
        }
        pads.connectInport(1, &notes.port);
        pads.sync(nullptr, &preview);
        // The preview node is the pads'.
    }
    // Clears the relation the layers were inserted under while the layers still exist.
    ~PadsRig() { pads.relationCleared(0); }

    // Reads the pad's drum note outport as the last slice left it, reduced to time, kind and key.
    // Notes of earlier slices are gone by then, so call it after each run that matters.
    std::vector<Seen> padNotes(std::size_t pad)
    {
        std::vector<Seen> seen;
        for (const NoteEvent& e : layers[pad]->node.drumNotes()->writable<NoteEvent>())
            seen.emplace_back(e.time, e.kind, e.key);
        return seen;
    }
    // Counts how often the pad's first processor ran, which tells a pad that was skipped from one
    // that ran and was silent.
    std::int32_t runs(std::size_t pad) { return layers[pad]->contents.processor(0).runs; }

    PreviewNotePlayerNode& preview = *new PreviewNotePlayerNode(nullptr);
    engine::testsupport::NoteSource notes;
    std::vector<std::unique_ptr<Layer>> layers;
    // Declared last, so it is built after the parts it connects to and destroyed before them.
    DrumPadsNode pads;
};

} // namespace

TEST(DrumPadsNode, RoutesNotesByKeyAndChokes)
{
    const struct
    {
        const char* name;
        std::vector<std::int32_t> keys;
        std::vector<ChokeEntry> chokes;
        std::vector<NoteEvent> input;
        std::vector<std::vector<Seen>> perPad;
        // Covers more than the keys played: a choke of an existing pad adds that pad's key, so
        // note 36 with the pair 36, 38 gives 36 and 38. A choke towards 42 with no such pad adds
        // nothing.
        std::vector<std::int32_t> seenKeys;
    } rows[] = {
        {"a key without pad is dropped but seen", {36, 38}, {}, {note(0, 40)}, {{}, {}}, {40}},
        {"two pads on one note: only the first",
         {36, 36},
         {},
         {note(0, 36, 3)},
         {{{atFrame(3), 0, 36}}, {}},
         {36}},
        {"a choke towards a missing pad does nothing",
         {36, 38},
         {{36, 42}},
         {note(0, 36)},
         {{{0, 0, 36}}, {}},
         {36}},
        {"a note-off never chokes", {36, 38}, {{36, 38}}, {note(1, 36)}, {{{0, 1, 36}}, {}}, {36}},
        {"a note-on chokes the pad of its pair at its time",
         {36, 38},
         {{36, 38}},
         {note(0, 36, 5)},
         {{{atFrame(5), 0, 36}}, {{atFrame(5), 8, 38}}},
         {36, 38}},
        {"a pad choking itself gets its note-on, then the choke",
         {36},
         {{36, 36}},
         {note(0, 36, 2)},
         {{{atFrame(2), 0, 36}, {atFrame(2), 8, 36}}},
         {36}},
        {"every pair of the key, in table order",
         {36, 38, 40},
         {{35, 38}, {36, 38}, {36, 40}},
         {note(0, 36)},
         {{{0, 0, 36}}, {{0, 8, 38}}, {{0, 8, 40}}},
         {36, 38, 40}},
        {"raw MIDI and keys outside 0 to 127 are ignored",
         {36},
         {},
         {note(7, 36), note(0, 200), note(0, -1)},
         {{}},
         {}},
        {"a pad playing a note past 127 is never routed to nor choked",
         {36, 200},
         {{36, 200}},
         {note(0, 36)},
         {{{0, 0, 36}}, {}},
         {36}},
    };
    // Each row gets a fresh rig, so neither held keys in the merge nor notes of an earlier row can
    // leak into the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PadsRig rig(row.keys, row.chokes);
        auto& buffer = rig.notes.port.writable<NoteEvent>();
        buffer.clear();
        for (const NoteEvent& e : row.input)
            buffer.push(e);
        run(rig.pads);
        for (std::size_t pad = 0; pad < row.perPad.size(); ++pad)
            EXPECT_EQ(rig.padNotes(pad), row.perPad[pad]) << "pad " << pad;
        // An empty list stands for no key seen at all, as in the row whose events are all ignored.
        std::bitset<128> seen;
        for (const std::int32_t key : row.seenKeys)
            seen.set(std::size_t(key));
        EXPECT_EQ(rig.pads.seenKeys(), seen);
    }
}

// The pads and their play notes may change between slices: a note goes to the first pad that plays
// its key in the slice it arrives in.
TEST(DrumPadsNode, RoutesByThePlayNotesOfTheSlice)
{
    PadsRig rig({36, 38, 40});
    rig.notes.events({note(0, 38)});
    run(rig.pads);
    EXPECT_EQ(rig.padNotes(1), (std::vector<Seen>{{0, 0, 38}}));

    // Pads 2 and 0 both move to key 38, which pad 1 already plays. Pad 2 is changed first, so the
    // result shows that pad order decides, not the order of the messages.
    const std::unique_ptr<engine::Arguments> message(engine::Arguments::withInt64(38));
    rig.layers[2]->node.applyAttribute(core::line::nested_device_chain::message::playNote, message.get());
    rig.layers[0]->node.applyAttribute(core::line::nested_device_chain::message::playNote, message.get());
    // Key 36 was pad 0's before the change and now has no pad, so its note turns up nowhere.
    rig.notes.events({note(0, 38), note(0, 36)});
    run(rig.pads);
    // The merge ends the held key before it sounds again.
    const std::vector<Seen> restruck{{0, 1, 38}, {0, 0, 38}};
    EXPECT_EQ(rig.padNotes(0), restruck);
    // Pad 1 got the first note-on, yet both the note-off and the new note-on follow the current
    // slice's key table to pad 0.
    EXPECT_TRUE(rig.padNotes(1).empty());
    EXPECT_TRUE(rig.padNotes(2).empty());

    // A pad taken out of the list no longer plays its key; the next pad of the key does.
    rig.pads.childRemoved(0, &rig.layers[0]->node, 0);
    rig.notes.events({note(0, 38)});
    run(rig.pads);
    // With pad 0 out of the list, the layers at indices 1 and 2 still share key 38, and the former
    // now comes first.
    EXPECT_EQ(rig.padNotes(1), restruck);
    EXPECT_TRUE(rig.padNotes(2).empty());
    // Puts the pad back at index 0, so the container holds all three layers again when the rig is
    // torn down.
    rig.pads.childInserted(0, &rig.layers[0]->node, 0);
}

TEST(DrumPadsNode, SumsThePadsThatPlayAndLetsThemGoIdle)
{
    PadsRig rig({36, 38, 40}, {}, {0.25f, 0.5f, 1.0f});
    rig.notes.events({note(0, 36), note(0, 40, 7)});
    run(rig.pads);
    // Pads 0 and 2 got notes: 0.25 + 1.0 = 1.25. Pad 1's 0.5 is missing because nothing played key
    // 38. Pad 2's note arrives at frame 7, but the layer's level fills the whole slice, so frame 0
    // already has the full sum.
    EXPECT_EQ(leftAt(rig.pads.getOutport(0), 0), 1.25f);
    EXPECT_EQ(leftAt(rig.pads.getOutport(0), 31), 1.25f);
    EXPECT_EQ(rig.runs(1), 0);
    EXPECT_TRUE(rig.pads.isBusy());
    EXPECT_EQ(rig.pads.activePads().count(), 2u);

    // The next slice empties the pads that received notes; the modules sound on until they sleep.
    rig.notes.events({});
    run(rig.pads);
    EXPECT_TRUE(rig.padNotes(0).empty());
    EXPECT_TRUE(rig.padNotes(2).empty());
    EXPECT_EQ(leftAt(rig.pads.getOutport(0)), 1.25f);
    run(rig.pads, 60);
    EXPECT_EQ(rig.runs(1), 0);
    EXPECT_EQ(rig.pads.activePads().count(), 2u); // their levels never fall silent
}

// With the devices off, a pad runs because of its notes and has no sound to keep it going, so it
// must leave the active set once those are dealt with.
TEST(DrumPadsNode, PadsWithNothingToDoFallIdle)
{
    PadsRig rig({36, 38}, {}, {0.5f, 0.5f}, false);
    rig.notes.events({note(0, 36), note(1, 36, 9)});
    run(rig.pads);
    EXPECT_TRUE(rig.pads.isBusy());
    rig.notes.events({});
    run(rig.pads, 40);
    EXPECT_EQ(rig.pads.activePads().count(), 0u);
    EXPECT_FALSE(rig.pads.isBusy());
    EXPECT_EQ(leftAt(rig.pads.getOutport(0)), 0.0f);
    EXPECT_FALSE(rig.pads.processFunction().isNone()); // it keeps routing
}

TEST(DrumPadsNode, AReplacedChokeTableGoesBackInItsMessage)
{
    PadsRig rig({36, 38}, {{36, 38}});
    // Kept to compare addresses: the old table must come back as the same block, not as a copy
    // with equal values.
    const ChokeEntry* const first = rig.pads.chokes();
    const std::unique_ptr<engine::Arguments> message(core::line::pack(blockOf({{38, 36}})));
    rig.pads.applyAttribute(core::line::drum_pads::message::chokeTable, message.get());
    // freed with the message, on the model thread
    EXPECT_EQ(core::line::Block::valuesOf<ChokeEntry>(message->ownedBlockAt(0)).data(), first);
    ASSERT_EQ(rig.pads.chokeCount(), 1);
    EXPECT_EQ(rig.pads.chokes()[0], (ChokeEntry{38, 36}));
    // The new pair runs the other way from the old one, so a choke on pad 0 proves that the new
    // table is in use.
    rig.notes.events({note(0, 38)});
    run(rig.pads);
    EXPECT_EQ(rig.padNotes(0), (std::vector<Seen>{{0, 8, 36}}));

    // An empty table, and messages of other ids or shapes, leave no chokes or change nothing.
    const std::unique_ptr<engine::Arguments> wrong(engine::Arguments::withInt32(4));
    rig.pads.applyAttribute(core::line::drum_pads::message::chokeTable, wrong.get());
    EXPECT_EQ(rig.pads.chokeCount(), 1);
    const std::unique_ptr<engine::Arguments> empty(core::line::pack(core::line::Block{}));
    rig.pads.applyAttribute(core::line::drum_pads::message::chokeTable, empty.get());
    EXPECT_EQ(rig.pads.chokeCount(), 0);
    rig.notes.events({note(0, 38)});
    run(rig.pads);
    // Key 38 struck again reaches pad 1 alone, now that no pair leads from it to pad 0.
    EXPECT_TRUE(rig.padNotes(0).empty());
}

TEST(DrumPadsNode, APreviewNoteWakesTheSleepingDevice)
{
    auto& preview = *new PreviewNotePlayerNode(nullptr); // the pads' node owns it
    TestModule device;
    auto* pads = new DrumPadsNode(nullptr, format); // the module's list owns it
    device.insert(pads);
    device.finish({0});
    pads->sync(nullptr, &preview);
    // The device has to be asleep beforehand, or the check after the preview note would prove
    // nothing.
    ASSERT_EQ(device.node.sleepState(), GenericModuleNode::SleepState::asleep);
    const std::unique_ptr<engine::Arguments> on(engine::Arguments::withInt32(36));
    on->appendFloat(0.5f);
    preview.applyAttribute(core::line::preview_note_player::message::startNote, on.get());
    // Checked before any slice runs: the message itself wakes the device, since a sleeping one
    // could not notice the note by being processed.
    EXPECT_EQ(device.node.sleepState(), GenericModuleNode::SleepState::awake);
    run(*pads);
    // Nothing is connected to inport 1, so the single merged note is the preview note.
    EXPECT_EQ(pads->mergedNotes().count(), 1);
}

TEST(DrumPadsNode, SlicesOfPadNotesAllocateNothing)
{
    PadsRig rig({36, 38, 40, 42}, {{36, 38}, {42, 42}}, {0.25f, 0.5f, 0.0f, 1.0f});
    // Set up after the rig, so that allocations made while building it are not counted.
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        // The key cycles through 36, 38, 40 and 42 while notes come every third slice, so slices
        // 0, 3, 6 and 9 play 36, 42, 40 and 38. Both the choke of another pad and the self-choke
        // are thus exercised. The note-on moves through the frames and at the latest shares frame
        // 31 with its note-off, as in slice 63.
        const std::int32_t key = 36 + 2 * (i % 4);
        if (i % 3 == 0)
            rig.notes.events({note(0, key, i % 32), note(1, key, 31)});
        else
            rig.notes.events({});
        run(rig.pads);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace kvl::mirror::nested_test
