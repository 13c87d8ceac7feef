// The JACK host interface and device against a real server: each test starts its own
// `jackd -d dummy` under a server name of its own, without real-time scheduling.
#include "EngineTestModel.h"
#include "RecordedOperations.h"
#include "engine/devices/testsupport/JackTestServer.h"

#include "engine/devices/jack/JackIoDevice.h"
#include "engine/devices/jack/JackLibrary.h"
#include "kavel_preferences/AudioIoDeviceConnection.h"
#include "kavel_preferences/AudioIoDeviceConnectionState.h"
#include "kavel_preferences/JackAudioHostApi.h"
#include "kavel_preferences/JackAudioIoDevice.h"
#include "kavel_preferences/PreferencesAudioBusType.h"
#include "kavel_preferences/UserDefinedAudioBus.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/objects/ChangeRecorder.h"
#include "olvest/core/operations/OperationDefinition.h"

#include "base/core/Value.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace kvl::preferences;
using namespace engine::devices;
using engine::devices::test::DummyJackServer;

JackDynamicLibrary& jackLibrary()
{
    return engine::devices::test::loadedJackLibrary();
}

std::string utf8Of(const base::core::String& value)
{
    return value.toUtf8();
}

using engine::devices::test::CaptureClient;

using SentToApplication = model::test::RecordedOperations;
using InManager = model::test::ManagerAction;

SmartPtr<UserDefinedAudioBus> jackBus(const char* name, bool stereo, std::vector<std::int8_t> channels)
{
    SmartPtr<UserDefinedAudioBus> bus = UserDefinedAudioBus::newInstance();
    bus->applyName(base::core::String(name));
    bus->applyBusType(&PreferencesAudioBusType::values[stereo ? 1 : 0]);
    bus->applyChannelMapping(channels);
    return bus;
}

SmartPtr<AudioIoDeviceConnection> jackConnection(std::int32_t channel, const char* client, const char* port)
{
    SmartPtr<AudioIoDeviceConnection> connection = AudioIoDeviceConnection::newInstance();
    connection->applyChannel(channel);
    connection->applyClientName(base::core::String(client));
    connection->applyPortName(base::core::String(port));
    return connection;
}

std::string stateOf(const AudioIoDeviceConnection& connection)
{
    return utf8Of(connection.getConnectionState()->getName());
}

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

