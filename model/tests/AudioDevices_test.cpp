// The engine's side of the audio preferences: host-interface selection, the stub interfaces, the
// bus and connection hooks, and the JACK device's tables (status texts, bar-beat-tick, transport
// following).
#include "EngineTestModel.h"
#include "RecordedOperations.h"

#include "engine/devices/AudioHostApiIoDevice.h"
#include "kavel_engine_configuration/EngineConfiguration.h"
#include "kavel_engine_configuration/KavelEngineConfigurationModule.h"
#include "kavel_preferences/AlsaAudioHostApi.h"
#include "kavel_preferences/AudioDeviceBinding.h"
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
    // The log is held by reference, so several interfaces can write to one list and the order of
    // calls between them shows. The list must outlive the interface.
    explicit ScriptedApi(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name))
    {
    }
    void init() override
    {
        // Logged before the throw, so a failed attempt still leaves its "init" entry ahead of the
        // failure entry.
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
    // No device exists in these tests; the entry marks the moment of the call, so its place in the
    // list can be checked against deinit and init.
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
    // Capturing starts with construction and ends with take(), which therefore may be called once
    // per object. GoogleTest allows one capture of standard output at a time.
    CapturedOutput() { ::testing::internal::CaptureStdout(); }
    std::string take() { return ::testing::internal::GetCapturedStdout(); }
};

// Two scripted interfaces and the host write into one list, so a test can compare a whole sequence
// of calls across the three objects with a single expectation.
struct Selection : ::testing::Test
{
    Selection()
    {
        first->bindRelationships();
        second->bindRelationships();
        // With this host in place, a failed init arrives as a host entry in the log; preferences
        // without a configuration send an operation instead.
        configuration->setHost(&host);
        // The tree as the configuration arrives: configuration, preferences, audio preferences.
        kvl::engine_configuration::KavelEngineConfigurationModule::get()
            ->engineConfigurationClass->preferences->storeTarget(configuration.get(), preferences.get());
        KavelPreferencesModule::get()->preferencesClass->audioPreferences->storeTarget(preferences.get(),
                                                                                       audio.get());
        audio->insertConfiguredAudioHostApi(first.get(), 0);
        audio->insertConfiguredAudioHostApi(second.get(), 1);
    }

    // Members are initialised in the order they are declared. The model must come before the
    // newInstance() calls below, and the log before the host and the interfaces that keep a
    // reference to it.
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
    // Made before the first failure, so that both printed lines are caught and compared at the
    // end.
    CapturedOutput output;
    audio->initSelectedHostApi(); // nothing selected: nothing happens
    EXPECT_TRUE(log.empty());

    // The qualified call goes past the setter of AudioPreferences and stores the selection without
    // stopping, de-initialising or initialising anything. The log checked next therefore holds
    // just what initSelectedHostApi() did.
    audio->AudioPreferencesBase::setSelectedAudioHostApi(first.get());
    audio->initSelectedHostApi();
    EXPECT_EQ(log, (std::vector<std::string>{"first init", "first enumerate"}));

    log.clear();
    audio->setSelectedAudioHostApi(second.get());
    EXPECT_EQ(audio->getSelectedAudioHostApi(), second.get());
    EXPECT_EQ(log,
              (std::vector<std::string>{"device stopped, closed, deleted", "first deinit", "second init"}));

    log.clear();
    // The first interface was de-initialised by the previous step; from here on its init() throws
    // after logging.
    first->failInit = true;
    // The old interface is already de-initialised when the new one fails, and the expected list
    // has no second attempt at it: there is no falling back to the previous selection.
    audio->setSelectedAudioHostApi(first.get());
    EXPECT_EQ(log, (std::vector<std::string>{"device stopped, closed, deleted", "second deinit", "first init",
                                             "host_api_failed_to_load(no driver)"}));

    log.clear();
    // The failed interface has stayed selected, so this call tries "first" again.
    audio->initSelectedHostApi(); // init fails: no listing
    EXPECT_EQ(log, (std::vector<std::string>{"first init", "host_api_failed_to_load(no driver)"}));

