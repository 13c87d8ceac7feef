/*
 * Checks the messages the converter posts and the merging of note buffers by time. A recording
 * sender stores what is posted, and small helpers build events from frame numbers. Converter cases
 * come from a table whose slices share one converter, so sounding keys and pressure carry over
 * between them. The merge is checked against an order worked out by hand, then against
 * std::stable_sort on seeded random input.
 */
#include "engine/core/processors/routing/MidiOutputConverter.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/processors/routing/NoteMerge.h"
#include "engine/core/runtime/MidiSender.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <random>
#include <vector>

namespace engine {
namespace {

// Keeps every message posted, in order; room is reserved so that posting allocates nothing.
class RecordingSender final : public MidiSender
{
public:
    RecordingSender() { messages.reserve(4096); }
    void prepareOutput(const base::core::String&, std::int32_t) override {}
    void acquireOutput(const base::core::String&, std::int32_t) override {}
    void releaseOutput(std::int32_t) noexcept override {}
    // The slot is ignored, so these tests compare the messages and their order but not where they
    // were posted.
    void postShortMessage(std::int32_t, std::uint32_t message) noexcept override
    {
        messages.push_back(message);
    }

    std::vector<std::uint32_t> messages;
};

// Unlike the converter's own packing this masks nothing, so arguments must already fit their
// bytes.
constexpr std::uint32_t msg(std::uint32_t status, std::uint32_t data1, std::uint32_t data2)
{
    return status | data1 << 8 | data2 << 16;
}

NoteEvent note(std::int32_t frame, std::int32_t kind, std::int32_t key, float value)
{
    // Event times count 256 units per frame.
    return {frame * 256, kind, key, value, 0, 0, 0, 0};
}

// A raw message travels as the bit pattern of the float value, not as a number converted to float.
NoteEvent raw(std::int32_t frame, std::uint32_t message)
{
    return {frame * 256, 7, 0, std::bit_cast<float>(message), 0, 0, 0, 0};
}

NoteEvent pressure(std::int32_t frame, std::int32_t key, float value)
{
    // The ramp starts and ends at the same value, so the byte it gives does not depend on how far
    // it has moved.
    return {frame * 256, 6, key, value, value, 0, 0, 0};
}

BlockContext slice(std::int32_t frames = 64)
{
    BlockContext context;
    context.frames = frames;
    context.sampleRate = 48000;
    return context;
}

struct Step
{
    std::int32_t channel;
    std::vector<NoteEvent> events;
};

struct Case
{
    // Shown as the trace when a comparison in this case fails.
    const char* name;
    std::vector<Step> slices;
    // The messages of all slices in one list, so a case fixes their order but not the slice in
    // which each one left.
    std::vector<std::uint32_t> expected;
};

// Each case runs its slices through one converter and compares every message sent, whole.
TEST(MidiOutputConverter, SendsTheBytesOfEachCase)
{
    // In the pressure case the first slice only schedules the ramp of key 60. The second sends 127
    // for it ahead of the note-on of key 61, and the third sends nothing because the byte is still
    // 127. Key 61 sends no pressure at all, as its byte equals the initial 0. In the repeated
    // note-on case, velocity 0.5 becomes 64 and the inserted note-off has velocity 0.
    const Case cases[] = {
        {"velocity 1.0 sends 127, 0.0 sends 1",
         {{0, {note(0, 0, 60, 1.0f), note(1, 0, 61, 0.0f), note(2, 1, 60, 1.0f), note(2, 1, 61, 0.0f)}}},
         {msg(0x90, 60, 127), msg(0x90, 61, 1), msg(0x80, 60, 127), msg(0x80, 61, 1)}},
        {"negative and non-finite velocities send 1",
         {{0, {note(0, 0, 60, -0.5f), note(0, 0, 62, std::numeric_limits<float>::quiet_NaN())}}},
         {msg(0x90, 60, 1), msg(0x90, 62, 1)}},
        {"a repeated note-on ends the sounding key first",
         {{2, {note(0, 0, 64, 0.5f)}}, {2, {note(3, 0, 64, 0.5f)}}},
         {msg(0x92, 64, 64), msg(0x82, 64, 0), msg(0x92, 64, 64)}},
        {"channel messages take the source's channel, a program change keeps its own",
         {{5, {raw(0, msg(0xB3, 7, 100)), raw(0, msg(0xC3, 12, 0)), raw(1, msg(0xE0, 0, 64))}}},
         {msg(0xB5, 7, 100), msg(0xC3, 12, 0), msg(0xE5, 0, 64)}},
        {"a raw message leaves before a note-on of the same frame",
         {{0, {note(10, 0, 60, 1.0f), raw(10, msg(0xB0, 1, 5))}}},
         {msg(0xB0, 1, 5), msg(0x90, 60, 127)}},
        {"notes of an earlier frame leave before a raw message of a later one",
         {{0, {note(3, 0, 60, 1.0f), raw(4, msg(0xB0, 1, 5))}}},
         {msg(0x90, 60, 127), msg(0xB0, 1, 5)}},
        {"pressure that reaches 1.0 sends 127, once, before the slice's notes",
         {{0, {note(0, 0, 60, 1.0f), pressure(1, 60, 1.0f)}}, {0, {note(0, 0, 61, 1.0f)}}, {0, {}}},
         {msg(0x90, 60, 127), msg(0xA0, 60, 127), msg(0x90, 61, 127)}},
        {"keys past 127 and channels past 15 are dropped",
         {{0, {note(0, 0, 128, 1.0f), note(0, 1, 300, 1.0f)}}, {16, {note(0, 0, 60, 1.0f)}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new converter, so no sounding key leaks into the next. It goes on the
        // heap because it holds 16 × 128 key states.
        auto converter = std::make_unique<MidiOutputConverter>();
        RecordingSender sender;
        EventBuffer<NoteEvent> buffer(64);
        for (const Step& step : c.slices) {
            // Only the events are cleared between slices; the converter and the recorded messages
            // carry on.
            buffer.clear();
            for (const NoteEvent& event : step.events)
                buffer.push(event);
            converter->convert(buffer, step.channel, slice(), sender, 3);
        }
        EXPECT_EQ(sender.messages, c.expected);
    }
}

// More note events in one frame than the pending ring holds: the ring is sent when full, so all
// leave, in order, and converting allocates nothing.
TEST(MidiOutputConverter, AFullPendingRingIsSentNotLost)
{
    auto converter = std::make_unique<MidiOutputConverter>();
    RecordingSender sender;
    EventBuffer<NoteEvent> buffer(600);
    // Each key gets a note-on and then its note-off: events 0 and 1 are key 0, events 2 and 3 key
    // 1, and event 256 is back at key 0. No key is still sounding at its next note-on, so no extra
    // note-off spoils the count of 600. The ring is sent at 256 and 512 events, and the last 88
    // leave at the end.
    for (std::int32_t i = 0; i < 600; ++i)
        buffer.push(note(0, i % 2, (i / 2) % 128, 1.0f));
    // The trap starts once the buffer and the sender have their memory, so it counts the
    // conversion alone.
    AllocationTrap trap;
    converter->convert(buffer, 0, slice(), sender, 0);
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    ASSERT_EQ(sender.messages.size(), 600u);
    // The mask keeps the status and key bytes and leaves the velocity out.
    for (std::size_t i = 0; i < 600; ++i)
        EXPECT_EQ(sender.messages[i] & 0xFFFF,
                  msg(i % 2 ? 0x80 : 0x90, std::uint32_t((i / 2) % 128), 0) & 0xFFFF);
}

std::vector<std::int32_t> keysOf(const EventBuffer<NoteEvent>& buffer)
{
    std::vector<std::int32_t> keys;
    for (const NoteEvent& e : buffer)
        keys.push_back(e.key);
    return keys;
}

// The merge is stable: equal times keep input order, then each input's own order; what the output
// held stays first; an input out of order is still settled.
TEST(NoteMerge, MergesStablyByTime)
{
    // Keys serve as labels here. At time 5 the expected order is 9, already in the output, then 2
    // and 3 from a, then 8 from c.
    EventBuffer<NoteEvent> a(8), b(8), c(8), out(32);
    for (auto [t, k] : {std::pair{0, 1}, {5, 2}, {5, 3}})
        a.push({t, 0, k, 0, 0, 0, 0, 0});
    for (auto [t, k] : {std::pair{0, 4}, {2, 5}, {9, 6}})
        b.push({t, 0, k, 0, 0, 0, 0, 0});
    // Time 7 comes before time 5 on purpose, to give the merge an unsorted input.
    for (auto [t, k] : {std::pair{7, 7}, {5, 8}})
        c.push({t, 0, k, 0, 0, 0, 0, 0});
    out.push({5, 1, 9, 0, 0, 0, 0, 0});
    // The null entry stands for an input without a buffer and must be passed over.
    const EventBufferBase* inputs[] = {&a, nullptr, &b, &c};
    mergeNoteBuffers(out, inputs);
    EXPECT_EQ(keysOf(out), (std::vector<std::int32_t>{1, 4, 5, 9, 2, 3, 8, 7, 6}));
}

// Against a stable sort of the concatenation, over random inputs of 1 to 128 buffers.
TEST(NoteMerge, MatchesAStableSortOfAllInputs)
{
    // A fixed seed gives the same inputs on every run.
    std::mt19937 random(7);
    for (std::int32_t inputs : {1, 2, 3, 16, 128}) {
        std::vector<std::unique_ptr<EventBuffer<NoteEvent>>> buffers;
        std::vector<const EventBufferBase*> pointers;
        std::vector<NoteEvent> all;
        for (std::int32_t i = 0; i < inputs; ++i) {
            buffers.push_back(std::make_unique<EventBuffer<NoteEvent>>(32));
            std::int32_t time = 0;
            for (std::int32_t e = 0; e < 32; ++e) {
                // Steps of 0, 1 or 2 frames make many equal times, within a buffer and between
                // buffers, where an unstable merge would show.
                time += std::int32_t(random() % 3) * 256;
                // The key is unique across all inputs: event 3 of input 2 has key 67, so a swap of
                // equal times is seen.
                const NoteEvent event{time, 0, i * 32 + e, 0, 0, 0, 0, 0};
                buffers.back()->push(event);
                all.push_back(event);
            }
            pointers.push_back(buffers.back().get());
        }
        // The events were appended input by input, so a stable sort leaves equal times in input
        // order.
        std::stable_sort(all.begin(), all.end(),
                         [](const NoteEvent& x, const NoteEvent& y) { return x.time < y.time; });
        // The output has room for exactly all events and none to spare.
        EventBuffer<NoteEvent> out(inputs * 32);
        mergeNoteBuffers(out, pointers);
        ASSERT_EQ(out.count(), std::int32_t(all.size()));
        for (std::size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(out[std::int32_t(i)].key, all[i].key) << inputs << " inputs, event " << i;
    }
}

} // namespace
} // namespace engine
