// The JACK device on a jackd dummy server of the test's own, with an engine of its own: no model,
// no document. The device sees only its settings record and reports to a recording host.
#include "engine/devices/jack/JackIoDevice.h"
#include "engine/devices/jack/JackLibrary.h"
#include "engine/devices/testsupport/JackTestServer.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/testsupport/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace engine::devices;
using base::core::String;

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The client the device opens, as the host interface would hold it.
class TestClientSource final : public JackClientSource
{
public:
    ~TestClientSource()
    {
        if (client_)
            jack().clientClose(client_);
    }
    jack_client_t* openClient() override
    {
        if (!client_) {
            jack_status_t status{};
            client_ = jack().clientOpen("device-test", JackNoStartServer, &status);
        }
        return client_;
    }
    void deviceOpened(JackIoDevice& device) override { current = &device; }
    void deviceClosed(JackIoDevice& device) override
    {
        if (current == &device)
            current = nullptr;
    }

    JackIoDevice* current = nullptr;

private:
    jack_client_t* client_ = nullptr;
};

// What the device reports; every entry on the test's thread.
struct Reports
{
    std::vector<ActiveDeviceSettings> opened;
    int closed = 0;
    std::vector<std::string> states; // "output 1 software"
};

class RecordingHost final : public DeviceHost
{
public:
    explicit RecordingHost(Reports& reports) : reports_(reports) {}
    void deviceOpened(const ActiveDeviceSettings& active) override { reports_.opened.push_back(active); }
    void deviceClosed() override { ++reports_.closed; }
    void connectionStateChanged(Direction direction, std::size_t index, ConnectionState state) override
    {
        static const char* const names[] = {"failed", "physical", "software"};
        reports_.states.push_back(std::string(direction == Direction::input ? "input " : "output ") +
                                  std::to_string(index) + " " + names[int(state)]);
    }

private:
    Reports& reports_;
};

// An engine without a model: one slice per device block.
class BareEngine final : public engine::Engine
{
public:
    std::int32_t sliceSize(std::int32_t deviceFrames) override { return deviceFrames; }
    double transportPosition() override { return 0; }
    void reportOverload() override {}
    void deviceLost() override { lost.store(true); }

    std::atomic<bool> lost{false};
};

// The transport that follows JACK's, counting what the device's callbacks tell it.
class CountingTransport final : public engine::TransportSync
{
public:
    void startPlayback() noexcept override {}
    void stopPlayback() noexcept override {}
    void startPlaybackAndReport() noexcept override { started.fetch_add(1); }
    void stopPlaybackAndReport() noexcept override { stopped.fetch_add(1); }
    void announceStarting() noexcept override { starting.fetch_add(1); }

    std::atomic<int> starting{0}, started{0}, stopped{0};
};

AudioBusSettings bus(const char* name, std::vector<std::int32_t> channels)
{
    return {String(name), std::move(channels)};
}

AudioConnectionSettings connection(const char* client, const char* port, std::int32_t channel)
{
    return {String(client), String(port), channel};
}

