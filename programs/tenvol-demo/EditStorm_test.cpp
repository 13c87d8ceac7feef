// A user editing the demo song while it plays, at machine speed: tenvol-appserver sends the engine
// program, playing the song on the dummy device, seeded random edits (devices, chains, mixers,
// clips, notes, automation points, tracks and sends inserted, removed, replaced and moved) as the
// application sends them, each once the engine has read the one before. The engine must keep
// running (the sanitizers end it on a fault), render the edited song with finite samples, and end
// with exit code 0 (LeakSanitizer's reports end it otherwise).
#include "programs/kavel-engine/testsupport/Conversation.h"
#include "programs/kavel-engine/testsupport/DocumentEdits.h"
#include "programs/kavel-engine/testsupport/EngineRun.h"
#include "programs/tenvol-demo/SongDocument.h"
#include "programs/tenvol-demo/SongFiles.h"

#include "base/core/Exception.h"
#include "testsupport/appserver/AppServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tenvol::demo::edit_storm_test {

using namespace engine::testsupport;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t requestTransportStart = 5807;
constexpr std::int32_t transportReadyToStart = 5812;
constexpr std::int32_t transportStarted = 5811;

struct StormRow
{
    std::uint32_t seed;
    int seconds; // of edits
};

// What the engine sent on the document's service until nothing more came within waitMillis.
void storm(const StormRow& row)
{
    const std::string folder = ::testing::TempDir() + "tenvol-edit-storm-" + std::to_string(getpid()) + "-" +
                               std::to_string(row.seed);
    std::filesystem::create_directories(folder);
    writeDrumSamples(folder);
    // The song outlasts the edits, so that they meet sounding notes throughout.
    const std::int32_t bars = std::min(songBars, row.seconds / 2 + 2);
    const std::string text = songTextForFolder(songDocumentText(bars), folder);
    const std::string documentPath = folder + "/song.txt";
    std::ofstream(documentPath) << text;
    DocumentEdits edits(text, row.seed);

    const std::string meter = "tenvol-edit-storm-meter-" + std::to_string(getpid());
    testsupport::AppServerProcess server(TENVOL_APPSERVER, "kavel", configurationText(7),
                                         {"--document", "7=" + documentPath, "--meter-memory", meter});
    EngineRun engine(KAVEL_ENGINE, {std::to_string(server.port())}, meter, folder);
    std::string seen;
    ASSERT_EQ(server.serviceCommand("7", "login 30000").rfind("user=", 0), 0u) << engine.standardError();
    ASSERT_TRUE(awaitInvocation(server, seen, engineConnected, 60)) << engine.standardError();
    const std::string transport = server.serviceCommand("7", "id-of transport");
    ASSERT_EQ(server.serviceCommand("7", "send " + invokeOn(std::stoi(transport), requestTransportStart)),
              "ok");
    ASSERT_EQ(server.serviceCommand("7", "send " + invokeOn(std::stoi(transport), transportReadyToStart)),
              "ok");
    ASSERT_TRUE(awaitInvocation(server, seen, transportStarted, 30)) << engine.standardError();

    std::int64_t sent = std::stoll(server.serviceCommand("7", "sent"));
    std::string last;
    // The row's time, and at least a few edits however slow the machine is: under the sanitizers
    // a small edit takes tens of milliseconds, a copy of the drum track (its samples' data travel
    // with it) seconds, on both sides, and a loaded machine takes longer still.
    constexpr std::int64_t leastEdits = 8;
    const auto end = Clock::now() + std::chrono::seconds(row.seconds);
    while (Clock::now() < end || edits.made() < leastEdits) {
        DocumentEdits::Edit edit;
        try {
            edit = edits.next();
        } catch (const base::core::Exception& e) {
            FAIL() << "the next edit could not be made: " << e.getMessage().toUtf8() << " (after " << last
                   << ")";
        }
        ASSERT_EQ(server.serviceCommand("7", "send " + edit.request), "ok") << edit.what;
        ++sent;
        // The next edit once the engine has taken this one: the storm never runs ahead of it.
        ASSERT_EQ(server.serviceCommand("7", "wait-sent " + std::to_string(sent) + " 20000"),
                  std::to_string(sent))
            << "after " << edit.what << "\n"
            << engine.standardError();
        ASSERT_FALSE(engine.wait(0)) << "the engine ended after " << edit.what
                                     << " (the edit before: " << last << ")\n"
                                     << engine.standardError();
        last = edit.what;
        if (edits.made() % 64 == 0)
            receivedOn(server, 0);
    }
    ::testing::Test::RecordProperty("edits", std::to_string(edits.made()));
    EXPECT_LT(edits.refused(), edits.made() / 4) << "edits the document refused";

    // The edited song renders, every sample finite.
    seen = receivedOn(server, 0);
    ASSERT_EQ(server.serviceCommand("7", "send " + invokeOnDocument(processRenderQueue)), "ok");
    ASSERT_TRUE(awaitInvocation(server, seen, finishedRendering, 120)) << engine.standardError();
    const Rendered mix = readRendered(folder + "/" + mixFile);
    EXPECT_GT(mix.frames, 0);
    std::int64_t notFinite = 0;
    for (const float sample : mix.samples)
        notFinite += std::isfinite(sample) ? 0 : 1;
    EXPECT_EQ(notFinite, 0);

    server.serviceCommand("engine_configuration", "drop");
    EXPECT_EQ(engine.wait(60000), 0) << engine.standardError();
    std::filesystem::remove_all(folder);
}

class EditStorm : public ::testing::TestWithParam<StormRow>
{
};

// A few seeds for a few seconds each, in the default run.
TEST_P(EditStorm, TheEngineRidesOutEditsWhileTheSongPlays)
{
    storm(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Sampled, EditStorm, ::testing::Values(StormRow{1, 3}, StormRow{2, 3}));

class EditStormSlow : public EditStorm
{
};

// The long sweep: 200 to 900 edits a seed, about 4,400 in all.
TEST_P(EditStormSlow, TheEngineRidesOutEditsWhileTheSongPlays)
{
    storm(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Sweep, EditStormSlow,
                         ::testing::Values(StormRow{1, 90}, StormRow{2, 90}, StormRow{3, 90}, StormRow{4, 90},
                                           StormRow{5, 90}, StormRow{6, 90}, StormRow{7, 90},
                                           StormRow{8, 90}));

} // namespace tenvol::demo::edit_storm_test
