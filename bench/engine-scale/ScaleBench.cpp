// kavel-engine with documents of many tracks, end to end against tenvol-appserver on loopback TCP
// (both Release builds), the dummy device of a test configuration.
//
// StartToEngineConnected/tracks:N/instrument:I: from the launch of the engine program to the
// arrival of its engine_connected, for a synthetic document of N empty tracks (I = 0), of N
// tracks that each play the synthetic instrument device (I = 1), or of N tracks that each have the
// instrument and after it a filter and a delay device (I = 2; goal: at most 1 MB a track). Counters: the
// engine's resident memory once connected (rss_MB) and its peak (peak_MB), and the resident memory a track
// adds to the same engine with a document of no tracks (kB_per_track). Goals: 1,000 tracks connect within 3
// s; 10,000 tracks load within 4 GB; an empty track costs at most 256 KB.
//
// The engine runs under an address-space limit of TENVOL_SCALE_LIMIT_MB (default 6000; 0: none): a
// document that does not fit fails with engine_failed_to_connect instead of taking the machine's
// memory. TENVOL_ENGINE_WRAPPER (for example "heaptrack -o /tmp/engine", the tool found on PATH)
// runs the engine under a tool; the memory counters then describe the tool's process and mean
// nothing. A start that ends without an answer (the engine gone, or its document connection
// closed) is reported with the engine's standard error at once instead of after the 600 s wait.
#include "model/tests/SyntheticDocument.h"
#include "programs/kavel-engine/testsupport/Conversation.h"
#include "programs/kavel-engine/testsupport/EngineRun.h"
#include "testsupport/appserver/AppServerProcess.h"

#include "kavel_core/KavelDocument.h"

#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kvl::kavel_engine::testsupport;
using Clock = std::chrono::steady_clock;

std::string folder()
{
    static const std::string path = [] {
        const std::string made = std::filesystem::temp_directory_path().string() + "/tenvol-scale-bench-" +
                                 std::to_string(getpid());
        std::filesystem::create_directories(made);
        return made;
    }();
    return path;
}

std::string writeDocument(std::int32_t tracks, std::int32_t instrument)
{
    const std::string path =
        folder() + "/tracks-" + std::to_string(tracks) + "-instrument-" + std::to_string(instrument) + ".txt";
    const base::core::SmartPtr<kvl::core::KavelDocument> document =
        model::test::renderDocument({.tracks = tracks,
                                     .instrument = instrument > 0,
                                     .instrumentOnEveryTrack = instrument > 0,
                                     .twoEffects = instrument > 1},
                                    {});
    std::ofstream(path) << olvest::json_io::writeObjectToText(document.get(),
                                                              olvest::core::allPropertiesWriteOptions())
                               .toUtf8();
    return path;
}

std::uint64_t addressSpaceLimit()
{
    const char* text = std::getenv("TENVOL_SCALE_LIMIT_MB");
    return std::uint64_t(text ? std::strtoull(text, nullptr, 10) : 6000) << 20;
}

// kB of a field of /proc/<pid>/status ("VmRSS", "VmHWM").
double statusKilobytes(int pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::strtod(line.c_str() + field.size() + 1, nullptr);
    return 0;
}

enum class Outcome { connected, failed, ended, timedOut };

// Waits until the engine has reported to document 7 whether it connected, or can no longer report
// it: the process has ended (a wrapper that did not start, a crash) or document 7's connection has
// closed without an answer.
Outcome awaitConnection(testsupport::AppServerProcess& server, EngineRun& engine, int limitSeconds,
                        std::string& seen)
{
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    for (;;) {
        if (invocations(seen, engineConnected) > 0)
            return Outcome::connected;
        if (invocations(seen, engineFailedToConnect) > 0)
            return Outcome::failed;
        if (Clock::now() > deadline)
            return Outcome::timedOut;
        const std::string object = server.serviceCommand("7", "received 100");
        if (object != "none") {
            seen += object;
            continue;
        }
        if (engine.wait(0))
            return Outcome::ended;
        // A connection refused its threads is closed and tried once more: closed still after a
        // further quiet 2 s is the end.
        if (server.command("closed 7 0") == "closed") {
            const std::string late = server.serviceCommand("7", "received 2000");
            if (late != "none")
                seen += late;
            else if (server.command("closed 7 0") == "closed")
                return Outcome::ended;
        }
    }
}

// The program a wrapper's first word names: a bare name is looked up on PATH, as a shell would.
std::string programOnPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return name;
}

struct Measurement
{
    double seconds = 0;
    double rssKilobytes = 0;
    double peakKilobytes = 0;
};

// One start of the engine with the document at `path`; nothing when it did not connect (`why`).
std::optional<Measurement> startOnce(const std::string& path, std::string& why)
{
    const std::string meter = "tenvol-scale-meter-" + std::to_string(getpid());
    testsupport::AppServerProcess server(TENVOL_APPSERVER, "kavel", configurationText(7),
                                         {"--document", "7=" + path, "--meter-memory", meter});
    std::string program = KAVEL_ENGINE;
    std::vector<std::string> arguments;
    if (const char* wrapper = std::getenv("TENVOL_ENGINE_WRAPPER")) {
        std::istringstream words(wrapper);
        words >> program;
        program = programOnPath(program);
        for (std::string word; words >> word;)
            arguments.push_back(word);
        arguments.push_back(KAVEL_ENGINE);
    }
    arguments.push_back(std::to_string(server.port()));
    const auto start = Clock::now();
    EngineRun engine(program, arguments, meter, folder(), addressSpaceLimit());
    std::string seen;
    const Outcome outcome = awaitConnection(server, engine, 600, seen);
    Measurement measured;
    measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    measured.rssKilobytes = statusKilobytes(engine.pid(), "VmRSS");
    measured.peakKilobytes = statusKilobytes(engine.pid(), "VmHWM");
    server.serviceCommand("engine_configuration", "drop");
    engine.wait(60000);
    if (outcome == Outcome::connected)
        return measured;
    switch (outcome) {
    case Outcome::failed:
        why = "engine_failed_to_connect: " + seen.substr(0, 300);
        break;
    case Outcome::ended:
        why = "the engine ended or closed its document connection without an answer: " +
              engine.standardError().substr(0, 300);
        break;
    default:
        why = "no answer in 600 s: " + engine.standardError().substr(0, 300);
    }
    return std::nullopt;
}

// The engine's resident memory with a document of no tracks, measured once.
double baselineKilobytes()
{
    static const double baseline = [] {
        std::string why;
        const std::optional<Measurement> measured = startOnce(writeDocument(0, 0), why);
        return measured ? measured->rssKilobytes : 0.0;
    }();
    return baseline;
}

void StartToEngineConnected(benchmark::State& state)
{
    const auto tracks = static_cast<std::int32_t>(state.range(0));
    const auto instrument = static_cast<std::int32_t>(state.range(1));
    const std::string path = writeDocument(tracks, instrument);
    const double baseline = baselineKilobytes();
    Measurement last;
    for (auto _ : state) {
        std::string why;
        const std::optional<Measurement> measured = startOnce(path, why);
        if (!measured) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(measured->seconds);
        last = *measured;
    }
    state.counters["rss_MB"] = last.rssKilobytes / 1024;
    state.counters["peak_MB"] = last.peakKilobytes / 1024;
    state.counters["kB_per_track"] = (last.rssKilobytes - baseline) / tracks;
}
BENCHMARK(StartToEngineConnected)
    ->ArgNames({"tracks", "instrument"})
    ->ArgsProduct({{100, 1000, 10000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