    log.clear();
    // Clearing the selection still stops the device and de-initialises the old interface, even
    // though that interface's last init failed. There is no new interface, so no init entry
    // follows.
    audio->setSelectedAudioHostApi(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"device stopped, closed, deleted", "first deinit"}));
    // Two attempts failed, the change of selection and the later explicit init, and each printed
    // one line.
    EXPECT_EQ(output.take(), "Exception thrown: no driver\nException thrown: no driver\n");
}

// Preferences outside an engine configuration send the failure themselves.
TEST(AudioPreferences, WithoutAConfigurationTheFailureIsRecorded)
{
    model::test::engineModel();
    // Set up before the failure so that the operation is recorded when it is sent.
    SentOperations operations;
    std::vector<std::string> log;
    SmartPtr<AudioPreferences> audio = AudioPreferences::newInstance();
    SmartPtr<ScriptedApi> api(new ScriptedApi(log, "api"));
    api->bindRelationships();
    api->failInit = true;
    audio->insertConfiguredAudioHostApi(api.get(), 0);
    // Stores the selection without the side effects of the overriding setter, so init runs once
    // and one failure is printed and sent.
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
    kvl::mirror::KavelEngine engine(document, nullptr);
    {
        // This recorder ends with the inner scope, before the second one is made, so the count of
        // two for the ALSA interface does not include these messages.
        SentOperations operations;
        SmartPtr<CoreAudioHostApi> core = CoreAudioHostApi::newInstance();
        core->getSelectableDevices();
        EXPECT_EQ(operations.sent(),
                  (std::vector<std::string>{"begin_adding_selectable_devices_from_engine()",
                                            "finish_adding_selectable_devices_from_engine()"}));
        try {
            core->openDevice(engine);
            // Reached if openDevice() returns instead of throwing; without this line the test
            // would pass silently in that case.
            ADD_FAILURE() << "an uninitialised interface opened a device";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(asUtf8(e.getMessage()), "Internal error: API not loaded.");
        }
        // The same call that threw before init() now returns null: the error tells of an interface
        // that was not initialised, null of one that has no device to offer.
        core->init();
        EXPECT_EQ(core->openDevice(engine), nullptr);
    }
    SentOperations operations;
    SmartPtr<AlsaAudioHostApi> alsa = AlsaAudioHostApi::newInstance();
    alsa->init();
    // Unlike the Core Audio interface, this one still reports itself uninitialised after init(),
    // yet openDevice() below gives null and does not throw.
    EXPECT_FALSE(alsa->isInitialised());
    alsa->getSelectableDevices();
    // The two are the begin and finish messages, with no device sent between them.
    EXPECT_EQ(operations.sent().size(), 2u);
    EXPECT_EQ(alsa->openDevice(engine), nullptr);
}

// A device that logs the notifications it hears, with the settings it then holds.
class ListeningDevice final : public engine::devices::AudioHostApiIoDevice
{
public:
    using Direction = engine::devices::Direction;

    // Takes the settings and the binding from the same model object, then delegates to the private
    // constructor, which passes both to the base class.
    ListeningDevice(engine::Engine& engine, AudioIoDevice& model, std::vector<std::string>& log)
        : ListeningDevice(engine, AudioDeviceBinding::settingsOf(model),
                          std::make_unique<AudioDeviceBinding>(model), log)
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
    void busAdded(Direction direction, const engine::devices::AudioBusSettings& bus) override
    {
        log(direction, "added " + asUtf8(bus.name));
    }
    // The removed bus comes as an argument because the settings no longer list it: after Mic is
    // removed the entry reads "(0100)", yet its name is still known.
    void busRemoved(Direction direction, const engine::devices::AudioBusSettings& bus) override
    {
        log(direction, "removed " + asUtf8(bus.name));
    }
    void busRenamed(Direction direction, const engine::devices::AudioBusSettings& bus) override
    {
        log(direction, "renamed " + asUtf8(bus.name));
    }
    // Only an index is passed, so the settings must already hold the new connection when this is
    // called; otherwise the lookup would read past the end of the list.
    void connectionAdded(Direction direction, std::size_t index) override
    {
        log(direction, "connected " + asUtf8(settings().connections(direction)[index].port));
    }
    // Here the connection itself is passed, since its index no longer refers to it once the
    // settings are updated.
    void connectionRemoved(Direction direction, const engine::devices::AudioConnectionSettings& c) override
    {
        log(direction, "disconnected " + asUtf8(c.port));
    }

