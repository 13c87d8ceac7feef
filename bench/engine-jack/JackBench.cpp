// The engine on a JACK server's dummy driver (48 kHz, asynchronous as a server normally runs): the
// JACK device runs an engine with an empty graph for TENVOL_JACK_SECONDS (60 by default) at 64 and
// 128 frames a period, on a server without real-time scheduling (second argument 0) and on one
// with it (1; its clients' process threads then run at real-time priority too). Counters: the
// engine's time per JACK cycle (the whole process callback: transport query, the engine's slices,
// the ports) against the period, and the xruns the server reported meanwhile; and the xruns of the
// same server without the engine.
//
// The heavy document played in real time: the synthetic document of engine_multicore_bench (each
// track an 8-voice atom instrument playing 32 notes, then a delay device, through its mixer with
// sends to 4 return tracks, all summed into the master) with 16 or 64 tracks, its transport looping
// over the 8 beats its notes fill, on a real-time server at 64 and 128 frames, the engine on the
// JACK device with 1 thread (no executor) or 4 in all (the callback's thread and 3 workers of the
// engine's pool). Counters beside the above: the cycles that took longer than their period ("late"),
// the longest cycle ("longest_us") and the machine's load average at the row's start.
#include "engine/devices/testsupport/JackTestServer.h"
#include "model/tests/EngineTestModel.h"
#include "model/tests/RecordedOperations.h"

#include "engine/devices/jack/JackIoDevice.h"
#include "engine/devices/jack/JackLibrary.h"
#include "kavel_preferences/JackAudioHostApi.h"
#include "kavel_preferences/JackAudioIoDevice.h"

#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/testsupport/TestDocument.h"
#include "engine/mirror/transport/TransportNode.h"

#include "engine/core/runtime/WorkerPool.h"
#include "engine/core/sequencing/SequencedTimeline.h"
#include "kavel_core/DocumentNodeModel.h"
#include "model/tests/SyntheticDocument.h"

#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace kvl::preferences;
using namespace engine::devices;

std::atomic<std::int64_t> xruns{0};

