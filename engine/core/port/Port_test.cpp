/*
 * Checks how ports are made, linked, connected and read. Outports form chains through setLink, an
 * inport remembers its source and a buffer pointer taken at connection, and readers resolve the
 * chain afresh, so they see a relinking that the cached pointer misses. The discrete parameter
 * tests push events, carry the last one over and then ask whether the value changed. Each test
 * builds its own ports and declares a link's target before the port that points to it.
 */
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine {
namespace {

TEST(PortTest, OutportsAndInportsAreCreatedByKind)
{
    // Runs from one below the first code to the last one, so both an unknown code and the two
    // portless kinds must give null.
    for (std::int32_t code = -1; code <= 23; ++code) {
        SCOPED_TRACE(code);
        const auto kind = static_cast<PortKind>(code);
        std::unique_ptr<Outport> outport(Outport::create(kind, 5));
        std::unique_ptr<Inport> inport(Inport::create(kind));
        EXPECT_EQ(isNoPort(kind), code == 22 || code == 23); // "no port" and the panel-only inputs
        if (code >= 0 && code <= 2) {
            auto* audio = dynamic_cast<AudioOutport*>(outport.get());
            ASSERT_NE(audio, nullptr);
            // Codes 0, 1 and 2 give 1, 2 and 4 channels.
            EXPECT_EQ(audio->buffer()->channels, 1 << code);
            EXPECT_EQ(audio->buffer()->frames, 5);
            EXPECT_NE(dynamic_cast<AudioInport*>(inport.get()), nullptr);
        } else if (code >= 3 && code <= 21) {
            auto* event = dynamic_cast<EventOutport*>(outport.get());
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->buffer()->capacity(), 64);
            const bool discrete = code >= 18;
            EXPECT_EQ(dynamic_cast<DiscreteParameterOutport*>(outport.get()) != nullptr, discrete);
            EXPECT_EQ(dynamic_cast<DiscreteParameterInport*>(inport.get()) != nullptr, discrete);
            EXPECT_EQ(dynamic_cast<EventInport*>(inport.get()) != nullptr, !discrete);
        } else {
            EXPECT_EQ(outport, nullptr);
            EXPECT_EQ(inport, nullptr);
        }
        if (outport) {
            EXPECT_TRUE(outport->isValid());
        }
        if (inport) {
            EXPECT_FALSE(inport->isConnected());
        }
    }
}

TEST(PortTest, AFreshAudioBufferIsTheConstantZeroAndReallocationReplacesIt)
{
    AudioOutport outport(3, 1);
    AudioBuffer* first = outport.buffer();
    EXPECT_EQ(first->stride, 0);
    for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
        EXPECT_EQ(first->data()[i], 0.0f);

    outport.allocateBuffer(0, 2); // no frames: unchanged
    EXPECT_EQ(outport.buffer(), first);
    // Set away from 0 so that the stride of 0 checked below can only come from the reallocation,
    // not from the state the buffer had before.
    first->stride = 1;
    outport.allocateBuffer(5, 2);
    EXPECT_EQ(outport.buffer()->channels, 2);
    EXPECT_EQ(outport.buffer()->frames, 5);
    EXPECT_EQ(outport.buffer()->stride, 0);
}

TEST(PortTest, AnOutportIsValidWithExactlyOneOfBufferAndLink)
{
    AudioOutport owner(8, 1);
    VirtualAudioOutport neither;
    EXPECT_TRUE(owner.isValid());
    EXPECT_FALSE(neither.isValid());

    VirtualAudioOutport linked;
    linked.setLink(&owner);
    EXPECT_TRUE(linked.isValid());

    AudioOutport both(8, 1);
    // Adding a link to an outport that already has a buffer makes it invalid: isValid needs the
    // two null checks to differ, and here both pointers are set.
    both.setLink(&owner);
    EXPECT_FALSE(both.isValid());

    VirtualEventOutport virtualEvents;
    EXPECT_FALSE(virtualEvents.isValid());
    // The target is an audio outport, which is enough here because isValid looks only at whether a
    // link is set, not at what it leads to.
    virtualEvents.setLink(&owner);
    EXPECT_TRUE(virtualEvents.isValid());
}

// Container nodes pass a child's outport through virtual outports, several levels deep.
TEST(PortTest, ReadersReachTheBufferAtTheEndOfTheLinkChainAtReadTime)
{
    AudioOutport source(16, 2);
    AudioOutport other(16, 2);
    std::vector<std::unique_ptr<VirtualAudioOutport>> levels;
    Outport* previous = &source;
    // levels[0] links to the source and each later level to the one before it, so levels[3] is the
    // top and a read from there follows four links.
    for (int i = 0; i < 4; ++i) {
        levels.push_back(std::make_unique<VirtualAudioOutport>());
        levels.back()->setLink(previous);
        previous = levels.back().get();
    }
    Outport* top = levels.back().get();
    EXPECT_EQ(Outport::resolve(top), &source);
    EXPECT_EQ(resolvedAudioBuffer(top), source.buffer());
    EXPECT_EQ(Outport::resolve(&source), &source);
    EXPECT_EQ(Outport::resolve(nullptr), nullptr);
    EXPECT_EQ(resolvedAudioBuffer(nullptr), nullptr);

    // The inport caches at connection, but a reader resolves again: relinking a middle level is seen.
    AudioInport input;
    EXPECT_TRUE(input.connect(top));
    EXPECT_EQ(input.cachedBuffer(), nullptr); // a virtual outport has no own buffer to cache
    // The chain now runs from levels[3] through levels[2] and levels[1] to the other outport,
    // bypassing levels[0] and the source. The input is not reconnected.
    levels[1]->setLink(&other);
    EXPECT_EQ(resolvedAudioBuffer(input.source()), other.buffer());

    // A constant read through the chain stays the constant its producer wrote: stride 0 and the
    // frame repeated over the first 8 floats.
    levels[1]->setLink(levels[0].get());
    AudioBuffer* constant = source.buffer();
    // The two channels are interleaved, so this one frame fills floats 0 and 1, and makeConstant
    // repeats it: even indexes read 0.5 and odd ones -0.25.
    constant->data()[0] = 0.5f;
    constant->data()[1] = -0.25f;
    constant->makeConstant();
    const AudioBuffer* seen = resolvedAudioBuffer(input.source());
    EXPECT_TRUE(seen->isConstant());
    for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
        EXPECT_EQ(seen->data()[i], i % 2 ? -0.25f : 0.5f) << i;

    // An unlinked virtual level ends the chain without a buffer.
    levels[1]->setLink(nullptr);
    // Resolution stops at levels[1], which has neither link nor buffer, so the result is null
    // although the top outport itself still has a link.
    EXPECT_EQ(resolvedAudioBuffer(top), nullptr);
}

TEST(PortTest, ConnectingTheSameSourceAgainChangesNothing)
{
    AudioOutport audio(8, 1);
    EventOutport events(PortKind::note, 64);
    VirtualEventOutport passThrough;
    passThrough.setLink(&events);

    AudioInport audioIn;
    EXPECT_TRUE(audioIn.connect(&audio));
    EXPECT_EQ(audioIn.cachedBuffer(), audio.buffer());
    EXPECT_FALSE(audioIn.connect(&audio));
    EXPECT_TRUE(audioIn.isConnected());
    audioIn.disconnect();
    EXPECT_FALSE(audioIn.isConnected());
    EXPECT_EQ(audioIn.cachedBuffer(), nullptr);

    EventInport eventIn;
    EXPECT_TRUE(eventIn.connect(&passThrough));
    EXPECT_EQ(eventIn.cachedBuffer(), nullptr); // the own buffer, not followed along the link
    EXPECT_FALSE(eventIn.connect(&passThrough));
    // Both sources resolve to the same buffer, yet this counts as a new connection because connect
    // compares outport pointers, not buffers. It also replaces the source without a disconnect in
    // between.
    EXPECT_TRUE(eventIn.connect(&events));
    EXPECT_EQ(eventIn.cachedBuffer(), events.buffer());
    EXPECT_EQ(resolvedEventBuffer(&passThrough), events.buffer());
}

TEST(PortTest, WritingToAVirtualEventOutportIsFatal)
{
    EventOutport events(PortKind::trigger, 8);
    EXPECT_EQ(&events.writableBuffer(), events.buffer());
    VirtualEventOutport passThrough;
    passThrough.setLink(&events);
    // The death test runs the call in a child process, so the fatal error does not end the test
    // run, and the text is matched against what the child prints to its error output.
    EXPECT_DEATH(passThrough.writableBuffer(),
                 "Illegal state: Only const access is allowed to virtual event ports");
}

TEST(PortTest, ADiscreteParameterCarriesItsLastValueIntoTheNextSlice)
{
    struct Case
    {
        std::vector<IntEvent> slice;
        std::int32_t carriedValue; // -1 = the buffer stays empty
    };
    // In the last case the event with value 3 is copied over the one with value 1, the count drops
    // from 3 to 1, and the time 9 * 256 gives way to carriedEventTime.
    const Case cases[] = {
        {{}, -1},
        {{{5 * 256, 7}}, 7},
        {{{0, 1}, {3 * 256, 2}, {9 * 256, 3}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slice.size());
        // Room for the longest case of three events; after the carry one event is left, so the
        // later push fits too.
        DiscreteParameterOutport parameter(PortKind::intParameter, 4);
        auto& buffer = parameter.writable<IntEvent>();
        for (const IntEvent& event : c.slice)
            buffer.push(event);
        // True in each case for its own reason: the empty buffer has no event, the single event
        // has an ordinary time, and three events are more than one.
        EXPECT_TRUE(discreteParameterChanged(&parameter));
        parameter.carryLastValue();
        if (c.carriedValue < 0) {
            EXPECT_EQ(buffer.count(), 0);
            EXPECT_TRUE(discreteParameterChanged(&parameter));
            continue;
        }
        ASSERT_EQ(buffer.count(), 1);
        EXPECT_EQ(buffer[0].time, carriedEventTime);
        EXPECT_EQ(buffer[0].value, c.carriedValue);
        EXPECT_FALSE(discreteParameterChanged(&parameter));

        // A new value in the next slice is a change, and the carried one sorts before it.
        buffer.push({0, c.carriedValue + 1});
        // Two events are a change whatever their times, since only a lone event has its time
        // compared.
        EXPECT_TRUE(discreteParameterChanged(&parameter));
        EXPECT_LT(buffer[0].time, buffer[1].time);
    }
    EXPECT_TRUE(discreteParameterChanged(nullptr));
}

// What processors do every slice with their ports: nothing of it allocates while the buffers have
// room.
TEST(PortTest, ProducingAndReadingWithinCapacityAllocatesNothing)
{
    DiscreteParameterOutport parameter(PortKind::boolParameter, 64);
    EventOutport notes(PortKind::note, 64);
    VirtualEventOutport passThrough;
    passThrough.setLink(&notes);
    EventInport input;
    // Set up after the ports, so that the buffers allocated by their constructors stay out of the
    // count.
    testsupport::AllocationTrap trap;
    for (int slice = 0; slice < 10; ++slice) {
        auto& buffer = notes.writable<NoteEvent>();
        // The loop below fills all 64 places, so without this the next slice would find the buffer
        // full and its notes would be dropped.
        buffer.clear();
        for (std::int32_t i = 0; i < 64; ++i)
            buffer.push({i * 256, 0, 60, 1.0f, 0, 0, 0, 0});
        // This buffer is not cleared between slices: the carried event and the new one make two,
        // and carryLastValue brings them back to one.
        parameter.writable<BoolEvent>().push({0, slice % 2 == 0});
        parameter.carryLastValue();
        input.connect(&passThrough);
        // Reads through the source because the cached pointer is null for a virtual outport.
        EXPECT_EQ(resolvedEventBuffer(input.source())->count(), 64);
        EXPECT_FALSE(discreteParameterChanged(&parameter));
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine
