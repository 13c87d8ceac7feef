// The WASAPI device over the stand-in endpoint provider (48 kHz, shared mode, an endpoint buffer of
// two periods) with an engine of an empty graph, for TENVOL_WASAPI_SECONDS (5 by default) at 128
// and 480 frames a period; the stand-in keeps nothing it plays. Counters: the callback thread's
// hand-over per buffer event (padding query, endpoint buffer, one copy of a half, the process
// thread's wake-up), the latency from the stand-in's buffer event to the engine's start of the
// period, both in microseconds, against the period, and the overloads.
#include "model/tests/EngineTestModel.h"
#include "model/tests/RecordedOperations.h"

#include "engine/devices/wasapi/WindowsAudioIoDevice.h"
#include "kavel_preferences/AudioIoDevice.h"
#include "kavel_preferences/WasapiAudioHostApi.h"

#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include "olvest/core/managers/DefaultObjectManager.h"

#include "base/testsupport/WasapiStandIn.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace kvl::preferences;
using namespace engine::devices;

std::int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class CountingEngine final : public kvl::mirror::KavelEngine
{
public:
    using KavelEngine::KavelEngine;
    void reportOverload() override { overloads.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<std::int64_t> overloads{0};
};

void BM_WasapiHandOver(benchmark::State& state)
{
    const int period = int(state.range(0));
    const char* configured = std::getenv("TENVOL_WASAPI_SECONDS");
    const int seconds = configured ? std::atoi(configured) : 5;
    model::test::engineModel();
    auto standIn = std::make_shared<base::testsupport::WasapiStandIn>();
    base::testsupport::WasapiStandInEndpointSpec spec;
    spec.id = base::core::String("spk");
    spec.name = base::core::String("Speakers");
    spec.sharedBufferFrames = std::uint32_t(2 * period);
    spec.keepPlayed = false; // the device's share alone
    auto endpoint = standIn->add(spec);
    base::core::installWasapiProvider(standIn);

    auto api = WasapiAudioHostApi::newInstance();
    auto output = AudioIoDevice::newInstance();
    api->setObjectId(1);
    output->setObjectId(2);
    output->applyIdentifier(base::core::String("spk"));
    output->applySelectedSampleRate(48000);
    api->insertConfiguredAudioOutputDevice(output.get(), 0);
    auto manager = olvest::core::DefaultObjectManager::create(api.get());
    engine::testsupport::TestDocument document;
    CountingEngine engine{document, nullptr};
    std::atomic<std::int64_t> wakeNanos{0};
    std::atomic<std::int64_t> blocks{0};
    std::shared_ptr<base::testsupport::WasapiStandInClient> client;
    document.root()->keepSlices = false;
    document.root()->body = [&](const engine::BlockContext& context) {
        if (context.offset == 0) {
            wakeNanos.fetch_add(nowNanos() - client->lastTickNanos.load(), std::memory_order_relaxed);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    };
    const auto inManager = [&](std::function<void()> body) {
        model::test::ManagerAction action(std::move(body));
        manager->execAndWait(&action);
    };
    inManager([&] {
        api->setSelectedAudioOutputDevice(output.get());
        api->init();
        engine.setDevice(api->openDevice(engine));
        engine.start();
        client = endpoint->lastClient();
        engine.startDevice();
    });
    auto& device = *static_cast<WindowsAudioIoDevice*>(engine.device());
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::int64_t handOvers = 0;
    std::int64_t handOverNanos = 0;
    inManager([&] {
        engine.stopDevice(); // both threads joined: the counters are final
        handOvers = std::max<std::int64_t>(1, device.handOvers());
        handOverNanos = device.handOverNanos();
        engine.releaseDevice();
        api->deinit();
    });
    manager->stop();
    base::core::installWasapiProvider(nullptr);
    state.counters["handover_us"] = double(handOverNanos) / double(handOvers) / 1000.0;
    state.counters["wake_latency_us"] =
        double(wakeNanos.load()) / double(std::max<std::int64_t>(1, blocks.load())) / 1000.0;
    state.counters["period_us"] = 1e6 * period / 48000.0;
    state.counters["overloads"] = double(engine.overloads.load());
}

BENCHMARK(BM_WasapiHandOver)->Arg(128)->Arg(480)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
