/*
 * Checks at compile time that readers get only pointers to const from outports, links and inports,
 * and at run time that the silent outports read as zeros. The static assertions are evaluated by
 * the compiler, so breaking one stops the build instead of failing a test. The tests then read
 * silence directly and through a virtual outport, which reaches the shared buffer without owning
 * one.
 */
#include "engine/core/port/SilentOutports.h"

#include "engine/core/port/Inport.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace engine {
namespace {

// Tests the type pointed to, not the pointer: const AudioBuffer* passes, while AudioBuffer* fails,
// as would a const pointer to a writable buffer.
template <typename P> constexpr bool pointsToConst = std::is_const_v<std::remove_pointer_t<P>>;

// Nothing reached through a link, a connection or the silent outports themselves can be written:
// the one silent buffer every reader shares stays silent by construction.
static_assert(pointsToConst<decltype(silentMonoOutport().buffer())>);
static_assert(pointsToConst<decltype(silentStereoOutport().buffer())>);
static_assert(pointsToConst<decltype(emptyEventOutport().buffer())>);
// writableBuffer is a non-const member, so it cannot be called on the const reference that
// emptyEventOutport returns.
static_assert(!std::is_invocable_v<decltype(&EventOutport::writableBuffer), const EventOutport&>);
static_assert(pointsToConst<decltype(std::declval<const Outport&>().link())>);
// The argument is deliberately a non-const pointer: even then the result must come back const.
static_assert(pointsToConst<decltype(Outport::resolve(std::declval<Outport*>()))>);
static_assert(pointsToConst<decltype(resolvedAudioBuffer(std::declval<Outport*>()))>);
static_assert(pointsToConst<decltype(resolvedEventBuffer(std::declval<Outport*>()))>);
static_assert(pointsToConst<decltype(std::declval<const Inport&>().source())>);
static_assert(pointsToConst<decltype(std::declval<const Inport&>().cachedBuffer())>);
// The owner still writes its own outport.
static_assert(std::is_same_v<decltype(std::declval<AudioOutport&>().buffer()), AudioBuffer*>);
static_assert(std::is_same_v<decltype(ownAudioBuffer(std::declval<Outport*>())), AudioBuffer*>);

TEST(SilentOutports, ReadAsZerosForAnySlice)
{
    for (const AudioOutport* outport : {&silentMonoOutport(), &silentStereoOutport()}) {
        const AudioBuffer* buffer = resolvedAudioBuffer(outport);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->frames, silentOutportFrames);
        EXPECT_TRUE(buffer->isConstant());
        // These few floats stand for all 16384 frames, because a constant buffer repeats its frame
        // there.
        for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
            EXPECT_EQ(buffer->data()[i], 0.0f);
    }
    EXPECT_EQ(resolvedAudioBuffer(&silentMonoOutport())->channels, 1);
    EXPECT_EQ(resolvedAudioBuffer(&silentStereoOutport())->channels, 2);

    // A virtual outport linked to silence reads the same buffer.
    VirtualAudioOutport linked;
    linked.setLink(&silentStereoOutport());
    // Comparing addresses shows that the buffer is shared, not copied.
    EXPECT_EQ(resolvedAudioBuffer(&linked), silentStereoOutport().buffer());

    const EventBufferBase* events = emptyEventOutport().buffer();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->count(), 0);
}

TEST(SilentOutports, AVirtualOutportOwnsNoBufferToWriteWhileItsLinkReadsThrough)
{
    VirtualAudioOutport linked;
    linked.setLink(&silentMonoOutport());
    // Null although the link leads to a buffer, since ownership is not followed along links.
    EXPECT_EQ(ownAudioBuffer(&linked), nullptr);

    AudioOutport own(64, 1);
    ownAudioBuffer(&own)->data()[0] = 0.5f;
    linked.setLink(&own);
    EXPECT_EQ(resolvedAudioBuffer(&linked)->data()[0], 0.5f);
}

} // namespace
} // namespace engine
