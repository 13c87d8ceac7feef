// kavel-engine end to end, against tenvol-appserver on loopback TCP (both Release builds).
//
// StartToEngineConnected: from the launch of the engine program to the arrival of its
// engine_connected at the server, for the synthetic document of 64 tracks, 1,000 clips and 100,000
// notes (the dummy device, a test configuration). The peer, ReadDocumentAlone: reading the same
// document from its compact binary bytes in this process, the part of the start that the document's
// size decides. Goal: the start within twice the read.
//
// RenderQueue: one render task of 120 beats (60 s at 120 beats a minute) into one 24-bit file;
// the time from the application's request to finished_rendering. "realtime_x" is the seconds
// rendered per second taken. Goal: 100.
//
// TransportStartToStarting: the application's request_transport_start on the document's transport
// sent by the server to the arrival of the engine's transport_starting (the dummy device answers
// at once), with the engine connected. The peer is the loopback round trip of one change
// (olvest_client_bench's BM_AttributeChangeRoundTrip). Goal: within one 15 ms model tick.
#include "model/tests/SyntheticDocument.h"
#include "programs/kavel-engine/testsupport/Conversation.h"
#include "programs/kavel-engine/testsupport/EngineRun.h"
#include "testsupport/appserver/AppServerProcess.h"

#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/Transport.h"

#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/io/SerializationFormat.h"
#include "olvest/json_io/JSONSerializationFormat.h"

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

constexpr model::test::DocumentSize fullSize{.tracks = 64, .clips = 1000, .notes = 100000};

std::string folder()
{
    static const std::string path = [] {
        const std::string made = std::filesystem::temp_directory_path().string() + "/tenvol-program-bench-" +
                                 std::to_string(getpid());
        std::filesystem::create_directories(made);
        return made;
    }();
    return path;
}

std::string writeDocument(const std::string& name,
                          const base::core::SmartPtr<kvl::core::KavelDocument>& document)
{
    const std::string path = folder() + "/" + name;
    std::ofstream(path) << olvest::json_io::writeObjectToText(document.get(),
                                                              olvest::core::allPropertiesWriteOptions())
                               .toUtf8();
    return path;
}

// Waits until the engine has invoked operation on service 7; false after limitSeconds.
bool awaitInvocation(testsupport::AppServerProcess& server, std::int32_t operation, int limitSeconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    std::string seen;
    while (invocations(seen, operation) == 0) {
        if (Clock::now() > deadline)
            return false;
        const std::string object = server.serviceCommand("7", "received 100");
        if (object != "none")
            seen += object;
    }
    return true;
}

struct Session
{
    explicit Session(const std::string& documentPath)
        : meter("tenvol-bench-meter-" + std::to_string(getpid())),
          server(std::make_unique<testsupport::AppServerProcess>(
              TENVOL_APPSERVER, "kavel", configurationText(7),
              std::vector<std::string>{"--document", "7=" + documentPath, "--meter-memory", meter}))
    {
    }
    std::unique_ptr<EngineRun> launch()
    {
        return std::make_unique<EngineRun>(
            KAVEL_ENGINE, std::vector<std::string>{std::to_string(server->port())}, meter, folder());
    }
    void letGo(EngineRun& engine)
    {
        server->serviceCommand("engine_configuration", "drop");
        engine.wait(30000);
    }
    std::string meter;
    std::unique_ptr<testsupport::AppServerProcess> server;
};

void StartToEngineConnected(benchmark::State& state)
{
    Session session(writeDocument("full.txt", model::test::renderDocument(fullSize, {})));
    for (auto _ : state) {
        const auto start = Clock::now();
        std::unique_ptr<EngineRun> engine = session.launch();
        if (!awaitInvocation(*session.server, engineConnected, 300)) {
            state.SkipWithError("the engine did not connect");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        session.letGo(*engine);
    }
}
BENCHMARK(StartToEngineConnected)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void ReadDocumentAlone(benchmark::State& state)
{
    const base::core::SmartPtr<kvl::core::KavelDocument> document = model::test::renderDocument(fullSize, {});
    std::vector<std::uint8_t> bytes;
    olvest::core::CompactBinarySerializationFormat format;
    olvest::core::writeObjectToData(document.get(), bytes, format, olvest::core::allPropertiesWriteOptions());
    for (auto _ : state) {
        base::core::SmartPtr<olvest::core::ModelObject> read = olvest::core::readObjectFromData(
            *kvl::core::KavelCoreModule::get()->kavelDocumentClass, bytes,
            base::core::SmartPtr<const olvest::core::ReadOptions>(&olvest::core::allPropertiesReadOptions()));
        benchmark::DoNotOptimize(read.get());
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(ReadDocumentAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

void RenderQueue(benchmark::State& state)
{
    constexpr double beats = 120;
    constexpr double seconds = beats / 2;
    model::test::RenderTaskSpec task;
    task.endBeat = beats;
    task.bitDepth = 1;
    task.subTasks = {{folder() + "/render.wav", 0, true}};
    Session session(writeDocument("render.txt", model::test::renderDocument({}, {task})));
    for (auto _ : state) {
        std::unique_ptr<EngineRun> engine = session.launch();
        if (!awaitInvocation(*session.server, engineConnected, 60)) {
            state.SkipWithError("the engine did not connect");
            break;
        }
        const auto start = Clock::now();
        session.server->serviceCommand("7", "send " + invokeOnDocument(processRenderQueue));
        if (!awaitInvocation(*session.server, finishedRendering, 600)) {
            state.SkipWithError("the render did not finish");
            break;
        }
        const double taken = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(taken);
        state.counters["realtime_x"] = seconds / taken;
        session.letGo(*engine);
    }
}
BENCHMARK(RenderQueue)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void TransportStartToStarting(benchmark::State& state)
{
    constexpr std::int32_t requestTransportStart = 5807;
    constexpr std::int32_t transportStarting = 5808;
    const base::core::SmartPtr<kvl::core::KavelDocument> document =
        model::test::renderDocument({.tracks = 1, .users = 1}, {});
    const std::int32_t transport = document->getTransport()->getObjectId();
    Session session(writeDocument("transport.txt", document));
    std::unique_ptr<EngineRun> engine = session.launch();
    if (!awaitInvocation(*session.server, engineConnected, 60)) {
        state.SkipWithError("the engine did not connect");
        return;
    }
    const std::string request = "send " + invokeOn(transport, requestTransportStart);
    for (auto _ : state) {
        const auto start = Clock::now();
        session.server->serviceCommand("7", request);
        if (!awaitInvocation(*session.server, transportStarting, 10)) {
            state.SkipWithError("no transport_starting");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    session.letGo(*engine);
}
BENCHMARK(TransportStartToStarting)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

} // namespace
