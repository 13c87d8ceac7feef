/*
 * Feeds hand-made note events to a NoteObserver and checks the record it writes: the change each
 * kind makes, the slice in which a delayed event shows, and what a full queue applies early.
 * Observed joins an observer with a zeroed record and reads that record by raw byte offset, so the
 * checks also pin the layout.
 */
#include "engine/core/processors/analysis/NoteObserver.h"

#include "engine/core/processors/analysis/MeterRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

using meter_record::load;

struct Observed
{
    NoteObserver observer;
    std::vector<std::byte> record = std::vector<std::byte>(NoteObserver::recordBytes);

    void slice(std::vector<NoteEvent> events, std::int32_t frames = 256, std::int32_t delay = 0)
    {
        observer.process(events.data(), std::int32_t(events.size()), frames, delay, record.data());
    }
    bool held(std::int32_t key) const
    {
        return (load<std::uint64_t>(record.data(), 8 * (key / 64)) >> (key % 64)) & 1;
    }
    bool choked(std::int32_t key) const
    {
        return (load<std::uint64_t>(record.data(), 16 + 8 * (key / 64)) >> (key % 64)) & 1;
    }
    float at(std::int32_t offset, std::int32_t key) const
    {
        return load<float>(record.data(), offset + 4 * key);
    }
};

NoteEvent note(std::int32_t kind, std::int32_t key, float value = 0, float to = 0, std::int32_t frame = 0)
{
    // Times are in 1/256 frame, so frame 10 becomes 2560.
    return {frame * 256, kind, key, value, to, 0, 0, 0};
}

TEST(NoteObserver, EventsChangeTheRecordByKind)
{
    Observed o;
    // With no delay the limit is frame 256, so these events at frame 0 apply in order within this
    // one slice.
    o.slice({note(0, 60, 0.8f), note(2, 60, 0, 1.5f), note(5, 60, 0, 0.25f), note(6, 60, 0, 0.5f),
             note(0, 127, 0.5f), note(1, 127), note(0, 64, 0.3f), note(8, 64), note(3, 61, 0, 9),
             note(0, 128, 1), note(0, -1, 1)});
    EXPECT_TRUE(o.held(60));
    EXPECT_FLOAT_EQ(o.at(32, 60), 0.8f);
    EXPECT_FLOAT_EQ(o.at(544, 60), 1.5f);
    EXPECT_FLOAT_EQ(o.at(1056, 60), 0.25f);
    EXPECT_FLOAT_EQ(o.at(1568, 60), 0.5f);
    EXPECT_FALSE(o.held(127));
    EXPECT_FALSE(o.choked(127));
    EXPECT_FALSE(o.held(64));
    EXPECT_TRUE(o.choked(64));
    EXPECT_EQ(o.at(544, 61), 0.0f);
    // A new note clears the key's choke and expressions.
    o.slice({note(0, 64, 0.9f), note(0, 60, 0.7f)});
    EXPECT_TRUE(o.held(64));
    EXPECT_FALSE(o.choked(64));
    EXPECT_EQ(o.at(544, 60), 0.0f);
    EXPECT_TRUE(o.observer.isHeld(60));
}

// Delay 512 at slices of 256: a note-on at frame 10 shows two slices after the one it came in.
TEST(NoteObserver, EventsLeaveAfterTheDelay)
{
    Observed o;
    o.slice({note(0, 40, 0.6f, 0, 10)}, 256, 512);
    // The limit is 256 - 512 = -256 frames in each slice. The event stands at 10, then -246, then
    // -502, so only the third slice applies it.
    EXPECT_FALSE(o.held(40));
    o.slice({}, 256, 512);
    EXPECT_FALSE(o.held(40));
    o.slice({}, 256, 512);
    EXPECT_TRUE(o.held(40));
    EXPECT_FLOAT_EQ(o.at(32, 40), 0.6f);
}

// A full queue never overwrites: it applies its oldest event early.
TEST(NoteObserver, FullQueueAppliesItsOldestEarly)
{
    Observed o;
    std::vector<NoteEvent> events;
    for (std::int32_t key = 0; key < 130; ++key)
        events.push_back(note(0, key, 1));
    for (std::int32_t key = 0; key < 130; ++key)
        events.push_back(note(1, key));
    // 260 events meet 255 places, so five leave early: the note-ons of keys 0 to 4. Keys 128 and
    // 129 take places too, since apply, not the queue, drops them.
    o.slice(events, 256, 100000);
    EXPECT_EQ(o.observer.queued(), NoteObserver::queueCapacity);
    for (std::int32_t key = 0; key < 5; ++key)
        EXPECT_TRUE(o.held(key)) << key;
    EXPECT_FALSE(o.held(5));
}

} // namespace
} // namespace engine
