// The synthetic document served by the stand-in application over loopback TCP and read by a
// protocol client, as the engine receives its document: the document's nodes are built from it on
// the object manager's thread, every clip and note gets its node, and all of it is torn down again
// (the sanitizer build checks that nothing leaks). The full size (64 tracks, 1,000 clips, 100,000
// notes) runs with the slow tests; a tenth of it in every run.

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
        auto* node = track ? dynamic_cast<kvl::mirror::TrackNode*>(track->engineNodeIfCreated()) : nullptr;
        auto* timeline = node ? dynamic_cast<kvl::mirror::TrackTimelineNode*>(node->timeline()) : nullptr;
        if (!timeline || !timeline->clipTimeline())
            continue;
        ++counted.tracks;
        kvl::mirror::ClipEventTimelineNode* clips = timeline->clipTimeline();
        for (std::int32_t c = 0; c < clips->eventCount(); ++c) {
            auto* clip = static_cast<kvl::mirror::ClipEventNode*>(clips->event(c));
            ++counted.clips;
            auto* content = dynamic_cast<kvl::mirror::NoteClipContentTimelineNode*>(clip->contentTimeline());
            if (content && content->noteTimeline())
                counted.notes += content->noteTimeline()->eventCount();
        }
    }
    return counted;
}

// Serves a document of `size`, builds the document's nodes from what the client read and counts what
// the tracks' trees hold; the nodes are deleted before the session ends.
Counted servedAndBuilt(const DocumentSize& size)
{
    testsupport::DocumentSession session(TENVOL_APPSERVER, engineModel(), 120000,
                                         syntheticDocument(size).get());
    Counted counted;
    if (!testsupport::eventually([&] { return session.client->loggedIn.load(); },
                                 std::chrono::milliseconds(120000))) {
        ADD_FAILURE() << "no login";
        return counted;
    }
    olvest::core::test::runOnManagerThread(*session.client->getObjectManager(), [&] {
        auto& document = *static_cast<KavelDocument*>(session.root());
        DocumentNodeModel model(document);
        auto root = std::make_unique<kvl::mirror::KavelDocumentNode>(&document, model);
        counted = countNodes(document);
    });
    return counted;
}

TEST(DocumentTimelineNodes, AServedDocumentBuildsEveryNodeAndTearsDown)
{
    const Counted counted = servedAndBuilt({.tracks = 8, .clips = 100, .notes = 10000});
    EXPECT_EQ(counted.tracks, 8);
    EXPECT_EQ(counted.clips, 100);
    EXPECT_EQ(counted.notes, 10000);
}

// The schema tests' full document: minutes under AddressSanitizer, so with the slow tests only.
TEST(DocumentTimelineNodesSlow, TheFullSyntheticDocumentBuildsEveryNodeAndTearsDown)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    const Counted counted = servedAndBuilt({.tracks = 64, .clips = 1000, .notes = 100000});
    EXPECT_EQ(counted.tracks, 64);
    EXPECT_EQ(counted.clips, 1000);
    EXPECT_EQ(counted.notes, 100000);
}

} // namespace
} // namespace model::test::document_timeline_nodes_test
