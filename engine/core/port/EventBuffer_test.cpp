#include "engine/core/port/EventBuffer.h"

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
    // A capacity outside 1 .. maxCapacity is clamped, so the buffer always has room to grow from.
    EXPECT_EQ(EventBuffer<Event>(0).capacity(), 1);
    EXPECT_EQ(EventBuffer<Event>(100000).capacity(), EventBufferBase::maxCapacity);
}

TEST(EventBufferTest, AFullBufferDoublesAndKeepsItsEventsInOrder)
{
    EventBuffer<NoteEvent> notes(64);
    for (std::int32_t i = 0; i < 65; ++i)
        EXPECT_TRUE(notes.push({i * 256, 0, i, 0.5f, 0, 0, 0, 0}));
    EXPECT_EQ(notes.capacity(), 128);
    ASSERT_EQ(notes.count(), 65);
    for (std::int32_t i = 0; i < 65; ++i) {
        EXPECT_EQ(notes[i].time, i * 256);
        EXPECT_EQ(notes[i].key, i);
    }
    notes.clear();
    EXPECT_EQ(notes.count(), 0);
    EXPECT_EQ(notes.capacity(), 128);
}

TEST(EventBufferTest, GrowthStopsAtTheSixteenBitLimitAndDropsFurtherEvents)
{
    EventBuffer<IntEvent> values(32768);
    for (std::int32_t i = 0; i < EventBufferBase::maxCapacity; ++i)
        ASSERT_TRUE(values.push({i, i}));
    EXPECT_EQ(values.capacity(), EventBufferBase::maxCapacity);
    EXPECT_EQ(values.count(), EventBufferBase::maxCapacity);

    EXPECT_FALSE(values.push({-1, -1}));
    EXPECT_FALSE(values.push({-2, -2}));
    EXPECT_EQ(values.count(), EventBufferBase::maxCapacity);
    EXPECT_EQ(values.droppedEvents(), 2u);
    EXPECT_EQ(values[EventBufferBase::maxCapacity - 1].value, EventBufferBase::maxCapacity - 1);
}

} // namespace
} // namespace engine
