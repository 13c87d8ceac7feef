// The whole demo song (16 bars, 32 s: the mix and four stems, 24-bit) rendered by kavel-engine
// against tenvol-appserver on loopback TCP, the engine held to 1 or 4 processors (taskset), which
// sizes its worker pool. The time runs from the application's request to finished_rendering;
// "realtime_x" is the song's seconds per second taken. Goal: at least 50 on one worker. The rows
// with `sleep:0` render the same song with every device's sleep switched off (a threshold of
// -200 dB), as the song rendered before its instruments could go to sleep between notes.
#include "programs/kavel-engine/testsupport/Conversation.h"
#include "programs/kavel-engine/testsupport/EngineRun.h"
#include "programs/tenvol-demo/SongDocument.h"
#include "testsupport/appserver/AppServerProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kvl::kavel_engine::testsupport;
using Clock = std::chrono::steady_clock;

bool awaitInvocation(testsupport::AppServerProcess& server, std::int32_t operation, int limitSeconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    std::string seen;
    while (invocations(seen, operation) == 0) {
        if (Clock::now() > deadline)
            return false;
        const std::string object = server.serviceCommand("7", "received 20");
        if (object != "none")
            seen += object;
    }
    return true;
}

void SongRender(benchmark::State& state)
{
    const auto workers = std::int32_t(state.range(0));
    const std::string folder =
        std::filesystem::temp_directory_path().string() + "/tenvol-song-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string document = folder + "/song.txt";
    const std::string text = tenvol::demo::songTextForFolder(tenvol::demo::songDocumentText(), folder);
    std::ofstream(document) << (state.range(1) == 0 ? tenvol::demo::withSleepSwitchedOff(text) : text);
    const tenvol::demo::Song song = tenvol::demo::song();
    const std::string meter = "tenvol-song-bench-meter-" + std::to_string(getpid());
    // Processors from the third on: the first two are kept for other work.
    const std::string processors = workers == 1 ? "2" : "2-" + std::to_string(1 + workers);
    for (auto _ : state) {
        testsupport::AppServerProcess server(TENVOL_APPSERVER, "kavel", configurationText(7),
                                             {"--document", "7=" + document, "--meter-memory", meter});
        EngineRun engine("/usr/bin/taskset", {"-c", processors, KAVEL_ENGINE, std::to_string(server.port())},
                         meter, folder);
        if (!awaitInvocation(server, engineConnected, 60)) {
            state.SkipWithError("the engine did not connect");
            break;
        }
        const auto start = Clock::now();
        server.serviceCommand("7", "send " + invokeOnDocument(processRenderQueue));
        if (!awaitInvocation(server, finishedRendering, 600)) {
            state.SkipWithError("the render did not finish");
            break;
        }
        const double taken = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(taken);
        state.counters["realtime_x"] = song.seconds() / taken;
        server.serviceCommand("engine_configuration", "drop");
        engine.wait(30000);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(SongRender)
    ->ArgNames({"workers", "sleep"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
