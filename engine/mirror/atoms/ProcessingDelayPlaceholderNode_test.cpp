#include "engine/mirror/atoms/ProcessingDelayPlaceholderNode.h"

#include "engine/core/port/SilentOutports.h"

#include <gtest/gtest.h>

namespace kvl::mirror {
namespace {

// The placeholder is a wire: what is connected comes out unchanged, nothing runs, and without an
// input the output is the shared silence.
TEST(ProcessingDelayPlaceholderNode, ForwardsItsInputOrSilence)
{
    ProcessingDelayPlaceholderNode node(nullptr);
    engine::AudioOutport source(64, 2);
    EXPECT_EQ(engine::resolvedAudioBuffer(node.getOutport(0)), engine::silentMonoOutport().buffer());
    node.connectInport(3, &source);
    EXPECT_EQ(engine::resolvedAudioBuffer(node.getOutport(0)), source.buffer());
    EXPECT_TRUE(node.getProcessFunction().isNone());
    node.connectInport(0, nullptr);
    EXPECT_EQ(engine::resolvedAudioBuffer(node.getOutport(0)), engine::silentMonoOutport().buffer());
    EXPECT_EQ(node.getOutport(1), nullptr);
}

} // namespace
} // namespace kvl::mirror
