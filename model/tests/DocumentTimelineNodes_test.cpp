// The synthetic document (64 tracks, 1,000 clips, 100,000 notes) served by the stand-in application
// over loopback TCP and read by a protocol client, as the engine receives its document: the
// document's nodes are built from it on the object manager's thread, every clip and note gets its
// node, and all of it is torn down again (the sanitizer build checks that nothing leaks).

#include "EngineTestModel.h"
#include "SyntheticDocument.h"

#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"

#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/TimelineNodes.h"
#include "engine/mirror/tracks/TrackNode.h"
#include "testsupport/appserver/DocumentSession.h"

#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/testing/FunctionAction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace model::test::document_timeline_nodes_test {
namespace {

using namespace kvl::core;

struct Counted
{
    std::int32_t tracks = 0;
    std::int32_t clips = 0;
    std::int32_t notes = 0;
};

// What the track nodes' trees hold.
Counted countNodes(const KavelDocument& document)
{
    Counted counted;
    TrackGroup* group = document.getTrackGroup();
    for (std::int32_t t = 0; t < group->ownedMainTracksCount(); ++t) {
        auto* track = dynamic_cast<Track*>(group->ownedMainTrackAt(t));
        auto* node = track ? dynamic_cast<TrackNode*>(track->engineNodeIfCreated()) : nullptr;
        auto* timeline = node ? dynamic_cast<TrackTimelineNode*>(node->timeline()) : nullptr;
        if (!timeline || !timeline->clipTimeline())
            continue;
        ++counted.tracks;
        ClipEventTimelineNode* clips = timeline->clipTimeline();
        for (std::int32_t c = 0; c < clips->eventCount(); ++c) {
            auto* clip = static_cast<ClipEventNode*>(clips->event(c));
            ++counted.clips;
            auto* content = dynamic_cast<NoteClipContentTimelineNode*>(clip->contentTimeline());
            if (content && content->noteTimeline())
                counted.notes += content->noteTimeline()->eventCount();
        }
    }
    return counted;
}

TEST(DocumentTimelineNodes, AServedDocumentBuildsEveryNodeAndTearsDown)
{
#if defined(__SANITIZE_THREAD__)
    // Two minutes under AddressSanitizer already; the threads it runs are the protocol client's,
    // whose races the client's own tests watch.
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    testsupport::DocumentSession session(
        TENVOL_APPSERVER, engineModel(), 20000,
        syntheticDocument({.tracks = 64, .clips = 1000, .notes = 100000}).get());
    ASSERT_TRUE(testsupport::eventually([&] { return session.client->loggedIn.load(); },
                                        std::chrono::milliseconds(120000)));
    Counted counted;
    olvest::core::test::runOnManagerThread(*session.client->getObjectManager(), [&] {
        auto& document = *static_cast<KavelDocument*>(session.root());
        DocumentNodeModel model(document);
        auto root = std::make_unique<KavelDocumentNode>(&document, model);
        counted = countNodes(document);
    });
    EXPECT_EQ(counted.tracks, 64);
    EXPECT_EQ(counted.clips, 1000);
    EXPECT_EQ(counted.notes, 100000);
}

} // namespace
} // namespace model::test::document_timeline_nodes_test