// The host interface with its device, buses and connections, in a manager of their own; the
// engine with a test root that writes a ramp to output channels 0 and 1.
struct JackRig
{
    JackRig()
    {
        api->setObjectId(1);
        model->setObjectId(2);
        api->setAudioDevice(model.get());
        model->insertUserDefinedAudioOutputBus(main.get(), 0);
        model->insertUserDefinedAudioOutputBus(aux.get(), 1);
        model->insertUserDefinedAudioInputBus(mic.get(), 0);
        model->insertAudioOutputConnection(toSpeaker.get(), 0);
        model->insertAudioOutputConnection(toProbe.get(), 1);
        model->insertAudioOutputConnection(toNowhere.get(), 2);
        model->insertAudioInputConnection(fromCapture.get(), 0);
        model->insertAudioInputConnection(fromProbe.get(), 1);
        manager = olvest::core::DefaultObjectManager::create(api.get());
    }
    ~JackRig()
    {
        inManager([&] { engine.releaseDevice(); });
        manager->stop();
    }
    void inManager(std::function<void()> body)
    {
        InManager action(std::move(body));
        manager->execAndWait(&action);
    }
    // Initialises the interface, opens and starts the device, with the ramp as the graph.
    void start()
    {
        engine::testsupport::RecordingRoot& root = *document.root();
        root.keepSlices = false;
        root.body = [this](const engine::BlockContext& context) {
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
        inManager([&] {
            api->init();
            engine.setDevice(api->openDevice(engine));
            engine.start();
            engine.startDevice();
        });
    }
    JackIoDevice& device() { return *static_cast<JackIoDevice*>(engine.device()); }

    olvest::core::Model& schema = model::test::engineModel();
    SentToApplication sent;
    SmartPtr<JackAudioHostApi> api = JackAudioHostApi::newInstance();
    SmartPtr<JackAudioIoDevice> model = JackAudioIoDevice::newInstance();
    SmartPtr<UserDefinedAudioBus> main = jackBus("Main", true, {0, 1});
    SmartPtr<UserDefinedAudioBus> aux = jackBus("Aux", false, {5});
    SmartPtr<UserDefinedAudioBus> mic = jackBus("Mic", true, {2, 3});
    SmartPtr<AudioIoDeviceConnection> toSpeaker = jackConnection(0, "system", "playback_1");
    SmartPtr<AudioIoDeviceConnection> toProbe = jackConnection(1, "probe", "in");
    SmartPtr<AudioIoDeviceConnection> toNowhere = jackConnection(5, "nobody", "in");
    SmartPtr<AudioIoDeviceConnection> fromCapture = jackConnection(2, "system", "capture_1");
    SmartPtr<AudioIoDeviceConnection> fromProbe = jackConnection(3, "probe", "out");
    SmartPtr<olvest::core::DefaultObjectManager> manager;
    engine::testsupport::TestDocument document;
    kvl::mirror::KavelEngine engine{document, nullptr};
    std::vector<std::byte> storage = std::vector<std::byte>(engine::AudioBuffer::byteSize(1024, 2) + 64);
};

TEST(JackServer, BusesConnectionsPortListsAndSampleExactOutput)
{
    DummyJackServer server("model-buses");
    CaptureClient probe;
    JackRig rig;
    rig.start();
    JackIoDevice& device = rig.device();
    jack_client_t* other = probe.client();
    JackDynamicLibrary& jack = jackLibrary();

    // Open: the model device reports the server's format; the ports follow the buses' names.
    rig.inManager([&] {
        EXPECT_TRUE(rig.model->getIsOpen());
        EXPECT_EQ(rig.model->getActiveSampleRate(), 48000);
        EXPECT_EQ(rig.model->getActiveInternalBufferSize(), 256);
        EXPECT_EQ(rig.model->getActiveExternalBufferSize(), 256);
        EXPECT_TRUE(rig.api->getIsJackInstalled());
        EXPECT_TRUE(rig.api->getIsConnectedToJack());
        EXPECT_EQ(utf8Of(rig.api->getErrorMessage()), "");
    });
    EXPECT_EQ(device.sampleRate(), 48000.0);
    EXPECT_EQ(device.blockSize(), 256);
    for (const char* name : {"Tenvol Studio:Main-L", "Tenvol Studio:Main-R", "Tenvol Studio:Aux",
                             "Tenvol Studio:Mic-L", "Tenvol Studio:Mic-R"})
        EXPECT_NE(jack.portByName(other, name), nullptr) << name;
    EXPECT_EQ(device.port(2), jack.portByName(other, "Tenvol Studio:Mic-L"));
    EXPECT_EQ(device.port(3), jack.portByName(other, "Tenvol Studio:Mic-R"));
    EXPECT_EQ(device.port(JackIoDevice::channels + 5), jack.portByName(other, "Tenvol Studio:Aux"));

    // The connections: physical or virtual, and a missing port not connected.
    rig.inManager([&] {
        EXPECT_EQ(stateOf(*rig.toSpeaker), "connected_to_physical_port");
        EXPECT_EQ(stateOf(*rig.toProbe), "connected_to_virtual_port");
        EXPECT_EQ(stateOf(*rig.toNowhere), "not_connected");
        EXPECT_EQ(stateOf(*rig.fromCapture), "connected_to_physical_port");
        EXPECT_EQ(stateOf(*rig.fromProbe), "connected_to_virtual_port");
    });
    EXPECT_TRUE(device.isInputPhysical(2));
    EXPECT_FALSE(device.isInputPhysical(3));
    EXPECT_FALSE(device.isInputPhysical(7)); // no connection
    // The server computes latencies on its own thread some time after the connections are made;
    // the device asks for them when they are wanted, never keeping the figure of the connection.
    ASSERT_TRUE(eventually([&] { return jack.portGetTotalLatency(other, device.port(2)) > 0; }));
    rig.inManager([&] {
        EXPECT_EQ(device.inputLatency(2), std::int32_t(jack.portGetTotalLatency(other, device.port(2))));
        EXPECT_EQ(device.inputLatency(3), 0);
        EXPECT_EQ(device.outputLatency(),
                  std::int32_t(jack.portGetTotalLatency(other, device.port(JackIoDevice::channels + 0))));
    });

    // The engine's ramp reaches the other client frame by frame: nothing lost, nothing repeated.
    ASSERT_TRUE(eventually([&] { return probe.captured() > 4096; }));
    const std::vector<float> samples = probe.samples();
    const std::size_t first = 0;
    for (std::size_t i = first + 1; i < first + 4096; ++i) {
        const float expected = samples[i - 1] == 1.0f ? 1.0f / 4096.0f : samples[i - 1] + 1.0f / 4096.0f;
        ASSERT_EQ(samples[i], expected) << "frame " << i << " after " << samples[i - 1] * 4096;
    }

    // Port lists: the other clients' ports only; listing again reconnects (already connected
    // counts as connected).
    rig.inManager([&] { rig.api->updateClientsAndPorts(); });
    std::vector<std::string> sent = rig.sent.sent();
    const auto begin = std::find(sent.rbegin(), sent.rend(), "begin_define_clients_and_ports()").base() - 1;
    const std::vector<std::string> listed(begin, sent.end());
    EXPECT_EQ(listed,
              (std::vector<std::string>{
                  "begin_define_clients_and_ports()", "add_audio_output_port(system, capture_1)",
                  "add_audio_output_port(system, capture_2)", "add_audio_output_port(probe, out)",
                  "add_audio_input_port(system, playback_1)", "add_audio_input_port(system, playback_2)",
                  "add_audio_input_port(probe, in)", "end_define_clients_and_ports()"}));
    rig.inManager([&] {
        EXPECT_EQ(stateOf(*rig.toProbe), "connected_to_virtual_port");
        EXPECT_EQ(stateOf(*rig.fromCapture), "connected_to_physical_port");
    });

    // Renaming a bus renames its ports; removing it unregisters them.
    rig.inManager([&] { rig.mic->applyName(base::core::String("Voice")); });
    EXPECT_NE(jack.portByName(other, "Tenvol Studio:Voice-L"), nullptr);
    EXPECT_NE(jack.portByName(other, "Tenvol Studio:Voice-R"), nullptr);
    EXPECT_EQ(jack.portByName(other, "Tenvol Studio:Mic-L"), nullptr);
    rig.inManager([&] { rig.model->removeUserDefinedAudioOutputBus(rig.aux.get(), 1); });
    EXPECT_EQ(jack.portByName(other, "Tenvol Studio:Aux"), nullptr);
    EXPECT_EQ(device.port(JackIoDevice::channels + 5), nullptr);
    EXPECT_TRUE(device.isAlive());
}

// The server stops: the model thread hears it, the application is told, and the engine's
// command batches run at once from then on.
TEST(JackServer, ShutdownIsReportedAndBatchesRunAtOnce)
{
    DummyJackServer server("model-shutdown");
    JackRig rig;
    rig.start();
    EXPECT_FALSE(rig.engine.commandQueue().isApplyAtOnce());
    server.kill(SIGTERM);
    ASSERT_TRUE(eventually([&] {
        bool down = false;
        rig.inManager([&] { down = !rig.api->getIsConnectedToJack(); });
        return down;
    }));
    rig.inManager([&] {
        EXPECT_EQ(utf8Of(rig.api->getErrorMessage()), "Jack client was shutdown");
        EXPECT_EQ(rig.api->client(), nullptr);
    });
    const std::vector<std::string> sent = rig.sent.sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "audio_backend_died(Jack client was shutdown)"),
              sent.end());
    EXPECT_FALSE(rig.device().isOpen());
    EXPECT_FALSE(rig.device().isAlive());
    EXPECT_TRUE(rig.engine.commandQueue().isApplyAtOnce());
}