TEST(JackDevice, RunsAnEngineFromItsSettingsAndFollowsJacksTransport)
{
    test::DummyJackServer server("devices-jack");
    test::CaptureClient probe;
    JackDynamicLibrary& library = jack();
    jack_client_t* other = probe.client();

    DeviceSettings settings;
    settings.outputBuses = {bus("Main", {0, 1}), bus("Aux", {5})};
    settings.inputBuses = {bus("Mic", {2})};
    settings.outputConnections = {connection("system", "playback_1", 0), connection("probe", "in", 1),
                                  connection("nobody", "in", 5)};
    settings.inputConnections = {connection("system", "capture_1", 2)};

    Reports reports;
    TestClientSource source;
    CountingTransport transport;
    BareEngine engine;
    auto* root = new engine::testsupport::RecordingRoot;
    root->keepSlices = false;
    std::vector<std::byte> storage(engine::AudioBuffer::byteSize(1024, 2) + 64);
    root->body = [&](const engine::BlockContext& context) {
        engine::AudioBuffer* buffer = engine::AudioBuffer::placeAt(storage.data(), context.frames, 2);
        buffer->stride = 2;
        for (std::int32_t f = 0; f < context.frames; ++f) {
            const float value = float((context.sampleCounter + f) % 4096 + 1) / 4096.0f;
            buffer->data()[2 * f] = value;
            buffer->data()[2 * f + 1] = value;
        }
        static constexpr std::int32_t channels[2] = {0, 1};
        engine.device()->writeOutputs(buffer, channels, 2, context.frames, context.offset);
    };
    engine.setRoot(root);
    engine.setTransportSync(&transport);
    engine.setDevice(std::make_unique<JackIoDevice>(source, engine, settings,
                                                    std::make_unique<RecordingHost>(reports), false));
    auto& device = *static_cast<JackIoDevice*>(engine.device());
    engine.start();
    engine.startDevice();

    // Open: the server's format reported once; the ports named after the buses, one per mapped
    // channel; each connection tried and its state reported by its place in the settings.
    ASSERT_EQ(reports.opened.size(), 1u);
    EXPECT_EQ(reports.opened[0].sampleRate, 48000);
    EXPECT_EQ(reports.opened[0].internalBufferSize, 256);
    EXPECT_FALSE(reports.opened[0].outputLatency.has_value());
    EXPECT_EQ(source.current, &device);
    for (const char* name :
         {"device-test:Main-L", "device-test:Main-R", "device-test:Aux", "device-test:Mic"})
        EXPECT_NE(library.portByName(other, name), nullptr) << name;
    EXPECT_EQ(device.port(JackIoDevice::channels + 5), library.portByName(other, "device-test:Aux"));
    EXPECT_EQ(reports.states, (std::vector<std::string>{"input 0 physical", "output 0 physical",
                                                        "output 1 software", "output 2 failed"}));
    EXPECT_TRUE(device.isInputPhysical(2));
    // The server computes latencies on its own thread a little after the connections.
    EXPECT_TRUE(eventually([&] { return device.inputLatency(2) > 0; }));

    // The engine's ramp reaches the other client frame by frame.
    ASSERT_TRUE(eventually([&] { return probe.captured() > 2048; }));
    const std::vector<float> samples = probe.samples();
    for (std::size_t i = 1; i < 2048; ++i) {
        const float expected = samples[i - 1] == 1.0f ? 1.0f / 4096.0f : samples[i - 1] + 1.0f / 4096.0f;
        ASSERT_EQ(samples[i], expected) << "frame " << i;
    }

    // JACK's transport, started by another client: the device's sync call announces the start and
    // holds JACK in Starting until the engine's transport is ready; then it rolls and stops.
    library.transportStart(other);
    ASSERT_TRUE(eventually([&] { return transport.starting.load() == 1; }));
    EXPECT_EQ(transport.started.load(), 0);
    device.startTransport(transport);
    ASSERT_TRUE(eventually([&] { return transport.started.load() == 1; }));
    EXPECT_EQ(transport.starting.load(), 1);
    library.transportStop(other);
    ASSERT_TRUE(eventually([&] { return transport.stopped.load() == 1; }));

    // Edits arrive as the new record and what changed: a renamed bus renames its ports, a
    // removed one unregisters them.
    settings.inputBuses = {bus("Voice", {2})};
    device.updateSettings(settings);
    device.busRenamed(Direction::input, settings.inputBuses[0]);
    EXPECT_NE(library.portByName(other, "device-test:Voice"), nullptr);
    EXPECT_EQ(library.portByName(other, "device-test:Mic"), nullptr);
    const AudioBusSettings aux = settings.outputBuses[1];
    settings.outputBuses.pop_back();
    device.updateSettings(settings);
    device.busRemoved(Direction::output, aux);
    EXPECT_EQ(device.port(JackIoDevice::channels + 5), nullptr);
    EXPECT_EQ(library.portByName(other, "device-test:Aux"), nullptr);
    EXPECT_TRUE(device.isAlive());

    engine.releaseDevice();
    EXPECT_EQ(reports.closed, 1);
    EXPECT_EQ(source.current, nullptr);
    EXPECT_FALSE(engine.lost.load());
}

// JACK cancels the client's thread (asynchronously) as the device deactivates it; on a server that
// does not wait for its clients that can be while the engine's slice still runs. The slice runs on
// for a while after the stop was asked for, so that the cancel lands inside it, and the process
// lives on (a cancel unwinding through the engine's slice would end it): the stop waits for the
// slice, and the device stops and closes, five times over.
TEST(JackDevice, StopsWhileASliceStillRuns)
{
    test::DummyJackServer server("devices-jack-stop", 256, false);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Reports reports;
        TestClientSource source;
        BareEngine engine;
        std::atomic<bool> stopping{false};
        std::atomic<int> slices{0}, lateSlices{0};
        auto* root = new engine::testsupport::RecordingRoot;
        root->keepSlices = false;
        root->body = [&](const engine::BlockContext&) {
            slices.fetch_add(1);
            if (!stopping.load())
                return;
            lateSlices.fetch_add(1);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (std::chrono::steady_clock::now() < until) {
            }
        };
        engine.setRoot(root);
        engine.setDevice(std::make_unique<JackIoDevice>(source, engine, DeviceSettings{},
                                                        std::make_unique<RecordingHost>(reports), false));
        engine.start();
        engine.startDevice();
        ASSERT_TRUE(eventually([&] { return slices.load() > 4; }));
        stopping.store(true);
        ASSERT_TRUE(eventually([&] { return lateSlices.load() > 0; }));
        engine.releaseDevice();
        EXPECT_EQ(reports.closed, 1);
        EXPECT_FALSE(engine.lost.load());
    }
}

} // namespace
