// The stubs of synchronous operations end to end: the engine's document in a client of this
// process, the stand-in application (tenvol-appserver) in its own, over loopback TCP. The stub
// sends at once and returns when the application has answered, at the client's time limit when
// no answer comes, and at once when the connection goes.

#include "EngineTestModel.h"
#include "HookBench.h"
#include "SyntheticDocument.h"

#include "kavel_core/PreviewNotePlayer.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"

#include "testsupport/appserver/DocumentSession.h"

#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/testing/FunctionAction.h"

#include "engine/mirror/messages/kavel_core/PreviewNotePlayerLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace model::test {
namespace {

using std::chrono::milliseconds;
using testsupport::eventually;

// The server with one document service, and a client of it that has logged in.
class Session : public testsupport::DocumentSession
{
public:
    explicit Session(std::int64_t limit, const DocumentSize& size = {})
        : DocumentSession(TENVOL_APPSERVER, engineModel(), limit, renderDocument(size, {}).get())
    {
    }
    kvl::core::KavelDocument& document() { return *static_cast<kvl::core::KavelDocument*>(root()); }
    // Calls the document's "engine_failed_to_connect" on the manager's thread; how long it took.
    milliseconds failToConnect()
    {
        const auto started = std::chrono::steady_clock::now();
        olvest::core::test::runOnManagerThread(*client->getObjectManager(), [this] {
            document().engineFailedToConnect("No Audio API selected");
        });
        return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
    }
};

struct SyncCase
{
    const char* name;
    const char* serverCommand; // before the call; "drop" goes once the call has arrived
    std::int64_t limit;        // of the client, in milliseconds
    std::int64_t atLeast;      // the call returns no sooner (ms)
    std::int64_t below;        // and before this (ms)
    const char* logged;        // on the standard error stream, "" for nothing
};

class SyncStub : public testing::TestWithParam<SyncCase>
{
};

TEST_P(SyncStub, ReturnsOnTheReplyAtTheLimitOrWhenTheConnectionGoes)
{
    const SyncCase& c = GetParam();
    Session session(c.limit);
    ASSERT_TRUE(eventually([&] { return session.client->loggedIn.load(); }));
    const bool drops = std::string(c.serverCommand) == "drop";
    if (!drops)
        ASSERT_EQ(session.command(c.serverCommand), "ok");
    else
        ASSERT_EQ(session.command("sync-reply none"), "ok");
    std::string received;
    std::thread application([&] {
        received = session.command("received 20000");
        if (drops)
            session.command("drop");
    });
    testing::internal::CaptureStderr();
    const milliseconds took = session.failToConnect();
    const std::string logged = testing::internal::GetCapturedStderr();
    application.join();
    EXPECT_NE(received.find("sync_invoke_operation_request"), std::string::npos) << received;
    EXPECT_NE(received.find("No Audio API selected"), std::string::npos) << received;
    EXPECT_GE(took.count(), c.atLeast);
    EXPECT_LT(took.count(), c.below);
    if (*c.logged)
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    else
        EXPECT_EQ(logged.find("Synchronous call"), std::string::npos) << logged;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncStub,
    testing::Values(
        SyncCase{"Reply", R"(sync-reply { class : "olvest_protocol.void_protocol_value", data : { } })",
                 20000, 0, 15000, ""},
        SyncCase{"NoReply", "sync-reply none", 400, 400, 15000, "Synchronous call got no reply in time"},
        SyncCase{"Dropped", "drop", 20000, 0, 15000,
                 "Synchronous call got no reply: the connection has ended"}),
    [](const testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

std::string protocolValue(const char* kind, const std::string& value)
{
    return std::string("{ class : \"olvest_protocol.") + kind +
           "_protocol_value\", data : { value : " + value + " } }";
}

std::string invocation(std::int32_t object, std::int32_t operation, const std::vector<std::string>& arguments)
{
    std::string text = "{ class : \"olvest_protocol.invoke_operation_request\", data : { object_id : " +
                       std::to_string(object) + ", operation_id : " + std::to_string(operation) +
                       ", arguments : [ ";
    for (std::size_t i = 0; i < arguments.size(); ++i)
        text += (i ? ", " : "") + arguments[i];
    return text + " ] } }";
}

// The application auditions notes on a track's preview player over the connection: each operation
// reaches the player's node with the key and the value; one that does not fit is refused, reported
// and posts nothing, and the connection goes on.
TEST(PreviewNotesFromTheApplication, reachThePlayersNodeOrAreRefused)
{
    HookBench bench; // outlives the session: the player's node goes back to it
    Session session(20000, DocumentSize{.tracks = 1});
    ASSERT_TRUE(eventually([&] { return session.client->loggedIn.load(); }));
    olvest::core::ObjectManager& manager = *session.client->getObjectManager();
    kvl::core::PreviewNotePlayer* player = nullptr;
    ASSERT_TRUE(eventually([&] {
        olvest::core::test::runOnManagerThread(manager, [&] {
            auto* document = static_cast<kvl::core::KavelDocument*>(manager.getRoot());
            if (!document || !document->getTrackGroup() ||
                document->getTrackGroup()->ownedMainTracksCount() == 0)
                return;
            player = static_cast<kvl::core::Track*>(document->getTrackGroup()->ownedMainTrackAt(0))
                         ->getPreviewNotePlayer();
            player->setEngineContext(&bench.context);
            bench.giveNode(*player);
        });
        return player != nullptr;
    }));
    const std::int32_t id = player->getObjectId();
    const auto int32 = [](std::int32_t value) { return protocolValue("int32", std::to_string(value)); };
    const auto real = [](double value) { return protocolValue("float", std::to_string(value)); };
    const std::int32_t start = 1770;
    const std::int32_t pressure = 5806;

    testing::internal::CaptureStderr();
    for (const std::string& refused :
         {invocation(id, start, {int32(60)}),
          invocation(id, start, {protocolValue("string", "\"60\""), real(0.5)}),
          invocation(id, start, {int32(128), real(0.5)}), invocation(id, pressure, {int32(-1), real(0.5)})})
        ASSERT_EQ(session.command("send " + refused), "ok") << refused;
    for (const std::string& played :
         {invocation(id, start, {int32(60), real(0.5)}), invocation(id, pressure, {int32(60), int32(1)})})
        ASSERT_EQ(session.command("send " + played), "ok") << played;

    namespace notes = kvl::core::line::preview_note_player::message;
    const std::vector<Row> expected{HookBench::message(*player, notes::startNote, {60, 0.5f}),
                                    HookBench::message(*player, notes::pressure, {60, 1.0f})};
    std::vector<Row> rows;
    const bool arrived = eventually([&] {
        olvest::core::test::runOnManagerThread(manager, [&] {
            for (Row& row : bench.commit())
                rows.push_back(std::move(row));
        });
        return rows.size() >= expected.size();
    });
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(arrived) << logged;
    EXPECT_EQ(rows, expected);
    EXPECT_NE(logged.find("The key 128 of do_start_playing_note is outside 0..127"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("The key -1 of do_update_note_pressure is outside 0..127"), std::string::npos)
        << logged;
}

} // namespace
} // namespace model::test