int countXrun(void*)
{
    xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

using InManager = model::test::ManagerAction;

int secondsPerRun()
{
    const char* configured = std::getenv("TENVOL_JACK_SECONDS");
    return configured ? std::atoi(configured) : 60;
}

// A dummy-driver server of the run's period and scheduling, with a client that counts its xruns.
struct WatchedServer
{
    explicit WatchedServer(const benchmark::State& state) : WatchedServer(state.range(0), state.range(1) != 0)
    {
    }
    WatchedServer(std::int64_t frames, bool realtime)
        : period(int(frames)),
          server("bench-" + std::to_string(period) + (realtime ? "-rt" : ""), period, false, realtime)
    {
        model::test::engineModel();
        jack_status_t status{};
        watcher = jack.clientOpen("xrun-watcher", JackNoStartServer, &status);
        if (!watcher)
            throw std::runtime_error("the xrun watcher could not join " + server.name());
        using XrunSetter = int (*)(jack_client_t*, int (*)(void*), void*);
        reinterpret_cast<XrunSetter>(jack.getSymbol("jack_set_xrun_callback"))(watcher, &countXrun, nullptr);
        jack.activate(watcher);
    }
    ~WatchedServer()
    {
        jack.deactivate(watcher);
        jack.clientClose(watcher);
    }
    double periodNanos() const { return 1e9 * period / 48000.0; }

    int period;
    engine::devices::test::DummyJackServer server;
    JackDynamicLibrary& jack = engine::devices::test::loadedJackLibrary();
    jack_client_t* watcher = nullptr;
};

// An engine that plays `document` on the server's JACK device while it lives, started and stopped
// on the preferences' manager thread as in the engine program. `threads` sets the threads that run
// the slices: 1 the callback's thread alone (no executor), more the callback's thread and
// threads - 1 workers of the engine's pool, 0 the engine's own choice (one worker fewer than
// processors).
struct EngineOnJack
{
    EngineOnJack(kvl::mirror::EngineDocument& document, std::int32_t threads = 0) : engine(document, nullptr)
    {
        api->setObjectId(1);
        model->setObjectId(2);
        api->setAudioDevice(model.get());
        manager = olvest::core::DefaultObjectManager::create(api.get());
        engine.setMultiCoreProcessing(threads != 1);
        inManager([&] {
            api->init();
            engine.setDevice(api->openDevice(engine));
            engine.start();
            if (threads > 1) {
                engine::WorkerPool& pool = engine.services().workerPool();
                pool.take();
                pool.threads().setWorkerCount(threads - 1);
                pool.release();
            }
            // The bench's transport plays on its own: JACK's (stopped) does not drive it.
            engine.setTransportSync(nullptr);
            engine.startDevice();
        });
        std::this_thread::sleep_for(std::chrono::seconds(1)); // the start's own cycles
    }
    ~EngineOnJack()
    {
        inManager([&] { engine.releaseDevice(); });
        manager->stop();
    }
    void inManager(std::function<void()> body)
    {
        InManager action(std::move(body));
        manager->execAndWait(&action);
    }
    JackIoDevice& device() { return *static_cast<JackIoDevice*>(engine.device()); }

    decltype(JackAudioHostApi::newInstance()) api = JackAudioHostApi::newInstance();
    decltype(JackAudioIoDevice::newInstance()) model = JackAudioIoDevice::newInstance();
    base::core::SmartPtr<olvest::core::DefaultObjectManager> manager;
    kvl::mirror::KavelEngine engine;
};

// Plays for the run's seconds per iteration and reports the device's cycles, their time, the late
// ones and the server's xruns meanwhile.
void measure(benchmark::State& state, const WatchedServer& watched, EngineOnJack& on)
{
    const int seconds = secondsPerRun();
    JackIoDevice& device = on.device();
    double load[1] = {0};
    getloadavg(load, 1);
    for (auto _ : state) {
        const std::int64_t cycles0 = device.cycles();
        const std::int64_t nanos0 = device.cycleNanos();
        const std::int64_t late0 = device.lateCycles();
        device.takeLongestCycleNanos();
        xruns.store(0);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cycles = double(device.cycles() - cycles0);
        const double perCycle = cycles > 0 ? double(device.cycleNanos() - nanos0) / cycles : 0;
        state.SetIterationTime(seconds);
        state.counters["cycles"] = cycles;
        state.counters["late"] = double(device.lateCycles() - late0);
        state.counters["longest_us"] = double(device.takeLongestCycleNanos()) / 1000.0;
        state.counters["engine_us_per_cycle"] = perCycle / 1000.0;
        state.counters["period_us"] = watched.periodNanos() / 1000.0;
        state.counters["share_of_period"] = perCycle / watched.periodNanos();
        state.counters["xruns"] = double(xruns.load());
    }
    state.counters["load"] = load[0];
}

// Runs a row's body; a server or client that cannot be had skips the row with the reason.
template <class Body> void guarded(benchmark::State& state, Body body)
{
    try {
        body();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_EngineOnJackDummy(benchmark::State& state)
{
    guarded(state, [&] {
        WatchedServer watched(state);
        engine::testsupport::TestDocument document;
        document.root()->keepSlices = false;
        EngineOnJack on(document);
        measure(state, watched, on);
    });
}

// The loop the transport plays: the 8 beats that the clips' notes fill.
class EightBeats final : public engine::LoopSource
{
public:
    bool loopEnabled() const override { return true; }
    double loopStart() const override { return 0; }
    double loopLength() const override { return 8; }
};

// The synthetic document's engine side as the engine program has it, its transport playing the
// loop from beat 0 once its root is made.
class HeavyDocument final : public kvl::mirror::EngineDocument
{
public:
    explicit HeavyDocument(std::int32_t tracks)
        : document(model::test::syntheticDocument({.tracks = tracks,
                                                   .clips = tracks,
                                                   .notes = tracks * 32,
                                                   .instrument = true,
                                                   .instrumentOnEveryTrack = true,
                                                   .returnTracks = 4,
                                                   .routed = true,
                                                   .everyTrackSends = true,
                                                   .delayAfterInstrument = true})),
          nodeModel(*document)
    {
    }
    engine::EngineNode* getOrCreateEngineNode() override
    {
        if (!root) {
            root = new kvl::mirror::KavelDocumentNode(document.get(), nodeModel);
            root->transport()->setLoopRegion(&loop);
            root->transport()->startPlayback();
        }
        return root;
    }
    void setRunningWithoutDevice() override { root->setRunningWithoutDevice(true); }
    double transportPosition() override { return root ? root->transportPosition() : 0; }
    void setOverloadCountdown(std::int32_t meterUpdates) override
    {
        root->setOverloadCountdown(meterUpdates);
    }
    void deviceStoppedResponding() override {}
    void runDeferredCallbacks() override {}
    kvl::mirror::EngineContext& engineContext() override { return context; }

private:
    base::core::SmartPtr<kvl::core::KavelDocument> document;
    kvl::core::DocumentNodeModel nodeModel;
    kvl::mirror::EngineContext context;
    EightBeats loop;
    kvl::mirror::KavelDocumentNode* root = nullptr; // the engine's once installed
};

// Arguments: period, threads, tracks; always on a real-time server.
void BM_HeavyDocumentOnJackDummy(benchmark::State& state)
{
    guarded(state, [&] {
        WatchedServer watched(state.range(0), true);
        HeavyDocument document(std::int32_t(state.range(2)));
        EngineOnJack on(document, std::int32_t(state.range(1)));
        measure(state, watched, on);
    });
}

// The same server with no engine: the xruns its dummy driver reports on its own on this machine,
// against which the engine's run is read.
void BM_ServerAloneOnJackDummy(benchmark::State& state)
{
    guarded(state, [&] {
        const int seconds = secondsPerRun();
        WatchedServer watched(state);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (auto _ : state) {
            xruns.store(0);
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            state.SetIterationTime(seconds);
            state.counters["xruns"] = double(xruns.load());
        }
    });
}

void jackRuns(benchmark::internal::Benchmark* run)
{
    run->ArgsProduct({{64, 128}, {0, 1}})
        ->ArgNames({"period", "realtime"})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}
BENCHMARK(BM_EngineOnJackDummy)->Apply(jackRuns);
BENCHMARK(BM_ServerAloneOnJackDummy)->Apply(jackRuns);
BENCHMARK(BM_HeavyDocumentOnJackDummy)
    ->ArgNames({"period", "threads", "tracks"})
    ->Args({64, 1, 16})
    ->Args({64, 4, 64})
    ->Args({64, 1, 64})
    ->Args({128, 1, 16})
    ->Args({128, 4, 64})
    ->Args({128, 1, 64})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
