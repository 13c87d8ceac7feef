/*
 * Checks the buffer's memory layout and its constant form with GoogleTest: sizes against a table
 * of worked cases, the alignment and header offset of real allocations, the silent start of a new
 * record, and the replication of its first frame. Buffers come from allocate or from placeAt on
 * stack memory and are local to the test that makes them, so no state passes between tests and
 * they can run in any order.
 */
#include "engine/core/dsp/AudioBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace engine {
namespace {

TEST(AudioBuffer, AFreshBufferIsTheConstantZero)
{
    for (std::int32_t channels : {1, 2, 4}) {
        const AudioBuffer::Ptr buffer = AudioBuffer::allocate(64, channels);
        EXPECT_EQ(buffer->stride, 0);
        EXPECT_TRUE(buffer->isConstant());
        EXPECT_EQ(buffer->channels, channels);
        EXPECT_EQ(buffer->frames, 64);
        for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
            EXPECT_EQ(buffer->data()[i], 0.0f) << i;
    }
}

TEST(AudioBuffer, DataIsRoundedUpToEightFloatsAndNeverFewer)
{
    struct Case
    {
        std::uint32_t frames, channels;
        std::uint64_t floats;
    };
    // 441 stereo frames are 882 floats, which round up to 888; 3 mono frames, and 0 frames as
    // well, fall to the least size of 8.
    const Case cases[] = {{3, 1, 8},  {5, 2, 16}, {0, 1, 8},  {1, 4, 8},       {2, 4, 8},
                          {3, 4, 16}, {8, 1, 8},  {9, 1, 16}, {4096, 2, 8192}, {441, 2, 888}};
    for (const Case& c : cases) {
        EXPECT_EQ(AudioBuffer::floatCapacity(c.frames, c.channels), c.floats)
            << c.frames << "x" << c.channels;
        EXPECT_EQ(AudioBuffer::byteSize(c.frames, c.channels), 16 + 4 * c.floats);
    }
    // No 32-bit wrap of the product.
    EXPECT_EQ(AudioBuffer::floatCapacity(0x80000000u, 4), 0x200000000ull);
}

// Under AddressSanitizer a store past the allocation fails; every float of the capacity is ours.
TEST(AudioBuffer, HeaderAndAlignmentOfTheAllocation)
{
    for (std::int32_t frames : {0, 1, 3, 5, 64, 441}) {
        for (std::int32_t channels : {1, 2, 4}) {
            const AudioBuffer::Ptr buffer = AudioBuffer::allocate(frames, channels);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % 32, 0u);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->data()) % 16, 0u);
            EXPECT_EQ(reinterpret_cast<char*>(buffer->data()) - reinterpret_cast<char*>(buffer.get()), 16);
            // The writes below run to the rounded capacity, not to frames x channels: 5 mono
            // frames still give 8 floats to fill.
            const std::uint64_t capacity = AudioBuffer::floatCapacity(frames, channels);
            for (std::uint64_t i = 0; i < capacity; ++i)
                buffer->data()[i] = float(i);
            EXPECT_EQ(buffer->data()[capacity - 1], float(capacity - 1));
        }
    }
}

TEST(AudioBuffer, MakeConstantReplicatesTheFirstFrameByChannelCount)
{
    struct Case
    {
        std::int32_t channels;
        float expected[8];
    };
    // Data starts as 1 2 3 4 5 6 7 8.
    const Case cases[] = {
        {1, {1, 1, 1, 1, 1, 1, 1, 1}},
        {2, {1, 2, 1, 2, 1, 2, 1, 2}},
        {4, {1, 2, 3, 4, 1, 2, 3, 4}},
        {3, {1, 2, 3, 4, 5, 6, 7, 8}}, // no replicated form: only the first frame means anything
    };
    for (const Case& c : cases) {
        const AudioBuffer::Ptr buffer = AudioBuffer::allocate(16, c.channels);
        // allocate leaves the stride at 0, so a signal's stride is set here to see makeConstant
        // clear it.
        buffer->stride = c.channels;
        for (int i = 0; i < 8; ++i)
            buffer->data()[i] = float(i + 1);
        buffer->makeConstant();
        EXPECT_EQ(buffer->stride, 0);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(buffer->data()[i], c.expected[i]) << c.channels << " channels, float " << i;
    }
}

TEST(AudioBuffer, PlacedInCallersMemory)
{
    // 3 stereo frames are 6 floats, rounded up to 8, so the array takes 16 + 32 = 48 bytes.
    alignas(16) unsigned char memory[AudioBuffer::byteSize(3, 2)];
    // The non-zero fill shows that placeAt itself writes the header and the zeros.
    for (unsigned char& byte : memory)
        byte = 0xAB;
    AudioBuffer* buffer = AudioBuffer::placeAt(memory, 3, 2);
    EXPECT_EQ(static_cast<void*>(buffer), static_cast<void*>(memory));
    EXPECT_EQ(buffer->stride, 0);
    EXPECT_EQ(buffer->channels, 2);
    EXPECT_EQ(buffer->frames, 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(buffer->data()[i], 0.0f);
}

} // namespace
} // namespace engine