// Another client asks the server for a longer period: the model thread restarts the device at
// the new size, and the engine's ramp plays on at it frame by frame.
TEST(JackServer, ANewServerPeriodRestartsTheDevice)
{
    DummyJackServer server("model-resize");
    CaptureClient probe;
    JackRig rig;
    rig.start();
    ASSERT_TRUE(eventually([&] { return probe.captured() > 2048; }));
    void* library = dlopen(JackDynamicLibrary::libraryName, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto setBufferSize =
        reinterpret_cast<int (*)(jack_client_t*, jack_nframes_t)>(dlsym(library, "jack_set_buffer_size"));
    ASSERT_NE(setBufferSize, nullptr);
    ASSERT_EQ(setBufferSize(probe.client(), 512), 0);
    dlclose(library);
    ASSERT_TRUE(eventually([&] {
        bool restarted = false;
        rig.inManager([&] { restarted = rig.model->getActiveInternalBufferSize() == 512; });
        return restarted;
    }));
    EXPECT_EQ(rig.device().blockSize(), 512);
    EXPECT_TRUE(rig.device().isActivated());
    rig.inManager([&] { EXPECT_EQ(stateOf(*rig.toProbe), "connected_to_virtual_port"); });

    const std::size_t restartedAt = probe.captured();
    ASSERT_TRUE(eventually([&] { return probe.captured() > restartedAt + 8192; }));
    const std::vector<float> samples = probe.samples();
    for (std::size_t i = restartedAt + 4096 + 1; i < restartedAt + 8192; ++i) {
        const float expected = samples[i - 1] == 1.0f ? 1.0f / 4096.0f : samples[i - 1] + 1.0f / 4096.0f;
        ASSERT_EQ(samples[i], expected) << "frame " << i << " after " << samples[i - 1] * 4096;
    }
}

// Without a server the client cannot open: the reason is kept, and the device does not open. The
// engine starts no server of its own, and of the library's lines about the missing server none
// reaches the console: one line of the engine's own says it, once for all the attempts.
TEST(JackServer, WithoutAServerTheDeviceCannotOpen)
{
    jackLibrary();
    ::setenv("JACK_DEFAULT_SERVER", ("tenvol-jack-none-" + std::to_string(getpid())).c_str(), 1);
    ::unsetenv("JACK_NO_START_SERVER");
    JackRig rig;
    ::testing::internal::CaptureStderr();
    rig.inManager([&] {
        rig.api->init();
        rig.api->connectToJack();
        EXPECT_FALSE(rig.api->getIsConnectedToJack());
        EXPECT_TRUE(rig.api->getIsJackInstalled());
        EXPECT_EQ(utf8Of(rig.api->getErrorMessage()), "Unable to connect to the JACK server");
        rig.engine.setDevice(rig.api->openDevice(rig.engine));
        try {
            rig.engine.attachAudioDevice();
            ADD_FAILURE() << "the device opened without a server";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(utf8Of(e.getMessage()), "Could not connect to Jack");
        }
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(JackAudioHostApi::noServerLine) + "\n");
    ::setenv("JACK_NO_START_SERVER", "1", 1);
}

} // namespace
