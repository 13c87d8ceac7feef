// The engine's side of the audio preferences: host-interface selection, the stub interfaces, the
// bus and connection hooks, and the JACK device's tables (status texts, bar-beat-tick, transport
// following).
#include "EngineTestModel.h"
#include "RecordedOperations.h"

#include "engine/devices/AudioHostApiIoDevice.h"
#include "engine/devices/jack/JackIoDevice.h"
#include "engine/devices/jack/JackLibrary.h"
#include "kavel_engine_configuration/EngineConfiguration.h"
#include "kavel_engine_configuration/KavelEngineConfigurationModule.h"
#include "kavel_preferences/AlsaAudioHostApi.h"
#include "kavel_preferences/AudioIoDeviceConnection.h"
#include "kavel_preferences/AudioPreferences.h"
#include "kavel_preferences/CoreAudioHostApi.h"
#include "kavel_preferences/JackAudioHostApi.h"
#include "kavel_preferences/JackAudioIoDevice.h"
#include "kavel_preferences/KavelPreferencesModule.h"
#include "kavel_preferences/Preferences.h"
#include "kavel_preferences/UserDefinedAudioBus.h"

#include "engine/core/testsupport/EngineTestSupport.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include "olvest/core/objects/ChangeRecorder.h"
#include "olvest/core/operations/OperationDefinition.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/Value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace kvl::preferences;

std::string asUtf8(const base::core::String& value)
{
    return value.toUtf8();
}

using SentOperations = model::test::RecordedOperations;

// A host interface whose engine side the test scripts: it logs its calls and fails where told.
class ScriptedApi final : public AlsaAudioHostApi
{
public:
    explicit ScriptedApi(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name))
    {
    }
    void init() override
    {
        log_.push_back(name_ + " init");
        if (failInit)
            throw base::core::IOException(base::core::String("no driver"));
    }
    void deinit() override { log_.push_back(name_ + " deinit"); }
    void enumerateDevices() override { log_.push_back(name_ + " enumerate"); }

    bool failInit = false;

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// The engine process's side of the configuration, logging into the same list.
class LoggingHost final : public kvl::engine_configuration::EngineConfigurationHost
{
public:
    explicit LoggingHost(std::vector<std::string>& log) : log_(log) {}
    void activeDocumentChanged(kvl::engine_configuration::EngineConfiguration&) override {}
    void shutdownEngine() override {}
    void stopAudioDevice() override { log_.push_back("device stopped, closed, deleted"); }
    void hostApiFailedToLoad(AudioPreferences&, const base::core::String& reason) override
    {
        log_.push_back("host_api_failed_to_load(" + asUtf8(reason) + ")");
    }

private:
    std::vector<std::string>& log_;
};

// Captures the lines written to standard output.
struct CapturedOutput
{
    CapturedOutput() { ::testing::internal::CaptureStdout(); }
    std::string take() { return ::testing::internal::GetCapturedStdout(); }
};

struct Selection : ::testing::Test
{
    Selection()
    {
        first->bindRelationships();
        second->bindRelationships();
        configuration->setHost(&host);
        // The tree as the configuration arrives: configuration, preferences, audio preferences.
        kvl::engine_configuration::KavelEngineConfigurationModule::get()
            ->engineConfigurationClass->preferences->storeTarget(configuration.get(), preferences.get());
        KavelPreferencesModule::get()->preferencesClass->audioPreferences->storeTarget(preferences.get(),
                                                                                       audio.get());
        audio->insertConfiguredAudioHostApi(first.get(), 0);
        audio->insertConfiguredAudioHostApi(second.get(), 1);
    }

    olvest::core::Model& model = model::test::engineModel(); // before the objects below
    std::vector<std::string> log;
    LoggingHost host{log};
    SmartPtr<kvl::engine_configuration::EngineConfiguration> configuration =
        kvl::engine_configuration::EngineConfiguration::newInstance();
    SmartPtr<Preferences> preferences = Preferences::newInstance();
    SmartPtr<AudioPreferences> audio = AudioPreferences::newInstance();
    SmartPtr<ScriptedApi> first{new ScriptedApi(log, "first")};
    SmartPtr<ScriptedApi> second{new ScriptedApi(log, "second")};
};

