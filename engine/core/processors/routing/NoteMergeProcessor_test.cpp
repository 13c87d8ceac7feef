/*
 * Checks how several inports' note events are merged into one list ordered by time, and how a key
 * that is struck again while held gets a note-off first. A table of small hand-written cases pins
 * the ordering rules, a second test follows the held keys from slice to slice, and a third
 * compares random inputs with a slow reference built in the test. Each case fills source ports,
 * connects them, runs process() for one 32-frame slice and compares the output as short {frame,
 * kind, key} tuples.
 */
#include "engine/core/processors/routing/NoteMergeProcessor.h"

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace engine {
namespace {

using testsupport::atFrame;
using testsupport::NoteSource;

// The second field is the kind: 0 for a note-on here, 1 for a note-off in off().
NoteEvent on(std::int32_t frame, std::int32_t key, float velocity = 0.5f)
{
    return {atFrame(frame), 0, key, velocity, 0, 0, 0, 0};
}

NoteEvent off(std::int32_t frame, std::int32_t key, float velocity = 0.0f)
{
    return {atFrame(frame), 1, key, velocity, 0, 0, 0, 0};
}

// {time, kind, key}: what the cases compare.
using Short = std::tuple<std::int32_t, std::int32_t, std::int32_t>;

// Event times count 256 units to a frame, so the division gives back the frame passed to on() or
// off(). Velocity is dropped, so the cases say nothing about the velocity of an inserted note-off.
std::vector<Short> shortOf(const EventBuffer<NoteEvent>& buffer)
{
    std::vector<Short> out;
    for (const NoteEvent& e : buffer)
        out.emplace_back(e.time / 256, e.kind, e.key);
    return out;
}

struct MergeCase
{
    const char* name;
    std::vector<std::vector<NoteEvent>> inputs; // an empty list: the inport stays unconnected
    std::vector<Short> expected;
};

TEST(NoteMergeProcessor, MergesByTimeOffsFirstAndReStrikesHeldKeys)
{
    // In the first case input 0's note-on goes out and key 60 becomes held; input 1's note-on of
    // the same frame then finds it held, so a note-off of frame 0 is put between the two.
    const std::vector<MergeCase> cases = {
        {"same key struck on both inputs at once gives on, off, on",
         {{on(0, 60)}, {on(0, 60)}},
         {{0, 0, 60}, {0, 1, 60}, {0, 0, 60}}},
        {"a note-off goes before a note-on of the same time",
         {{on(3, 61)}, {off(3, 60)}},
         {{3, 1, 60}, {3, 0, 61}}},
        {"equal times otherwise keep the input order", {{on(2, 64)}, {on(2, 62)}}, {{2, 0, 64}, {2, 0, 62}}},
        {"time order across inputs",
         {{on(5, 1), off(9, 1)}, {on(1, 2), off(7, 2)}},
         {{1, 0, 2}, {5, 0, 1}, {7, 1, 2}, {9, 1, 1}}},
        {"one input is copied with its re-strikes closed",
         {{on(0, 70), on(4, 70)}, {}},
         {{0, 0, 70}, {4, 1, 70}, {4, 0, 70}}},
        {"keys of 128 and more pass untracked",
         {{on(0, 128), on(1, 128)}, {on(1, 300)}},
         {{0, 0, 128}, {1, 0, 128}, {1, 0, 300}}},
        {"nothing connected gives nothing", {{}, {}}, {}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The inport count includes the empty lists, so {{...}, {}} gives a merge with two inports
        // of which the second has no connection.
        NoteMergeProcessor merge(std::int32_t(c.inputs.size()));
        // The merge is given the address of each source's port, so the sources live on the heap,
        // where growth of the vector does not move them.
        std::vector<std::unique_ptr<NoteSource>> sources;
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            if (c.inputs[i].empty())
                continue;
            sources.push_back(std::make_unique<NoteSource>());
            auto& buffer = sources.back()->port.writable<NoteEvent>();
            for (const NoteEvent& e : c.inputs[i])
                buffer.push(e);
            merge.connectInport(std::int32_t(i), &sources.back()->port);
        }
        merge.process(testsupport::contextOf(32));
        EXPECT_EQ(shortOf(merge.output()), c.expected);
    }
}

// A key belongs to the merge and not to an input: input a strikes 60, input b strikes it again a
// slice later and so gets a note-off first, and b's note-off then releases it. The last note-on
// therefore stands alone.
TEST(NoteMergeProcessor, HeldKeysOutliveTheSliceAndNoteOffsClearThem)
{
    NoteMergeProcessor merge(2);
    NoteSource a;
    NoteSource b;
    merge.connectInport(0, &a.port);
    merge.connectInport(1, &b.port);
    a.events({on(0, 60)});
    merge.process(testsupport::contextOf(32));
    EXPECT_TRUE(merge.isHeld(60));
    // Without this, a's note-on would still be in its buffer and be merged a second time.
    a.events({});
    b.events({on(0, 60)});
    merge.process(testsupport::contextOf(32));
    EXPECT_EQ(shortOf(merge.output()), (std::vector<Short>{{0, 1, 60}, {0, 0, 60}}));
    b.events({off(2, 60)});
    merge.process(testsupport::contextOf(32));
    EXPECT_FALSE(merge.isHeld(60));
    b.events({on(0, 60)});
    merge.process(testsupport::contextOf(32));
    EXPECT_EQ(shortOf(merge.output()), (std::vector<Short>{{0, 0, 60}}));
}

// Random inputs against a plain reference: the inputs' heads taken one by one by (time, not an off,
// input), and the held-key rule applied in that order.
TEST(NoteMergeProcessor, MatchesAHeadByHeadReferenceWithoutAllocating)
{
    // The fixed seed gives the same events on every run; one generator serves all input counts, so
    // each count draws different ones.
    std::mt19937 random(7);
    for (const std::int32_t inputs : {2, 3, 8, 128}) {
        SCOPED_TRACE(inputs);
        NoteMergeProcessor merge(inputs);
        std::vector<std::unique_ptr<NoteSource>> sources;
        struct Ref
        {
            NoteEvent event;
            std::int32_t input;
        };
        std::vector<Ref> all;
        for (std::int32_t i = 0; i < inputs; ++i) {
            sources.push_back(std::make_unique<NoteSource>());
            auto& buffer = sources.back()->port.writable<NoteEvent>();
            std::int32_t time = 0;
            // Up to 5 events per input with steps of 0 to 2 frames keep the times in order and at
            // most at frame 10, inside the slice. Small steps and only four keys make equal times
            // and repeated strikes frequent.
            for (std::uint32_t n = random() % 6; n > 0; --n) {
                time += std::int32_t(random() % 3);
                const NoteEvent e = random() % 2 ? on(time, std::int32_t(random() % 4))
                                                 : off(time, std::int32_t(random() % 4));
                buffer.push(e);
                all.push_back({e, i});
            }
            merge.connectInport(i, &sources.back()->port);
        }
        // The reference takes the head of the inputs one at a time by the merge's order.
        std::vector<Ref> ordered;
        std::vector<std::size_t> next(std::size_t(inputs), 0);
        std::vector<std::vector<NoteEvent>> lists{std::size_t(inputs)};
        for (const Ref& r : all)
            lists[std::size_t(r.input)].push_back(r.event);
        // Each pass takes exactly one event, so there is still an unread head in every pass and
        // best ends at 0 or above.
        for (std::size_t taken = 0; taken < all.size(); ++taken) {
            std::int32_t best = -1;
            for (std::int32_t i = 0; i < inputs; ++i) {
                if (next[std::size_t(i)] == lists[std::size_t(i)].size())
                    continue;
                const NoteEvent& e = lists[std::size_t(i)][next[std::size_t(i)]];
                if (best < 0) {
                    best = i;
                    continue;
                }
                const NoteEvent& b = lists[std::size_t(best)][next[std::size_t(best)]];
                // False sorts before true, so at frame 3 an off, (3, false), beats an on, (3,
                // true). The strict comparison leaves full ties with the lower input. Only heads
                // compete, so an off cannot overtake an earlier event of its own input.
                if (std::make_tuple(e.time, e.kind != 1) < std::make_tuple(b.time, b.kind != 1))
                    best = i;
            }
            ordered.push_back({lists[std::size_t(best)][next[std::size_t(best)]++], best});
        }
        all = ordered;
        std::vector<Short> expected;
        bool held[128] = {};
        for (const Ref& r : all) {
            // The inserted note-off takes the time of the new note-on. A note-off for a key that
            // is not held is still expected in the output.
            if (r.event.kind == 0 && held[r.event.key])
                expected.emplace_back(r.event.time / 256, 1, r.event.key);
            held[r.event.key] = r.event.kind == 0;
            expected.emplace_back(r.event.time / 256, r.event.kind, r.event.key);
        }
        // Created after the test's own vectors are filled and read before shortOf() builds
        // another, so the count covers process() alone.
        testsupport::AllocationTrap trap;
        merge.process(testsupport::contextOf(32));
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        EXPECT_EQ(shortOf(merge.output()), expected);
    }
}

} // namespace
} // namespace engine
