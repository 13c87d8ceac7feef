// The engine on a JACK server's dummy driver (48 kHz, asynchronous as a server normally runs): the
// JACK device runs an engine with an empty graph for TENVOL_JACK_SECONDS (60 by default) at 64 and
// 128 frames a period, on a server without real-time scheduling (second argument 0) and on one
// with it (1; its clients' process threads then run at real-time priority too). Counters: the
// engine's time per JACK cycle (the whole process callback: transport query, the engine's slices,
// the ports) against the period, and the xruns the server reported meanwhile; and the xruns of the
// same server without the engine.
#include "engine/devices/testsupport/JackTestServer.h"
#include "model/tests/EngineTestModel.h"
#include "model/tests/RecordedOperations.h"

#include "engine/devices/jack/JackIoDevice.h"
#include "engine/devices/jack/JackLibrary.h"
#include "kavel_preferences/JackAudioHostApi.h"
#include "kavel_preferences/JackAudioIoDevice.h"

#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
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
    explicit WatchedServer(const benchmark::State& state)
        : period(int(state.range(0))),
          server("bench-" + std::to_string(period) + (state.range(1) ? "-rt" : ""), period, false,
                 state.range(1) != 0)
    {
        model::test::engineModel();
        jack_status_t status{};
        watcher = jack.clientOpen("xrun-watcher", JackNoStartServer, &status);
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

void BM_EngineOnJackDummy(benchmark::State& state)
{
    const int seconds = secondsPerRun();
    WatchedServer watched(state);
    auto api = JackAudioHostApi::newInstance();
    auto model = JackAudioIoDevice::newInstance();
    api->setObjectId(1);
    model->setObjectId(2);
    api->setAudioDevice(model.get());
    auto manager = olvest::core::DefaultObjectManager::create(api.get());
    engine::testsupport::TestDocument document;
    kvl::core::KavelEngine engine(document, nullptr);
    document.root()->keepSlices = false;
    auto inManager = [&](std::function<void()> body) {
        InManager action(std::move(body));
        manager->execAndWait(&action);
    };
    inManager([&] {
        api->init();
        engine.setDevice(api->openDevice(engine));
        engine.start();
        engine.startDevice();
    });
    auto& device = *static_cast<JackIoDevice*>(engine.device());
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the start's own cycles
    for (auto _ : state) {
        const std::int64_t cycles0 = device.cycles();
        const std::int64_t nanos0 = device.cycleNanos();
        xruns.store(0);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cycles = double(device.cycles() - cycles0);
        const double perCycle = cycles > 0 ? double(device.cycleNanos() - nanos0) / cycles : 0;
        state.SetIterationTime(seconds);
        state.counters["cycles"] = cycles;
        state.counters["engine_us_per_cycle"] = perCycle / 1000.0;
        state.counters["period_us"] = watched.periodNanos() / 1000.0;
        state.counters["share_of_period"] = perCycle / watched.periodNanos();
        state.counters["xruns"] = double(xruns.load());
    }
    inManager([&] { engine.releaseDevice(); });
    manager->stop();
}

// The same server with no engine: the xruns its dummy driver reports on its own on this machine,
// against which the engine's run is read.
void BM_ServerAloneOnJackDummy(benchmark::State& state)
{
    const int seconds = secondsPerRun();
    WatchedServer watched(state);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (auto _ : state) {
        xruns.store(0);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        state.SetIterationTime(seconds);
        state.counters["xruns"] = double(xruns.load());
    }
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

} // namespace