// The selection: login initialises and lists the selected interface; a new selection stops the
// engine's device and de-initialises the old interface first, then initialises the new one
// without listing; failures become host_api_failed_to_load and one line on standard output.
TEST_F(Selection, SequencesOfInitDeinitAndFailures)
{
    CapturedOutput output;
    audio->initSelectedHostApi(); // nothing selected: nothing happens
    EXPECT_TRUE(log.empty());

    audio->AudioPreferencesBase::setSelectedAudioHostApi(first.get());
    audio->initSelectedHostApi();
    EXPECT_EQ(log, (std::vector<std::string>{"first init", "first enumerate"}));

    log.clear();
    audio->setSelectedAudioHostApi(second.get());
    EXPECT_EQ(audio->getSelectedAudioHostApi(), second.get());
    EXPECT_EQ(log,
              (std::vector<std::string>{"device stopped, closed, deleted", "first deinit", "second init"}));

    log.clear();
    first->failInit = true;
    audio->setSelectedAudioHostApi(first.get());
    EXPECT_EQ(log, (std::vector<std::string>{"device stopped, closed, deleted", "second deinit", "first init",
                                             "host_api_failed_to_load(no driver)"}));

    log.clear();
    audio->initSelectedHostApi(); // init fails: no listing
    EXPECT_EQ(log, (std::vector<std::string>{"first init", "host_api_failed_to_load(no driver)"}));

    log.clear();
    audio->setSelectedAudioHostApi(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"device stopped, closed, deleted", "first deinit"}));
    EXPECT_EQ(output.take(), "Exception thrown: no driver\nException thrown: no driver\n");
}

// Preferences outside an engine configuration send the failure themselves.
TEST(AudioPreferences, WithoutAConfigurationTheFailureIsRecorded)
{
    model::test::engineModel();
    SentOperations operations;
    std::vector<std::string> log;
    SmartPtr<AudioPreferences> audio = AudioPreferences::newInstance();
    SmartPtr<ScriptedApi> api(new ScriptedApi(log, "api"));
    api->bindRelationships();
    api->failInit = true;
    audio->insertConfiguredAudioHostApi(api.get(), 0);
    audio->AudioPreferencesBase::setSelectedAudioHostApi(api.get());
    CapturedOutput output;
    audio->initSelectedHostApi();
    EXPECT_EQ(output.take(), "Exception thrown: no driver\n");
    EXPECT_EQ(operations.sent(), (std::vector<std::string>{"host_api_failed_to_load(no driver)"}));
}

// The interfaces without a back end: an empty listing (two messages), no device.
TEST(HostInterfaces, StubsListNothingAndOpenNoDevice)
{
    model::test::engineModel();
    engine::testsupport::TestDocument document;
    kvl::core::KavelEngine engine(document, nullptr);
    {
        SentOperations operations;
        SmartPtr<CoreAudioHostApi> core = CoreAudioHostApi::newInstance();
        core->getSelectableDevices();
        EXPECT_EQ(operations.sent(),
                  (std::vector<std::string>{"begin_adding_selectable_devices_from_engine()",
                                            "finish_adding_selectable_devices_from_engine()"}));
        try {
            core->openDevice(engine);
            ADD_FAILURE() << "an uninitialised interface opened a device";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(asUtf8(e.getMessage()), "Internal error: API not loaded.");
        }
        core->init();
        EXPECT_EQ(core->openDevice(engine), nullptr);
    }
    SentOperations operations;
    SmartPtr<AlsaAudioHostApi> alsa = AlsaAudioHostApi::newInstance();
    alsa->init();
    EXPECT_FALSE(alsa->isInitialised());
    alsa->getSelectableDevices();
    EXPECT_EQ(operations.sent().size(), 2u);
    EXPECT_EQ(alsa->openDevice(engine), nullptr);
}

