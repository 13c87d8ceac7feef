#include "engine/core/graph/Arguments.h"
#include "engine/mirror/testsupport/DocumentFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvl::mirror::testsupport {
namespace {

struct Player
{
    // A traced track, none, or the given one.
    explicit Player(bool withTrack, TrackNode* track = nullptr)
    {
        if (track)
            groupModel.lists.lists[0] = {track};
        else if (withTrack)
            groupModel.lists.lists[0] = {new TracedTrack(trace, "preview track")};
        model.group = new PreviewTrackGroupNode(nullptr, &groupModel);
        transport = new TracedTransport(trace, 60);
        transport->startPlayback();
        model.transport = new PreviewTransportNode(nullptr, transport, false);
        player = std::make_unique<FilePreviewPlayerNode>(nullptr, model);
        player->prepare();
    }
    void slice() { player->processPlayer(documentContext); }

    Trace trace;
    FakeTrackGroup groupModel;
    FakePlayer model;
    TracedTransport* transport;
    std::unique_ptr<FilePreviewPlayerNode> player;
    engine::BlockContext documentContext = sliceContext(480, 48000, false);
};

TEST(FilePreviewPlayerNodeTest, PlayerWithoutTracksAddsNothingAndLeavesItsTransportStill)
{
    Player player(false);
    player.slice();
    EXPECT_EQ(player.trace.count, 0u);
    EXPECT_EQ(player.transport->transportPosition(), 0.0);
    EXPECT_TRUE(player.transport->isPreviewTransport());
}

TEST(FilePreviewPlayerNodeTest, TracksFollowTheDocumentTransportOrTheirOwn)
{
    Player player(true);
    player.documentContext.beatPosition = 7;

    // Its own transport: a preview plays at 120 beats a minute whatever its tempo, 480 frames at
    // 48 kHz = 0.02 beat a slice.
    player.slice();
    const engine::BlockContext* own = player.trace.contextOf("preview track");
    ASSERT_EQ(own, &player.model.transport->ownContext());
    EXPECT_EQ(own->beatPosition, 0.0);
    player.trace.take();
    player.slice();
    EXPECT_EQ(player.trace.contextOf("preview track")->beatPosition, engine::BlockContext::roundBeat(0.02));
    player.trace.take();

    // The document's: its context, and the preview transport stays where it is.
    std::unique_ptr<engine::Arguments> on(engine::Arguments::withBool(true));
    player.model.transport->applyAttribute(core::line::preview_transport::message::useDocumentTransport,
                                           on.get());
    player.slice();
    EXPECT_EQ(player.trace.contextOf("preview track"), &player.documentContext);
    EXPECT_NEAR(player.transport->transportPosition(), 0.04, 1e-12);
    player.trace.take();

    // Back on its own, it goes on from its own position.
    std::unique_ptr<engine::Arguments> off(engine::Arguments::withBool(false));
    player.model.transport->applyAttribute(core::line::preview_transport::message::useDocumentTransport,
                                           off.get());
    player.slice();
    EXPECT_EQ(player.trace.contextOf("preview track")->beatPosition, engine::BlockContext::roundBeat(0.04));
}

// A player's tracks idle as the document's do: once quiet, the step after the player's slice takes
// their routine away (they ran every slice before).
TEST(FilePreviewPlayerNodeTest, ItsTracksIdleOnceQuiet)
{
    auto* track = new TrackNode(nullptr, TrackNodeSetup{});
    Player player(true, track);

    EXPECT_FALSE(track->isIdle());
    for (std::int32_t slice = 0; slice < 4; ++slice)
        player.slice();
    EXPECT_TRUE(track->isIdle());
    EXPECT_TRUE(track->processFunction().isNone());
}

// While every track of a player rests and nothing is due, its transport goes on (the position
// advances every slice) but its group has nothing to do, so its context gets no higher-rate copies,
// which nobody would read; a track that wakes runs in that very slice, with the copies.
TEST(FilePreviewPlayerNodeTest, ARestingGroupsTransportRunsOnWithoutHigherRateCopies)
{
    auto* track = new TrackNode(nullptr, TrackNodeSetup{});
    Player player(true, track);
    const engine::BlockContext& own = player.model.transport->ownContext();
    for (std::int32_t slice = 0; slice < 4; ++slice)
        player.slice();
    ASSERT_TRUE(track->isResting());

    const double before = player.transport->transportPosition();
    player.slice();
    EXPECT_NEAR(player.transport->transportPosition(), before + 0.02, 1e-12);
    EXPECT_EQ(own.doubleRate, nullptr);

    track->wake(); // as a preview note or a message does, between slices
    player.slice();
    EXPECT_FALSE(track->processFunction().isNone());
    const engine::BlockContext* fastest = own.atRateShift(engine::BlockContext::maxRateShift);
    ASSERT_NE(fastest, nullptr);
    EXPECT_EQ(fastest->frames, own.frames << engine::BlockContext::maxRateShift);
}

} // namespace
} // namespace kvl::mirror::testsupport
