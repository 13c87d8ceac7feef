// A note clip's nodes played by the note lane chain: the clip, its content and cue markers, the
// note timeline, a note with its volume expression timeline of decimal points.

#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/timelines/TimelineNodes.h"

#include "engine/core/sequencing/NoteLaneSequencerChain.h"
#include "engine/core/sequencing/NoteSequencingTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvl::core {
namespace {

using engine::testsupport::PlayedNoteEvent;

TEST(NoteClipNodes, TheChainPlaysAClipsNotesWithTheirExpressions)
{
    engine::NoteLaneSequencerChain chain({48000, 240});
    engine::testsupport::ClipInput input;
    chain.connectInport(0, &input.port);

    auto* volume = new DecimalNoteExpressionTimelineNode(nullptr, nullptr);
    volume->childInserted(EventTimelineNode::eventsRow, new DecimalValueEventNode(nullptr, 0.0, 0.25, 0.0),
                          0);
    volume->childInserted(EventTimelineNode::eventsRow, new DecimalValueEventNode(nullptr, 1.0, 0.75, 0.5),
                          1);
    auto* noteContent =
        new InstrumentNoteContentTimelineNode(nullptr, {nullptr, volume, nullptr, nullptr, nullptr});
    auto* notes = new InstrumentNoteEventTimelineNode(nullptr, nullptr);
    notes->childInserted(EventTimelineNode::eventsRow,
                         new InstrumentNoteEventNode(nullptr, 0.5, 2.0, noteContent, false, 64, 0.8, 0.3), 0);
    auto* muted = new InstrumentNoteEventNode(nullptr, 1.0, 1.0, nullptr, true, 65, 0.8, 0.3);
    notes->childInserted(EventTimelineNode::eventsRow, muted, 1);
    auto* markers =
        new ClipCueMarkerTimelineNode(nullptr, nullptr, new LoopRegionEventNode(nullptr, 0.0, 4.0), true,
                                      new CueMarkerNode(nullptr, 0.0), new CueMarkerNode(nullptr, 4.0));
    auto* content = new InstrumentNoteClipContentTimelineNode(nullptr, markers, false, 0.0, notes);
    InstrumentNoteClipEventNode clip(nullptr, 0.0, 4.0, content, ClipSettings{});

    engine::testsupport::TestTransport transport;
    transport.start();
    input.set({{0, 0, clip.ClipEventNode::node(), 0, false}});
    std::vector<PlayedNoteEvent> events;
    while (transport.song < 3) {
        const engine::BlockContext& context = transport.slice(240);
        chain.process(context);
        input.set({});
        for (const engine::NoteEvent& e : chain.instrumentEvents())
            if (e.kind <= 3) // notes, transpose and volume
                events.push_back(PlayedNoteEvent::of(e, context));
    }
    // The expression's beats count from the note's start; the muted note plays nothing.
    const std::vector<PlayedNoteEvent> expected = {
        {0.5, 0, 64, 0.8f, 0, 0, 0, 0},         {0.5, 2, 64, 0, 0, 0, 0, 0},
        {0.5, 3, 64, 0.25f, 0.25f, 0, 0, 0},    {0.5, 3, 64, 0.25f, 0.75f, 0, 1, 0},
        {1.5, 3, 64, 0.75f, 0.75f, 0, 0, 0.5f}, {2.5, 1, 64, 0.3f, 0, 0, 0, 0}};
    EXPECT_EQ(events, expected);
}

} // namespace
} // namespace kvl::core