// A device that logs the notifications it hears.
class ListeningDevice final : public AudioHostApiIoDevice
{
public:
    ListeningDevice(engine::Engine& engine, std::vector<std::string>& log)
        : AudioHostApiIoDevice(engine), log_(log)
    {
    }
    void open() override {}
    void start(std::int64_t) override {}
    void stop() override {}
    void close() override {}
    bool isOpen() const override { return false; }
    double sampleRate() const override { return 48000; }
    std::int32_t blockSize() const override { return 64; }
    std::int32_t inputLatency(std::int32_t) const override { return 0; }
    std::int32_t outputLatency() const override { return 0; }
    void readInputs(engine::AudioBuffer*, const std::int32_t*, std::int32_t, std::int32_t,
                    std::int32_t) override
    {
    }
    void writeOutputs(const engine::AudioBuffer*, const std::int32_t*, std::int32_t, std::int32_t,
                      std::int32_t) override
    {
    }
    std::int32_t inputChannelCount() const override { return 0; }
    std::int32_t outputChannelCount() const override { return 0; }
    void inputBusAdded(UserDefinedAudioBus& bus) override
    {
        log_.push_back("input added " + asUtf8(bus.getName()));
    }
    void inputBusRemoved(UserDefinedAudioBus& bus) override
    {
        log_.push_back("input removed " + asUtf8(bus.getName()));
    }
    void outputBusAdded(UserDefinedAudioBus& bus) override
    {
        log_.push_back("output added " + asUtf8(bus.getName()));
    }
    void outputBusRemoved(UserDefinedAudioBus& bus) override
    {
        log_.push_back("output removed " + asUtf8(bus.getName()));
    }
    void inputBusRenamed(UserDefinedAudioBus& bus) override
    {
        log_.push_back("input renamed " + asUtf8(bus.getName()));
    }
    void outputBusRenamed(UserDefinedAudioBus& bus) override
    {
        log_.push_back("output renamed " + asUtf8(bus.getName()));
    }
    void inputConnectionAdded(AudioIoDeviceConnection& c) override
    {
        log_.push_back("input connected " + asUtf8(c.getPortName()));
    }
    void inputConnectionRemoved(AudioIoDeviceConnection& c) override
    {
        log_.push_back("input disconnected " + asUtf8(c.getPortName()));
    }
    void outputConnectionAdded(AudioIoDeviceConnection& c) override
    {
        log_.push_back("output connected " + asUtf8(c.getPortName()));
    }
    void outputConnectionRemoved(AudioIoDeviceConnection& c) override
    {
        log_.push_back("output disconnected " + asUtf8(c.getPortName()));
    }

private:
    std::vector<std::string>& log_;
};

SmartPtr<UserDefinedAudioBus> makeBus(const char* name)
{
    SmartPtr<UserDefinedAudioBus> made = UserDefinedAudioBus::newInstance();
    made->applyName(base::core::String(name));
    return made;
}

SmartPtr<AudioIoDeviceConnection> makeConnection(const char* port)
{
    SmartPtr<AudioIoDeviceConnection> made = AudioIoDeviceConnection::newInstance();
    made->applyPortName(base::core::String(port));
    return made;
}

// Edits reach the registered device after the model's own edit (a removed item still readable);
// without a registered device only the model changes.
TEST(DeviceHooks, BusAndConnectionEditsReachTheRegisteredDevice)
{
    model::test::engineModel();
    engine::testsupport::TestDocument document;
    kvl::core::KavelEngine engine(document, nullptr);
    std::vector<std::string> log;
    ListeningDevice device(engine, log);
    SmartPtr<JackAudioIoDevice> model = JackAudioIoDevice::newInstance();
    auto mic = makeBus("Mic");
    auto main = makeBus("Main");
    auto in = makeConnection("capture_1");
    auto out = makeConnection("playback_1");

    model->insertUserDefinedAudioInputBus(mic.get(), 0);
    mic->applyName(base::core::String("Voice"));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(asUtf8(mic->getName()), "Voice");

    model->registerDevice(&device);
    model->insertUserDefinedAudioOutputBus(main.get(), 0);
    mic->applyName(base::core::String("Mic"));
    main->applyName(base::core::String("Out"));
    model->insertAudioInputConnection(in.get(), 0);
    model->insertAudioOutputConnection(out.get(), 0);
    model->removeAudioInputConnection(in.get(), 0);
    model->removeAudioOutputConnection(nullptr, 0);
    model->removeUserDefinedAudioInputBus(nullptr, 0);
    model->removeUserDefinedAudioOutputBus(main.get(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"output added Main", "input renamed Mic", "output renamed Out",
                                             "input connected capture_1", "output connected playback_1",
                                             "input disconnected capture_1", "output disconnected playback_1",
                                             "input removed Mic", "output removed Out"}));
    EXPECT_EQ(model->userDefinedAudioInputBusesCount(), 0);
    model->registerDevice(nullptr);
}

