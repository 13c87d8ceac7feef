#include "engine/core/port/EventBuffer.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <memory>

namespace engine {
namespace {

TEST(EventBufferTest, KindsGiveTheirEventTypeOrNoBuffer)
{
    struct Case
    {
        std::int32_t kind;
        std::int32_t eventSize; // 0 = no buffer
    };
    const Case cases[] = {{0, 0},   {1, 0},   {2, 0},   {3, 4},   {4, 8},   {5, 12},  {6, 8},
                          {7, 32},  {8, 8},   {9, 8},   {10, 24}, {11, 48}, {12, 56}, {13, 12},
                          {14, 8},  {15, 32}, {16, 32}, {17, 72}, {18, 8},  {19, 8},  {20, 48},
                          {21, 16}, {22, 0},  {23, 0},  {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<EventBufferBase> buffer(EventBufferBase::create(static_cast<PortKind>(c.kind), 64));
        if (c.eventSize == 0) {
            EXPECT_EQ(buffer, nullptr);
            continue;
        }
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->eventSize(), c.eventSize);
        EXPECT_EQ(buffer->capacity(), 64);
        EXPECT_EQ(buffer->count(), 0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->data()) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % 64, 0u);
    }
    // The integer parameter shares the IntEvent buffer of the integer event port.
    std::unique_ptr<EventBufferBase> parameter(EventBufferBase::create(PortKind::intParameter, 4));
    EXPECT_NE(dynamic_cast<EventBuffer<IntEvent>*>(parameter.get()), nullptr);
}

TEST(EventBufferTest, StorageIsRoundedUpToWholeMultiplesOf32Bytes)
{
    EXPECT_EQ(EventBuffer<NoteEvent>(3).storageSize(), 96u);
    EXPECT_EQ(EventBuffer<BoolEvent>(3).storageSize(), 32u);
    EXPECT_EQ((EventBuffer<ArrayEvent<float, 2>>(5).storageSize()), 64u);
    EXPECT_EQ(EventBuffer<Event>(8).storageSize(), 32u);
    // A capacity outside 1 .. maxCapacity is clamped, so the buffer always has room for an event.
    EXPECT_EQ(EventBuffer<Event>(0).capacity(), 1);
    EXPECT_EQ(EventBuffer<Event>(100000).capacity(), EventBufferBase::maxCapacity);
}

// The room is the declared capacity: a full buffer drops and counts, without allocating, and keeps
// the events it has; the 16-bit limit is the largest room.
TEST(EventBufferTest, AFullBufferDropsAndCountsWithoutGrowing)
{
    struct Case
    {
        const char* name;
        std::int32_t declared;
        std::int32_t room;
    };
    const Case cases[] = {{"declared", 64, 64}, {"sixteen-bit limit", 100000, EventBufferBase::maxCapacity}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventBuffer<IntEvent> values(c.declared);
        testsupport::AllocationTrap trap;
        for (std::int32_t i = 0; i < c.room; ++i)
            ASSERT_TRUE(values.push({i, i}));
        EXPECT_FALSE(values.push({-1, -1}));
        EXPECT_FALSE(values.push({-2, -2}));
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        EXPECT_EQ(values.capacity(), c.room);
        EXPECT_EQ(values.count(), c.room);
        EXPECT_EQ(values.droppedEvents(), 2u);
        EXPECT_EQ(values[0].value, 0);
        EXPECT_EQ(values[c.room - 1].value, c.room - 1);
        values.clear();
        EXPECT_TRUE(values.push({7, 7}));
        EXPECT_EQ(values.droppedEvents(), 2u);
    }
}

} // namespace
} // namespace engine
