/*
 * Feeds the lane sequencer one event of each kind from 0 to 8 and checks which come out, in what
 * order and with which fields rewritten.
 */
#include "engine/core/sequencing/TrackLaneSequencerProcessor.h"

#include "engine/core/sequencing/SequencingTestSupport.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using testsupport::TestClip;
using testsupport::TestTimeline;

TEST(TrackLaneSequencerTest, PassesLauncherAndArrangementCommandsByKind)
{
    TestTimeline lane;
    TestClip clip;
    EventOutport input{PortKind::clip, 64};
    TrackLaneSequencerProcessor sequencer;
    sequencer.setLaneTimeline(&lane);
    sequencer.connectInport(0, &input);
    auto& in = input.writable<ClipEvent>();
    // The kind also sets the time, which identifies each event on the way out. The flag alternates
    // so that kind 0 goes in true and comes out false, and kind 3 the reverse; 1/3 exposes the
    // rounding to float.
    for (std::int32_t kind = 0; kind <= 8; ++kind)
        in.push({kind * 256, 1.0 / 3.0, &clip, kind, kind % 2 == 0});
    sequencer.process(BlockContext{});
    const auto& out =
        *static_cast<const EventBuffer<ClipEvent>*>(resolvedEventBuffer(sequencer.getOutport(0)));
    struct Expected
    {
        std::int32_t kind;
        const EngineNode* target;
        bool arrangement;
    };
    const Expected expected[] = {
        {0, &clip, false}, {1, nullptr, false}, {3, &lane, true}, {4, nullptr, true}, {6, nullptr, true}};
    ASSERT_EQ(out.count(), 5);
    for (std::int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].kind, expected[i].kind);
        EXPECT_EQ(out[i].time, expected[i].kind * 256);
        EXPECT_EQ(out[i].target, expected[i].target) << expected[i].kind;
        EXPECT_EQ(out[i].arrangement, expected[i].arrangement) << expected[i].kind;
        EXPECT_EQ(out[i].position, double(1.0f / 3.0f));
    }

    in.clear();
    in.push({0, 0.0, nullptr, 7, false});
    in.push({0, 0.0, nullptr, 8, false});
    sequencer.process(BlockContext{});
    // out still refers to the same buffer, so a count of 0 also shows that the five earlier events
    // were cleared.
    EXPECT_EQ(out.count(), 0) << "a slot recording passes nothing";
}

} // namespace
} // namespace engine