// The texts of jack_client_open's failure bits: the first set bit in the engine's order wins.
TEST(JackStatus, BitsToTexts)
{
    const struct
    {
        std::uint32_t status;
        const char* text;
    } cases[] = {
        {0x02, "Invalid option used"},
        {0x10, "Unable to connect to the JACK server"},
        {0x20, "Communication error with the JACK server"},
        {0x80, "Unable to load internal client"},
        {0x100, "Unable to initialize client"},
        {0x400, "Client's protocol version does not match"},
        {0x01, "Overall operation failed"},
        {0x11, "Unable to connect to the JACK server"}, // failure with its reason: the reason
        {0x03, "Invalid option used"},
        {0x402, "Invalid option used"},
        {0x00, "Unknown Jack error"},
        {0x200, "Unknown Jack error"}, // a bit the engine does not name
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(jackStatusText(c.status)), c.text) << std::hex << c.status;
}

TEST(JackTimebase, BarBeatTick)
{
    const struct
    {
        double quarters;
        std::int32_t numerator, denominator;
        JackBarBeatTick expected;
    } cases[] = {
        {7.5, 3, 4, {3, 2, 480, 5760}}, {7.5, 6, 8, {3, 4, 0, 11520}}, {0, 4, 4, {1, 1, 0, 0}},
        {3.999, 4, 4, {1, 4, 959, 0}},  {4, 4, 4, {2, 1, 0, 3840}},
    };
    for (const auto& c : cases) {
        const JackBarBeatTick bbt = jackBarBeatTick(c.quarters, c.numerator, c.denominator);
        EXPECT_EQ(bbt.bar, c.expected.bar) << c.quarters << " " << c.numerator << "/" << c.denominator;
        EXPECT_EQ(bbt.beat, c.expected.beat) << c.quarters;
        EXPECT_EQ(bbt.tick, c.expected.tick) << c.quarters;
        EXPECT_EQ(bbt.barStartTick, c.expected.barStartTick) << c.quarters;
    }
}

// The process callback's view of JACK's transport, and the slow-sync handshake.
TEST(JackTransport, CyclesAndSyncHandshake)
{
    JackTransportFollower follower;
    using Cycle = JackTransportFollower::Cycle;
    auto same = [](Cycle a, Cycle b) {
        return a.starting == b.starting && a.start == b.start && a.stop == b.stop;
    };
    // Another client started the transport without a slow sync: starting, then started.
    EXPECT_TRUE(same(follower.cycle(JackTransportRolling), {true, true, false}));
    EXPECT_TRUE(same(follower.cycle(JackTransportRolling), {}));
    EXPECT_TRUE(same(follower.cycle(JackTransportStopped), {false, false, true}));
    EXPECT_TRUE(same(follower.cycle(JackTransportStopped), {}));

    // A start through Starting: the sync call announces it once and answers not ready until the
    // engine's transport has started; Rolling then only starts.
    bool starting = false;
    EXPECT_TRUE(follower.sync(JackTransportStopped, starting));
    EXPECT_FALSE(starting);
    EXPECT_FALSE(follower.sync(JackTransportStarting, starting));
    EXPECT_TRUE(starting);
    EXPECT_TRUE(same(follower.cycle(JackTransportStarting), {}));
    EXPECT_FALSE(follower.sync(JackTransportStarting, starting));
    EXPECT_FALSE(starting);
    follower.setReady();
    EXPECT_TRUE(follower.sync(JackTransportStarting, starting));
    EXPECT_FALSE(starting);
    EXPECT_TRUE(same(follower.cycle(JackTransportRolling), {false, true, false}));
    // The next start asks again.
    EXPECT_TRUE(same(follower.cycle(JackTransportStopped), {false, false, true}));
    EXPECT_FALSE(follower.sync(JackTransportStarting, starting));
    EXPECT_TRUE(starting);
    // ... and so does the start after one that JACK ended unanswered: stopped while starting, or
    // rolled at its sync timeout.
    for (const jack_transport_state_t ended : {JackTransportStopped, JackTransportRolling}) {
        EXPECT_TRUE(same(follower.cycle(JackTransportStarting), {}));
        follower.cycle(ended);
        follower.cycle(JackTransportStopped);
        EXPECT_FALSE(follower.sync(JackTransportStarting, starting));
        EXPECT_TRUE(starting) << ended;
    }
}

} // namespace
