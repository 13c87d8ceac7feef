// A render asked for while the song plays: the engine program, serving a two-bar cut of the demo
// song from tenvol-appserver on the dummy device, is asked to render its queue while the transport
// runs (two seconds in, and past the song's end with no stop). Every file must hold what a render
// of the stopped song holds, and the application must hear that the render stopped its transport.
// Those files come from two engines, so they are compared by level: the whole file, and beat by
// beat. One engine that renders, plays and renders again writes the same files sample for sample.
#include "programs/kavel-engine/testsupport/Conversation.h"
#include "programs/kavel-engine/testsupport/DocumentEdits.h"
#include "programs/kavel-engine/testsupport/EngineRun.h"
#include "programs/tenvol-demo/SongDocument.h"
#include "programs/tenvol-demo/SongFiles.h"

#include "testsupport/appserver/AppServerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tenvol::demo::render_while_playing_test {

using namespace kvl::kavel_engine::testsupport;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t cutBars = 2; // 4 s at 120 bpm
constexpr std::int32_t requestTransportStart = 5807;
constexpr std::int32_t transportReadyToStart = 5812;
constexpr std::int32_t transportStarted = 5811;
constexpr std::int32_t transportStopped = 5810;

// The RMS in dB of both channels between two beats.
double rmsDbBetween(const Rendered& rendered, double fromBeat, double toBeat)
{
    const auto frame = [&](double beat) { return std::size_t(beat * 60 / tempo * rendered.rate); };
    double sum = 0;
    const std::size_t from = frame(fromBeat) * std::size_t(rendered.channels);
    const std::size_t to = std::min(frame(toBeat) * std::size_t(rendered.channels), rendered.samples.size());
    for (std::size_t i = from; i < to; ++i)
        sum += double(rendered.samples[i]) * rendered.samples[i];
    return 10 * std::log10(sum / double(std::max<std::size_t>(to - from, 1)) + 1e-30);
}

// What one render of the cut wrote into its folder, and what the application heard.
struct Outcome
{
    std::string folder;
    std::string seen;
    std::string console;
    std::vector<bool> results;
};

// Serves the cut from `folder`; with playMillis >= 0, starts the transport and waits that long
// before the render is asked for; renders the queue and lets the engine go.
Outcome renderCut(const std::string& name, int playMillis)
{
    Outcome outcome;
    outcome.folder = ::testing::TempDir() + "tenvol-render-playing-" + std::to_string(getpid()) + "-" + name;
    std::filesystem::remove_all(outcome.folder);
    std::filesystem::create_directories(outcome.folder);
    writeDrumSamples(outcome.folder);
    const std::string documentPath = outcome.folder + "/song.txt";
    std::ofstream(documentPath) << songTextForFolder(songDocumentText(cutBars), outcome.folder);

    const std::string meter = "tenvol-render-playing-meter-" + std::to_string(getpid()) + "-" + name;
    testsupport::AppServerProcess server(TENVOL_APPSERVER, "kavel", configurationText(7),
                                         {"--document", "7=" + documentPath, "--meter-memory", meter});
    EngineRun engine(KAVEL_ENGINE, {std::to_string(server.port())}, meter, outcome.folder);
    std::string& seen = outcome.seen;
    EXPECT_EQ(server.serviceCommand("7", "login 30000").rfind("user=", 0), 0u) << engine.standardError();
    EXPECT_TRUE(awaitInvocation(server, seen, engineConnected, 60)) << engine.standardError();
    if (playMillis >= 0) {
        const std::string transport = server.serviceCommand("7", "id-of transport");
        EXPECT_EQ(server.serviceCommand("7", "send " + invokeOn(std::stoi(transport), requestTransportStart)),
                  "ok");
        EXPECT_EQ(server.serviceCommand("7", "send " + invokeOn(std::stoi(transport), transportReadyToStart)),
                  "ok");
        EXPECT_TRUE(awaitInvocation(server, seen, transportStarted, 30)) << engine.standardError();
        std::this_thread::sleep_for(std::chrono::milliseconds(playMillis));
        seen += receivedOn(server, 0);
    }
    EXPECT_EQ(server.serviceCommand("7", "send " + invokeOnDocument(processRenderQueue)), "ok");
    EXPECT_TRUE(awaitInvocation(server, seen, finishedRendering, 120)) << engine.standardError();
    seen += receivedOn(server, 200);
    outcome.results = finishedResults(seen);
    server.serviceCommand("engine_configuration", "drop");
    EXPECT_EQ(engine.wait(60000), 0) << engine.standardError();
    outcome.console = engine.standardOutput() + engine.standardError();
    return outcome;
}

struct PlayingRow
{
    const char* name;
    int playMillis;
};

class RenderWhilePlaying : public ::testing::TestWithParam<PlayingRow>
{
protected:
    static void SetUpTestSuite() { stopped_ = new Outcome(renderCut("stopped", -1)); }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(stopped_->folder);
        delete stopped_;
    }
    static Outcome* stopped_;
};

Outcome* RenderWhilePlaying::stopped_ = nullptr;

