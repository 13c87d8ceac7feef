/*
 * Checks note filtering across slices: which events come out, which key they carry, and how the
 * key map fills and empties. Each test builds a Filter, which feeds events to inport 0 of a
 * key-shifting subclass and reads back outport 0. The key map outlives a run, so a note-on in one
 * run decides what a note-off in the next becomes, and the order of runs inside a test matters.
 */
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/expression/NoteFilterProcessor.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// Moves every note-on by `shift` keys.
class ShiftingFilter : public NoteFilterProcessor
{
public:
    using NoteFilterProcessor::NoteFilterProcessor;
    std::int32_t shift = 0;

protected:
    NoteEvent transformNoteOn(const NoteEvent& event) override
    {
        NoteEvent e = event;
        // The sum is not masked, so a large shift can push a key past 127 and let the key range
        // reject it.
        e.key += shift;
        return e;
    }
};

struct Filter
{
    Filter() : filter(recordOf({PortKind::note}, {PortKind::note})), in(PortKind::note, 64)
    {
        // Connected in the body because `in` is declared after the filter and is built after it.
        filter.connectInport(0, &in);
    }
    std::vector<NoteEvent> run(std::initializer_list<NoteEvent> events)
    {
        auto& buffer = in.writable<NoteEvent>();
        buffer.clear();
        for (const NoteEvent& e : events)
            buffer.push(e);
        filter.getProcessFunction()(contextOf(64));
        return eventsOf<NoteEvent>(filter.getOutport(0));
    }

    ShiftingFilter filter;
    EventOutport in;
};

NoteEvent on(std::int32_t key, float velocity = 0.8f)
{
    // The fields are time, kind, key, value, to, position, rate and curve; a note-on is kind 0 and
    // carries its velocity in value.
    return {0, 0, key, velocity, 0, 0, 0, 0};
}
NoteEvent off(std::int32_t key)
{
    return {0, 1, key, 0.5f, 0, 0, 0, 0};
}

TEST(NoteFilter, NoteOffsAndExpressionsFollowThePassedNoteOn)
{
    Filter f;
    EXPECT_TRUE(f.filter.isReady());
    f.filter.shift = 2;
    std::vector<NoteEvent> out = f.run({on(60)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, 62);
    f.filter.shift = 5; // changes of the transform do not reach the sounding note
    // Four events enter and three leave: key 61 has no pair, so its kind 2 event is dropped, while
    // key 60 still maps to 62, not to 65.
    out = f.run({{0, 2, 60, 0, 1, 0, 0, 0}, {0, 2, 61, 0, 1, 0, 0, 0}, {0, 8, 61, 0, 0, 0, 0, 0}, off(60)});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, 2);
    EXPECT_EQ(out[0].key, 62);
    EXPECT_EQ(out[1].kind, 8); // kind 8 passes without a pair
    EXPECT_EQ(out[2].kind, 1);
    EXPECT_EQ(out[2].key, 62);
    EXPECT_TRUE(f.filter.keyMap().empty());

    // Two note-ons of one key: two pairs, closed in order.
    f.filter.shift = 0;
    f.run({on(60), on(60)});
    EXPECT_EQ(f.filter.keyMap().size(), 2u);
    EXPECT_EQ(f.run({off(60)}).size(), 1u);
    EXPECT_EQ(f.run({off(60)}).size(), 1u);
    // The two note-offs before used up both pairs, so this one finds none and is dropped.
    EXPECT_TRUE(f.run({off(60)}).empty());
}

TEST(NoteFilter, RangesDropNotesWithTheirNoteOffs)
{
    Filter f;
    f.filter.setVelocityRange(64, 127);
    EXPECT_TRUE(f.run({on(60, 0.5f), off(60)}).empty()); // 0.5 is velocity 63
    EXPECT_EQ(f.run({on(61, 64.0f / 127)}).size(), 1u);
    // The default velocity of 0.8 scales to between 101 and 102, inside 64..127, so the key range
    // alone drops this note.
    f.filter.shift = 70; // 60 + 70 = 130 fails the key range
    EXPECT_TRUE(f.run({on(60)}).empty());
    // A pass-through event leaves as it came.
    const std::vector<NoteEvent> out = f.run({{atFrame(3), 7, 0, 1.5f, 0, 0, 0, 0}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, atFrame(3));
    EXPECT_EQ(out[0].value, 1.5f);
}

TEST(NoteFilter, AFullKeyMapDropsNoteOnsInsteadOfGrowing)
{
    Filter f;
    // Four slices of 32 note-ons make 128 pairs: keys 0..31 repeat in each slice, and every repeat
    // takes a pair of its own.
    for (std::int32_t i = 0; i < NoteFilterProcessor::keyMapCapacity / 32; ++i) {
        auto& buffer = f.in.writable<NoteEvent>();
        buffer.clear();
        for (std::int32_t k = 0; k < 32; ++k)
            buffer.push(on(k));
        f.filter.getProcessFunction()(contextOf(64));
    }
    EXPECT_EQ(f.filter.keyMap().size(), std::size_t(NoteFilterProcessor::keyMapCapacity));
    EXPECT_TRUE(f.run({on(100)}).empty());
    EXPECT_TRUE(f.run({off(100)}).empty());
    EXPECT_EQ(f.filter.keyMap().capacity(), std::size_t(NoteFilterProcessor::keyMapCapacity));
}

TEST(NoteFilter, ThousandSlicesWithoutAllocating)
{
    Filter f;
    f.filter.shift = 3;
    auto& buffer = f.in.writable<NoteEvent>();
    // Set up after the filter and its ports, so that building them stays out of the count.
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        buffer.clear();
        buffer.push(on(slice % 120));
        buffer.push({0, 2, slice % 120, 0, 1, 0, 0, 0});
        // Releases the key started 60 slices earlier: slice 60 releases key 0. The first 60
        // note-offs find no pair, and the map peaks at 61 pairs, under its limit of 128.
        buffer.push(off((slice + 60) % 120));
        f.filter.getProcessFunction()(contextOf(64));
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine
