#include "engine/core/port/SilentOutports.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(SilentOutports, ReadAsZerosForAnySlice)
{
    for (AudioOutport* outport : {&silentMonoOutport(), &silentStereoOutport()}) {
        const AudioBuffer* buffer = resolvedAudioBuffer(outport);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->frames, silentOutportFrames);
        EXPECT_TRUE(buffer->isConstant());
        for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
            EXPECT_EQ(buffer->data()[i], 0.0f);
    }
    EXPECT_EQ(resolvedAudioBuffer(&silentMonoOutport())->channels, 1);
    EXPECT_EQ(resolvedAudioBuffer(&silentStereoOutport())->channels, 2);

    // A virtual outport linked to silence reads the same buffer.
    VirtualAudioOutport linked;
    linked.setLink(&silentStereoOutport());
    EXPECT_EQ(resolvedAudioBuffer(&linked), silentStereoOutport().buffer());

    const EventBufferBase* events = emptyEventOutport().buffer();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->count(), 0);
}

} // namespace
} // namespace engine
