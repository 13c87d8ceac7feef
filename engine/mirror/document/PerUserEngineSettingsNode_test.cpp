/*
 * Checks that preview players receive the document root through their settings node, run in a
 * slice, and keep their order when one is removed. The fixtures build from the inside out: a
 * track, its group, a player model, the player nodes and then the settings node, which is prepared
 * before use.
 */
#include "engine/mirror/testsupport/DocumentFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kvl::mirror::testsupport {
namespace {

// A player with a preview group of one track.
struct PlayerParts
{
    // The models are filled first because the nodes are constructed from them.
    explicit PlayerParts(Trace& trace, const char* track)
    {
        groupModel.lists.lists[0] = {new TracedTrack(trace, track)};
        model.group = new PreviewTrackGroupNode(nullptr, &groupModel);
        model.transport = new PreviewTransportNode(nullptr, new TransportNode(nullptr, nullptr), true);
    }
    FakeTrackGroup groupModel;
    FakePlayer model;
};

struct Settings
{
    // Takes at most three players, one for each entry of `names`.
    explicit Settings(int players)
    {
        for (int i = 0; i < players; ++i) {
            // Each part is allocated on its own, so its model keeps its address when the vector
            // grows.
            parts.push_back(std::make_unique<PlayerParts>(trace, names[i]));
            model.lists[0].push_back(new FilePreviewPlayerNode(nullptr, parts.back()->model));
        }
        settings = new PerUserEngineSettingsNode(nullptr, &model);
        settings->prepare();
    }
    FilePreviewPlayerNode* player(std::size_t i) const
    {
        return static_cast<FilePreviewPlayerNode*>((*settings->childList(0))[i]);
    }

    static constexpr const char* names[] = {"first", "second", "third"};
    Trace trace;
    std::vector<std::unique_ptr<PlayerParts>> parts;
    NodeLists model;
    PerUserEngineSettingsNode* settings;
};

TEST(PerUserEngineSettingsNodeTest, SettingsBuiltBeforeTheRootGetItsNodeOnInsertion)
{
    Trace trace;
    FakeDocument document(trace);
    Settings user(2);
    EXPECT_EQ(user.player(0)->previewTrackGroup()->documentNode(), nullptr);

    // Declared after `user`, so the root is destroyed while the player models still exist.
    KavelDocumentNode root(nullptr, document);
    // The insertion is planned first and then carried out, both at index 0.
    root.planChildInserted(core::line::kavel_document::relation::perUserEngineSettings, user.settings, 0);
    root.childInserted(core::line::kavel_document::relation::perUserEngineSettings, user.settings, 0);
    EXPECT_EQ(user.settings->documentNode(), &root);
    EXPECT_EQ(user.player(0)->previewTrackGroup()->documentNode(), &root);
    EXPECT_EQ(user.player(1)->previewTrackGroup()->documentNode(), &root);

    // The players run after the main group, each with its group's tracks.
    root.installRunOrders();
    root.processBlock(sliceContext(64, 48000, false));
    // The players' tracks log to the trace in `user`, not to the document's, so the main group's
    // steps do not show up here.
    const auto steps = user.trace.take();
    EXPECT_EQ(steps, (std::vector<std::string>{"first", "second"}));
}

TEST(PerUserEngineSettingsNodeTest, RemovingTheSecondOfThreeKeepsTheOthersInOrder)
{
    Settings user(3);
    FilePreviewPlayerNode* first = user.player(0);
    FilePreviewPlayerNode* second = user.player(1);
    FilePreviewPlayerNode* third = user.player(2);
    user.settings->childRemoved(0, second, 1);
    ASSERT_EQ(user.settings->childList(0)->size(), 2u);
    EXPECT_EQ(user.player(0), first);
    EXPECT_EQ(user.player(1), third);
    // Deleted only after its removal, so the list holds no pointer to a dead node.
    delete second;

    // A remove-all empties the list instead of ending the engine.
    user.settings->relationCleared(0);
    EXPECT_TRUE(user.settings->childList(0)->empty());
    // Clearing does not delete the players, so the test frees them itself.
    delete first;
    delete third;
    delete user.settings;
}

} // namespace
} // namespace kvl::mirror::testsupport