    AudioDeviceBinding& binding;

private:
    // The binding is moved into the base class, so the reference is taken from host() and not from
    // the emptied pointer. Bases are constructed before members, which makes host() usable here.
    // The cast holds because the public constructor passes an AudioDeviceBinding.
    ListeningDevice(engine::Engine& engine, engine::devices::DeviceSettings settings,
                    std::unique_ptr<AudioDeviceBinding> made, std::vector<std::string>& log)
        : AudioHostApiIoDevice(engine, std::move(settings), std::move(made)),
          binding(static_cast<AudioDeviceBinding&>(host())), log_(log)
    {
    }
    // Each entry with the buses and connections the settings hold after the edit.
    void log(Direction direction, const std::string& what)
    {
        // The four digits are input buses, output buses, input connections and output connections.
        // "input connected capture_1 (1110)" thus means one bus each way, one input connection and
        // no output connection. The digits have no separator, so an entry is readable while each
        // count stays below ten.
        std::string entry = (direction == Direction::input ? "input " : "output ") + what + " (";
        entry += std::to_string(settings().inputBuses.size()) + std::to_string(settings().outputBuses.size());
        entry += std::to_string(settings().inputConnections.size()) +
                 std::to_string(settings().outputConnections.size()) + ")";
        log_.push_back(entry);
    }

    std::vector<std::string>& log_;
};

// The name is applied before the bus is inserted anywhere, so an "added" entry can already show
// it.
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

// Edits reach the bound device after the model's own edit, with its settings record brought up to
// date (a removed item still described); without an attached binding only the model changes.
TEST(DeviceHooks, BusAndConnectionEditsReachTheRegisteredDevice)
{
    model::test::engineModel();
    engine::testsupport::TestDocument document;
    kvl::mirror::KavelEngine engine(document, nullptr);
    // Declared before the device, which keeps a reference to it.
    std::vector<std::string> log;
    SmartPtr<JackAudioIoDevice> model = JackAudioIoDevice::newInstance();
    // Built while the model has no buses or connections, so its settings start empty. Its binding
    // is not attached yet.
    ListeningDevice device(engine, *model, log);
    auto mic = makeBus("Mic");
    auto main = makeBus("Main");
    auto in = makeConnection("capture_1");
    auto out = makeConnection("playback_1");

    // With the binding unattached, the insertion and the rename change the model and leave the log
    // empty.
    model->insertUserDefinedAudioInputBus(mic.get(), 0);
    mic->applyName(base::core::String("Voice"));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(asUtf8(mic->getName()), "Voice");

    // Edits are passed on from here. Mic was inserted earlier, yet the first entry, for Main,
    // reads "(1100)" and so counts it: the device's settings do not stay at the empty state they
    // were built with.
    device.binding.attach(device);
    model->insertUserDefinedAudioOutputBus(main.get(), 0);
    // One rename on each side checks that the direction is worked out from the list the bus
    // belongs to; the counts stay at 1100.
    mic->applyName(base::core::String("Mic"));
    main->applyName(base::core::String("Out"));
    model->insertAudioInputConnection(in.get(), 0);
    model->insertAudioOutputConnection(out.get(), 0);
    model->removeAudioInputConnection(in.get(), 0);
    // Null is passed for the object, and the entry still names playback_1: the index is enough to
    // find what is removed. The next line does the same for a bus.
    model->removeAudioOutputConnection(nullptr, 0);
    model->removeUserDefinedAudioInputBus(nullptr, 0);
    model->removeUserDefinedAudioOutputBus(main.get(), 0);
    // Connections go first, taking the counts from 1111 through 1101 to 1100; then the buses go,
    // through 0100 to 0000. Each entry shows the state after its own edit, so a notification sent
    // before the settings were updated would fail here.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "output added Main (1100)", "input renamed Mic (1100)", "output renamed Out (1100)",
                       "input connected capture_1 (1110)", "output connected playback_1 (1111)",
                       "input disconnected capture_1 (1101)", "output disconnected playback_1 (1100)",
                       "input removed Mic (0100)", "output removed Out (0000)"}));
    // The model's own list is empty too, so removal by index with a null object changed the model
    // as well as the device's settings.
    EXPECT_EQ(model->userDefinedAudioInputBusesCount(), 0);
}

} // namespace