TEST_P(RenderWhilePlaying, WritesWhatTheStoppedSongRendersAndStopsTheTransport)
{
    ASSERT_EQ(stopped_->results, std::vector<bool>{true}) << stopped_->console;
    const Outcome playing = renderCut(GetParam().name, GetParam().playMillis);
    EXPECT_EQ(playing.results, std::vector<bool>{true}) << playing.console;
    // The render stopped the transport, and the application heard it after the render began.
    const std::vector<std::int32_t> operations = invokedOperations(playing.seen);
    const auto started = std::find(operations.begin(), operations.end(), startedRendering);
    EXPECT_NE(std::find(started, operations.end(), transportStopped), operations.end()) << playing.seen;

    const Song cut = song(cutBars);
    const std::vector<std::string> reference = renderedFiles(stopped_->folder, cut);
    const std::vector<std::string> files = renderedFiles(playing.folder, cut);
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f]);
        const Rendered expected = readRendered(reference[f]);
        const Rendered got = readRendered(files[f]);
        EXPECT_GT(expected.rmsDb(), -50.0) << "the stopped render is silent";
        ASSERT_EQ(got.samples.size(), expected.samples.size());
        EXPECT_NEAR(got.rmsDb(), expected.rmsDb(), 0.5);
        for (double beat = 0; beat < cut.endBeat(); ++beat) {
            const double level = rmsDbBetween(expected, beat, beat + 1);
            if (level > -50) {
                EXPECT_NEAR(rmsDbBetween(got, beat, beat + 1), level, 2.0) << "beat " << beat;
            }
        }
    }
    std::filesystem::remove_all(playing.folder);
}

// One engine renders the cut, plays it for a few seconds and renders it again: the document's reset
// as a render's range begins takes every track back to the state it was built in (oscillator
// phases, filter memories, envelopes, voices, delay lines, ramps, the parameters' automation), so
// the second render's mix and stems equal the first's sample for sample.
TEST(RenderAfterPlaying, EqualsTheRenderBeforeSampleForSample)
{
    const std::string folder =
        ::testing::TempDir() + "tenvol-render-after-playing-" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/first");
    writeDrumSamples(folder);
    const std::string documentPath = folder + "/song.txt";
    const std::string text = songTextForFolder(songDocumentText(cutBars), folder);
    std::ofstream(documentPath) << text;
    const Song cut = song(cutBars);
    // The application queues the render again as a copy of its finished task.
    DocumentEdits edits(text, 1);
    const DocumentEdits::Edit again =
        edits.insertCopy(1, "queued_rendering_tasks", edits.idsOf("rendering_task").at(0), 1);

    const std::string meter = "tenvol-render-after-playing-meter-" + std::to_string(getpid());
    testsupport::AppServerProcess server(TENVOL_APPSERVER, "kavel", configurationText(7),
                                         {"--document", "7=" + documentPath, "--meter-memory", meter});
    EngineRun engine(KAVEL_ENGINE, {std::to_string(server.port())}, meter, folder);
    std::string seen;
    ASSERT_EQ(server.serviceCommand("7", "login 30000").rfind("user=", 0), 0u) << engine.standardError();
    ASSERT_TRUE(awaitInvocation(server, seen, engineConnected, 60)) << engine.standardError();
    const auto render = [&] {
        seen.clear();
        EXPECT_EQ(server.serviceCommand("7", "send " + invokeOnDocument(processRenderQueue)), "ok");
        EXPECT_TRUE(awaitInvocation(server, seen, finishedRendering, 120)) << engine.standardError();
        seen += receivedOn(server, 200);
        return finishedResults(seen);
    };

    ASSERT_EQ(render(), std::vector<bool>{true}) << engine.standardError();
    std::vector<std::string> firstFiles;
    for (const std::string& file : renderedFiles(folder, cut)) {
        firstFiles.push_back(folder + "/first/" + std::filesystem::path(file).filename().string());
        std::filesystem::rename(file, firstFiles.back());
    }
    // Three seconds of the song: every track has sounded, the echoes and the pad's notes still ring
    // as the render stops the transport.
    const std::string transport = server.serviceCommand("7", "id-of transport");
    ASSERT_EQ(server.serviceCommand("7", "send " + invokeOn(std::stoi(transport), requestTransportStart)),
              "ok");
    ASSERT_EQ(server.serviceCommand("7", "send " + invokeOn(std::stoi(transport), transportReadyToStart)),
              "ok");
    ASSERT_TRUE(awaitInvocation(server, seen, transportStarted, 30)) << engine.standardError();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    seen += receivedOn(server, 0);
    const std::string sent = std::to_string(std::stoll(server.serviceCommand("7", "sent")) + 1);
    ASSERT_EQ(server.serviceCommand("7", "send " + again.request), "ok");
    ASSERT_EQ(server.serviceCommand("7", "wait-sent " + sent + " 20000"), sent) << engine.standardError();
    ASSERT_EQ(render(), std::vector<bool>{true}) << engine.standardError();
    server.serviceCommand("engine_configuration", "drop");
    EXPECT_EQ(engine.wait(60000), 0) << engine.standardError();

    const std::vector<std::string> files = renderedFiles(folder, cut);
    ASSERT_EQ(files.size(), firstFiles.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f]);
        const Rendered first = readRendered(firstFiles[f]);
        const Rendered again = readRendered(files[f]);
        EXPECT_GT(first.rmsDb(), -50.0) << "the first render is silent";
        ASSERT_EQ(again.samples.size(), first.samples.size());
        const RenderDifference difference = differenceOf(again, first);
        EXPECT_EQ(difference.samples, 0u)
            << "samples that differ, the first at frame " << difference.firstFrame;
    }
    if (!::testing::Test::HasFailure())
        std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Transport, RenderWhilePlaying,
                         ::testing::Values(PlayingRow{"TwoSecondsIn", 2000}, PlayingRow{"PastTheEnd", 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace tenvol::demo::render_while_playing_test
