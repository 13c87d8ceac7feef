// A note clip's nodes played by the note lane chain: the clip, its content and cue markers, the
// note timeline, a note with its volume expression timeline of decimal points.

#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/timelines/TimelineNodes.h"

#include "engine/core/sequencing/NoteLaneSequencerChain.h"
#include "engine/core/sequencing/NoteSequencingTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvl::mirror {
namespace {

using engine::testsupport::PlayedNoteEvent;

// A clip of 4 beats with one note (key 64, 0.5 to 2.5) whose volume expression has points at 0
// and 1 of its own beats, and a muted note.
struct OneNoteClip
{
    static InstrumentNoteClipContentTimelineNode* makeContent()
    {
        auto* volume = new DecimalNoteExpressionTimelineNode(nullptr, nullptr);
        volume->childInserted(EventTimelineNode::eventsRow,
                              new DecimalValueEventNode(nullptr, 0.0, 0.25, 0.0), 0);
        volume->childInserted(EventTimelineNode::eventsRow,
                              new DecimalValueEventNode(nullptr, 1.0, 0.75, 0.5), 1);
        auto* noteContent =
            new InstrumentNoteContentTimelineNode(nullptr, {nullptr, volume, nullptr, nullptr, nullptr});
        auto* notes = new InstrumentNoteEventTimelineNode(nullptr, nullptr);
        notes->childInserted(EventTimelineNode::eventsRow,
                             new InstrumentNoteEventNode(nullptr, 0.5, 2.0, noteContent, false, 64, 0.8, 0.3),
                             0);
        notes->childInserted(EventTimelineNode::eventsRow,
                             new InstrumentNoteEventNode(nullptr, 1.0, 1.0, nullptr, true, 65, 0.8, 0.3), 1);
        auto* markers =
            new ClipCueMarkerTimelineNode(nullptr, nullptr, new LoopRegionEventNode(nullptr, 0.0, 4.0), true,
                                          new CueMarkerNode(nullptr, 0.0), new CueMarkerNode(nullptr, 4.0));
        return new InstrumentNoteClipContentTimelineNode(nullptr, markers, false, 0.0, notes);
    }

    InstrumentNoteClipEventNode clip{nullptr, 0.0, 4.0, makeContent(), ClipSettings{}};
};

// The instrument's notes and transpose and volume events with their song beats, until beat 3.
template <typename Slice>
std::vector<PlayedNoteEvent> play(engine::NoteLaneSequencerChain& chain, Slice&& slice)
{
    engine::testsupport::TestTransport transport;
    transport.start();
    std::vector<PlayedNoteEvent> events;
    while (transport.song < 3) {
        const engine::BlockContext& context = transport.slice(240);
        slice(context);
        for (const engine::NoteEvent& e : chain.instrumentEvents())
            if (e.kind <= 3)
                events.push_back(PlayedNoteEvent::of(e, context));
    }
    return events;
}

// The expression's beats count from the note's start; the muted note plays nothing.
const std::vector<PlayedNoteEvent> oneNotePlayed = {
    {0.5, 0, 64, 0.8f, 0, 0, 0, 0},         {0.5, 2, 64, 0, 0, 0, 0, 0},
    {0.5, 3, 64, 0.25f, 0.25f, 0, 0, 0},    {0.5, 3, 64, 0.25f, 0.75f, 0, 1, 0},
    {1.5, 3, 64, 0.75f, 0.75f, 0, 0, 0.5f}, {2.5, 1, 64, 0.3f, 0, 0, 0, 0}};

TEST(NoteClipNodes, TheChainPlaysALaunchedClipsNotesWithTheirExpressions)
{
    engine::NoteLaneSequencerChain chain({48000, 240});
    engine::testsupport::ClipInput input;
    chain.connectInport(0, &input.port);
    OneNoteClip one;
    input.set({{0, 0, one.clip.ClipEventNode::node(), 0, false}});
    const auto events = play(chain, [&](const engine::BlockContext& context) {
        chain.process(context);
        input.set({});
    });
    EXPECT_EQ(events, oneNotePlayed);
}

// The track's sequencers in arrangement mode start the arrangement; its clip reaches the chain.
TEST(NoteClipNodes, AnArrangementClipReachesTheChainThroughTheTracksSequencers)
{
    engine::testsupport::TrackChain track;
    engine::NoteLaneSequencerChain chain({48000, 240});
    chain.connectInport(0, track.clips.getOutport(0));
    OneNoteClip one;
    track.arrangement.events.push_back(static_cast<EventNode*>(&one.clip));
    const auto events = play(chain, [&](const engine::BlockContext& context) {
        track.process(context);
        chain.process(context);
    });
    EXPECT_EQ(events, oneNotePlayed);
}

} // namespace
} // namespace kvl::mirror
