// The ASIO host interface and device over the stand-in driver library, listed in a registry store
// that the tests write for themselves.
#include "EngineTestModel.h"
#include "RecordedOperations.h"

#include "engine/devices/asio/ASIOIoDevice.h"
#include "engine/devices/asio/AsioDriverRegistry.h"
#include "kavel_preferences/AsioAudioHostApi.h"
#include "kavel_preferences/AudioIoDevice.h"

#include "testsupport/asiodriver/StandInAsioDriver.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include "olvest/core/managers/DefaultObjectManager.h"

#include "base/core/DynamicLibrary.h"
#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace kvl::preferences;
using namespace engine::devices;
using testsupport::StandInAsioState;

// The class identifiers of the test registry's drivers: 1 has a 200-character description, 2 a
// library that does not exist, 3 no class registration, 4 a 127-character description, 5 no
// description (listed under its key's name).
std::string classId(int n)
{
    // n has to be a single digit, as 1 to 5 are here: it completes the last group of the
    // identifier, which a second digit would make too long.
    return "0a5d1e00-0000-4000-8000-00000000000" + std::to_string(n);
}

// Repeats the alphabet, so index 26 gives 'a' again and letters(28) ends in "zab". A shorter
// result is a prefix of a longer one, which lets a test state exactly where a long name is cut.
std::string letters(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += char('a' + i % 26);
    return text;
}

// The registry store of the tests, read once by the process's driver registry.
class TestRegistry
{
public:
    // The first call builds the static object, whose constructor makes the driver registry read
    // the test's files; later calls only return the registry. It has to run before other code
    // reaches AsioDriverRegistry::instance(), which is why the rig calls it first.
    static AsioDriverRegistry& get()
    {
        static TestRegistry registry;
        return AsioDriverRegistry::instance();
    }

private:
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    TestRegistry() : folder_(::testing::TempDir() + "tenvol-asio-registry-" + std::to_string(getpid()))
    {
        std::filesystem::create_directories(folder_ + "/tenvol/registry");
        std::ofstream machine(folder_ + "/tenvol/registry/HKEY_LOCAL_MACHINE.reg");
        const auto driver = [&](const char* key, int n, const std::string& description) {
            machine << "[SOFTWARE\\ASIO\\" << key << "]\n\"CLSID\"=\"{" << classId(n) << "}\"\n";
            if (!description.empty())
                machine << "\"Description\"=\"" << description << "\"\n";
        };
        driver("Long", 1, letters(200));
        driver("Missing", 2, "Missing library");
        driver("Unregistered", 3, "No class");
        driver("Exact", 4, letters(127));
        driver("Stand-in", 5, "");
        // Closed explicitly so that the text is on disk before the registry reads it further down;
        // the stream's own destructor would run too late.
        machine.close();
        std::ofstream classes(folder_ + "/tenvol/registry/HKEY_CLASSES_ROOT.reg");
        for (int n : {1, 2, 4, 5}) {
            classes << "[CLSID\\{" << classId(n) << "}\\InprocServer32]\n@=\""
                    << (n == 2 ? std::string("/nonexistent/tenvol-asio-missing.so")
                               : std::string(TENVOL_ASIO_STANDIN))
                    << "\"\n";
        }
        classes.close();
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv(), which may invalidate the pointer that getenv() returned.
        // Afterwards that pointer is only tested for null, to tell an unset variable from an empty
        // one.
        const std::string kept = previous ? previous : "";
        // The variable points at the test folder only while the registry is first created; then
        // the process gets its earlier setting back, or none if there was none.
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        AsioDriverRegistry::instance();
        if (previous)
            setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    ~TestRegistry()
    {
        // The overload with an error code is used so that a failing removal does not throw out of
        // a destructor at process exit.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string folder_;
};

// The stand-in library as the host loaded it (the same handle): its state and its switch.
class StandInLibrary final : public base::core::DynamicLibrary
{
public:
    // One load serves the whole process, so the tests, the rig and the host all see the same
    // driver state.
    static StandInLibrary& get()
    {
        static StandInLibrary library;
        return library;
    }
    StandInAsioState& state() const { return *stateFunction(); }
    void bufferSwitch(std::int32_t index) const { switchFunction(index); }

private:
    StandInLibrary() { load(String(TENVOL_ASIO_STANDIN)); }
    void resolveSymbols() override
    {
        // getSymbol() gives untyped addresses, so these casts fix the signatures; they must match
        // what the library exports.
        stateFunction =
            reinterpret_cast<StandInAsioState* (*)()>(getSymbol(testsupport::standInAsioStateSymbol));
        switchFunction =
            reinterpret_cast<void (*)(std::int32_t)>(getSymbol(testsupport::standInAsioSwitchSymbol));
    }

    // Null until resolveSymbols() has run. state() and bufferSwitch() call through these pointers
    // without a check, so the library has to be loaded first.
    StandInAsioState* (*stateFunction)() = nullptr;
    void (*switchFunction)(std::int32_t) = nullptr;
};

// The state belongs to the library and not to a rig, so settings and counters would carry over
// from one test to the next if AsioRig did not reset them.
StandInAsioState& standIn()
{
    return StandInLibrary::get().state();
}

// Reads the 32-bit sample of one frame; frame 3 is bytes 12 to 15. The copy avoids reading an
// integer through a byte pointer. The index is not checked, so the caller keeps it within the
// block.
std::int32_t int32At(const std::vector<std::uint8_t>& bytes, std::size_t frame)
{
    std::int32_t v;
    std::memcpy(&v, bytes.data() + 4 * frame, 4);
    return v;
}

// Waits for something that another thread brings about, looking every 5 milliseconds for up to 20
// seconds. The condition is tested before the deadline, so one that already holds returns at once,
// and it may be called many times.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The host interface with two configured devices (the stand-in, driver 5, selected; and driver
// 1), in a manager of their own; the engine's graph reads device inputs `inputs` and writes them,
// doubled, to outputs 1 and 0 (crossed).
struct AsioRig
{
    AsioRig()
    {
        // The registry must have read the test's files before a driver is looked up, and the
        // shared state is reset before anything can create a driver, so the counters start at zero
        // for each rig.
        TestRegistry::get();
        standIn().reset();
        // Without the timer, a buffer switch happens only when a test asks for one, which makes
        // counts and outputs exact. The timer test turns it on again.
        standIn().timer = false;
        api->setObjectId(1);
        model->setObjectId(2);
        other->setObjectId(3);
        model->applyName(String("Stand-in"));
        model->applyIdentifier(String(classId(5).c_str()));
        other->applyName(String("Long"));
        other->applyIdentifier(String(classId(1).c_str()));
        api->insertConfiguredAudioDevice(model.get(), 0);
        api->insertConfiguredAudioDevice(other.get(), 1);
        api->setSelectedAudioDevice(model.get());
        // Created last, around a complete tree: the inserts and the selection above still run
        // directly on the test's thread.
        manager = olvest::core::DefaultObjectManager::create(api.get());
        engine::testsupport::RecordingRoot& root = *document.root();
        root.keepSlices = false;
        // Runs once per block during a switch. It reads the member inputs each time, so a test can
        // change the routing between two switches and see the effect in the next one.
        root.body = [this](const engine::BlockContext& context) {
            // The buffer is laid over storage that was reserved once, so a block must not exceed
            // the 2048 frames of two channels that storage was sized for.
            engine::AudioBuffer* buffer = engine::AudioBuffer::placeAt(storage.data(), context.frames, 2);
            engine.device()->readInputs(buffer, inputs, 2, context.frames, context.offset);
            // The two channels lie one after the other in the buffer, so a single loop over 2 *
            // frames samples doubles both.
            for (std::int32_t k = 0; k < 2 * context.frames; ++k)
                buffer->data()[k] *= 2;
            // Entry k names the device output for buffer channel k: channel 0 goes to output 1 and
            // channel 1 to output 0. The crossing would expose a device that ignored the channel
            // list.
            static constexpr std::int32_t outputs[2] = {1, 0};
            engine.device()->writeOutputs(buffer, outputs, 2, context.frames, context.offset);
        };
    }
    ~AsioRig()
    {
        // Failure codes are cleared first so that releasing the device is not refused by a code
        // the test left behind. The release runs on the model thread and therefore has to come
        // before the manager is stopped.
        standIn().failCodes.fill(0);
        inManager([&] { engine.releaseDevice(); });
        manager->stop();
        if (!engine.root())
            delete document.node; // never installed: the engine did not start
    }
    // The device's own start on the model thread; the failure's message, if any.
    std::string start()
    {
        std::string failure;
        // The exception is caught inside the action and carried out as text, because the body runs
        // on the model thread and not in the caller. A device must already be set, as open(false)
        // leaves it.
        inManager([&] {
            try {
                device().start(0);
            } catch (const base::core::Exception& e) {
                failure = e.getMessage().toUtf8();
            }
        });
        return failure;
    }
    // Waits until the body has run, so callers may capture their locals by reference and use the
    // results on the next line.
    void inManager(std::function<void()> body)
    {
        model::test::ManagerAction action(std::move(body));
        manager->execAndWait(&action);
    }
    // Opens (and starts) the selected device on the model thread; the failure's message, if any
    // (the engine prints a failing start instead).
    std::string open(bool start = true)
    {
        std::string failure;
        inManager([&] {
            try {
                // The order matters: the engine needs its device before it starts, and it has to
                // be running before the device starts to ask for blocks. An exception skips the
                // remaining steps, and an empty result means that none was thrown.
                engine.setDevice(api->openDevice(engine));
                engine.start();
                if (start)
                    engine.startDevice();
            } catch (const base::core::Exception& e) {
                failure = e.getMessage().toUtf8();
            }
        });
        return failure;
    }
    // An unchecked cast: only to be used while the engine has a device, which is an ASIO one in
    // this rig. After an open() that may have failed, ask engine.device() first.
    ASIOIoDevice& device() { return *static_cast<ASIOIoDevice*>(engine.device()); }

    // Declared first so that the model's classes are set up before the members below create
    // instances of them.
    olvest::core::Model& schema = model::test::engineModel();
    model::test::RecordedOperations sent;
    SmartPtr<AsioAudioHostApi> api = AsioAudioHostApi::newInstance();
    SmartPtr<AudioIoDevice> model = AudioIoDevice::newInstance();
    SmartPtr<AudioIoDevice> other = AudioIoDevice::newInstance();
    SmartPtr<olvest::core::DefaultObjectManager> manager;
    // Declared before the engine, which is constructed with it and, as members are destroyed in
    // reverse order, is gone before the document is.
    engine::testsupport::TestDocument document;
    kvl::mirror::KavelEngine engine{document, nullptr};
    std::int32_t inputs[2] = {0, 1};
    std::vector<std::byte> storage = std::vector<std::byte>(engine::AudioBuffer::byteSize(2048, 2) + 64);
};

TEST(AsioDriverList, SkipsUnloadableDriversAndCutsLongNames)
{
    AsioRig rig;
    AsioDriverRegistry& registry = TestRegistry::get();
    // Of the five listed drivers, number 2 has no library and number 3 no class, which leaves 1, 4
    // and 5 at indexes 0, 1 and 2 in the order they were written.
    ASSERT_EQ(registry.driverCount(), 3);
    // The 200-character description is cut to 124 characters plus three dots, 127 in all, while
    // the next one is exactly 127 long and stays whole. Together they fix the limit from both
    // sides.
    EXPECT_EQ(registry.driverName(0).toUtf8(), letters(124) + "...");
    EXPECT_EQ(registry.driverName(1).toUtf8(), letters(127));
    EXPECT_EQ(registry.driverName(2).toUtf8(), "Stand-in");
    EXPECT_EQ(registry.driverIdentifier(0).toUtf8(), classId(1));
    EXPECT_EQ(registry.driverIdentifier(1).toUtf8(), classId(4));
    EXPECT_EQ(registry.driverIdentifier(2).toUtf8(), classId(5));
    // Indexes past the end and below zero still get an answer, so a caller with an outdated index
    // does not fail.
    EXPECT_EQ(registry.driverName(3).toUtf8(), "");
    EXPECT_EQ(registry.driverIdentifier(-1).toUtf8(), "00000000-0000-0000-0000-000000000000");

    rig.inManager([&] { rig.api->getSelectableDevices(); });
    const std::string name0 = letters(124) + "...";
    // The devices arrive between one begin and one finish operation. Name and identifier appear
    // twice in each entry, and the cut name is the one sent in both places.
    const std::vector<std::string> expected{
        "begin_adding_selectable_devices_from_engine()",
        "add_selectable_device_from_engine(" + name0 + ", " + classId(1) + ", ?, " + name0 + ", " +
            classId(1) + ", )",
        "add_selectable_device_from_engine(" + letters(127) + ", " + classId(4) + ", ?, " + letters(127) +
            ", " + classId(4) + ", )",
        "add_selectable_device_from_engine(Stand-in, " + classId(5) + ", ?, Stand-in, " + classId(5) + ", )",
        "finish_adding_selectable_devices_from_engine()",
    };
    EXPECT_EQ(rig.sent.sent(), expected);
    EXPECT_EQ(standIn().created.load(), 0) << "listing creates no driver";
}

TEST(AsioHostApi, MetadataReadsTheDriverAndReleasesIt)
{
    AsioRig rig;
    rig.inManager([&] { rig.api->init(); }); // reads the selected device
    rig.inManager([&] {
        EXPECT_EQ(rig.model->getInputCount(), 2);
        EXPECT_EQ(rig.model->getOutputCount(), 2);
        EXPECT_EQ(rig.model->getActiveInputLatency(), 300);
        EXPECT_EQ(rig.model->getActiveOutputLatency(), 400);
    });
    EXPECT_EQ(rig.sent.sent(), (std::vector<std::string>{"set_buffer_size_range(?, ?, ?, ?, ?)",
                                                         "set_supported_sample_rates(?)"}));
    EXPECT_EQ(standIn().created.load(), 1);
    // As many releases as creations, and no driver left in the registry: reading the capabilities
    // does not keep hold of the driver.
    EXPECT_EQ(standIn().released.load(), 1);
    EXPECT_FALSE(TestRegistry::get().hasDriver());

    // The control panel: shown, the capabilities read again, the driver released again.
    rig.inManager([&] { rig.api->showDriverConfigurationPanel(rig.model.get()); });
    EXPECT_EQ(standIn().controlPanels.load(), 1);
    // Two operations came from init() and the same two again from the reading after the panel
    // closed, which makes four.
    EXPECT_EQ(rig.sent.sent().size(), 4u);
    EXPECT_EQ(standIn().released.load(), standIn().created.load());

    // A driver that refuses to start, and a failing channel query: nothing more is read.
    standIn().initFails = true;
    // The two failures are tried one at a time, so the first flag is cleared again before the
    // channel query is made to fail.
    rig.inManager([&] { rig.api->readDeviceMetadata(rig.model.get()); });
    standIn().initFails = false;
    standIn().failCodes[StandInAsioState::getChannels] = asioHardwareMalfunction;
    // A marker value: if reading went on after the failed channel query, the model would show 1
    // and not the 300 read earlier.
    standIn().inputLatency = 1;
    rig.inManager([&] { rig.api->readDeviceMetadata(rig.model.get()); });
    EXPECT_EQ(rig.sent.sent().size(), 4u);
    rig.inManager([&] { EXPECT_EQ(rig.model->getActiveInputLatency(), 300); });
    // The failing readings have to release their driver as well, so the two counters still match.
    EXPECT_EQ(standIn().released.load(), standIn().created.load());
    EXPECT_FALSE(TestRegistry::get().hasDriver());
}

TEST(AsioDevice, RateAndBlockZeroTakeTheDriversValues)
{
    AsioRig rig;
    ASSERT_EQ(rig.open(), "");
    ASIOIoDevice& device = rig.device();
    EXPECT_EQ(device.sampleRate(), 44100.0);
    EXPECT_EQ(device.blockSize(), 256);
    EXPECT_EQ(device.inputLatency(5), 300);
    EXPECT_EQ(device.outputLatency(), 400);
    EXPECT_EQ(device.inputChannelCount(), 2);
    EXPECT_EQ(device.outputChannelCount(), 2);
    // The model object belongs to the model thread, so its attributes are read there. They have to
    // repeat what the device itself reports above.
    rig.inManager([&] {
        EXPECT_TRUE(rig.model->getIsOpen());
        EXPECT_EQ(rig.model->getActiveSampleRate(), 44100);
        EXPECT_EQ(rig.model->getActiveInternalBufferSize(), 256);
        EXPECT_EQ(rig.model->getActiveExternalBufferSize(), 256);
        EXPECT_EQ(rig.model->getActiveInputLatency(), 300);
        EXPECT_EQ(rig.model->getActiveOutputLatency(), 400);
    });
    EXPECT_EQ(standIn().bufferSize, 256);
}

TEST(AsioDevice, RequestedRateAndBlockSizeReachTheDriver)
{
    AsioRig rig;
    // Both selections have to be made before open(), which builds the device from them. The
    // results are then checked on the device, in the driver's state and in the model.
    rig.model->applySelectedSampleRate(48000);
    rig.model->applySelectedBufferSize(128);
    ASSERT_EQ(rig.open(), "");
    EXPECT_EQ(rig.device().sampleRate(), 48000.0);
    EXPECT_EQ(rig.device().blockSize(), 128);
    EXPECT_EQ(standIn().rate, 48000.0);
    EXPECT_EQ(standIn().bufferSize, 128);
    rig.inManager([&] { EXPECT_EQ(rig.model->getActiveSampleRate(), 48000); });
}

// Each failing driver call: its message with the result code's text; the device is not open.
TEST(AsioDevice, FailingCallsThrowTheirMessage)
{
    // One failing call with the code it returns. The message is made of the call's name and the
    // text for that code; 12345 has no text of its own and ends in "Unknown error".
    struct Case
    {
        StandInAsioState::Call call;
        AsioError code;
        const char* message;
    };
    const Case cases[] = {
        {StandInAsioState::getChannels, asioNotPresent, "ASIOGetChannels returned error code: Not present"},
        {StandInAsioState::setSampleRate, asioInvalidParameter,
         "ASIOSetSampleRate returned error code: Invalid Parameter"},
        {StandInAsioState::getBufferSize, asioInvalidMode,
         "ASIOGetBufferSize returned error code: Invalid Mode"},
        {StandInAsioState::createBuffers, asioNoMemory, "ASIOCreateBuffers returned error code: No Memory"},
        {StandInAsioState::getChannelInfo, asioHardwareMalfunction,
         "ASIOGetChannelInfo returned error code: Hardware Malfunction"},
        {StandInAsioState::getLatencies, asioNoClock, "ASIOGetLatencies returned error code: No Clock"},
        {StandInAsioState::start, asioNotAdvancing, "ASIOStart returned error code: Not Advancing"},
        {StandInAsioState::start, 12345, "ASIOStart returned error code: Unknown error"},
    };
    // A new rig for each case resets the driver's state, so one case's failure code cannot reach
    // the next.
    for (const Case& c : cases) {
        AsioRig rig;
        // Differs from the 44100 the driver starts with, so opening really has to set a rate and
        // the setSampleRate case has a call that can fail.
        rig.model->applySelectedSampleRate(48000);
        standIn().failCodes[std::size_t(c.call)] = c.code;
        // The engine prints a failing start and does not pass it on, so open() would return an
        // empty message here. The device is opened without starting, and its own start() is called
        // to get the text.
        if (c.call == StandInAsioState::start) {
            ASSERT_EQ(rig.open(false), "");
            EXPECT_EQ(rig.start(), c.message);
            continue;
        }
        EXPECT_EQ(rig.open(), c.message);
        // Depending on where opening failed, the engine may have no device at all; if it has one,
        // that device must not count as open.
        if (rig.engine.device()) {
            EXPECT_FALSE(rig.engine.device()->isOpen()) << c.message;
        }
    }
    {
        // A driver's other success code counts as success.
        AsioRig rig;
        standIn().failCodes[StandInAsioState::outputReady] = asioSuccess;
        EXPECT_EQ(rig.open(), "");
    }
    {
        // Stop: the driver's refusal.
        AsioRig rig;
        ASSERT_EQ(rig.open(), "");
        // Set only after opening, so that just the stop is refused. The rig's destructor clears
        // the code before it releases the device.
        standIn().failCodes[StandInAsioState::stop] = asioHardwareMalfunction;
        std::string message;
        rig.inManager([&] {
            try {
                rig.device().stop();
            } catch (const base::core::IOException& e) {
                message = e.getMessage().toUtf8();
            }
        });
        EXPECT_EQ(message, "ASIOStop returned error code: Hardware Malfunction");
    }
    {
        AsioRig rig;
        standIn().initFails = true;
        // The first line carries the driver's own name and its error text; the name and identifier
        // below it are those of the configured device.
        EXPECT_EQ(rig.open(), "Could not load ASIO driver: Stand-in ASIO\nError: Stand-in refuses to start\n"
                              "Name: Stand-in\nIdentifier: " +
                                  classId(5) + "\n");
        EXPECT_FALSE(TestRegistry::get().hasDriver());
    }
    {
        AsioRig rig;
        // With nothing selected, opening ends with a message and not with a null device.
        rig.api->setSelectedAudioDevice(nullptr);
        EXPECT_EQ(rig.open(), "No ASIO device selected.");
    }

    const std::pair<AsioError, const char*> texts[] = {
        {0, "OK"}, {asioSuccess, "Sucess"}, {-1001, "Unknown error"}};
    for (const auto& [code, text] : texts)
        EXPECT_STREQ(asioErrorText(code), text);
}

TEST(AsioDevice, BufferSwitchesRunTheEngineIntoTheDriversBuffers)
{
    AsioRig rig;
    // The outputs get different sample types so that one switch exercises two conversions. They
    // are set before open(), when the device asks the driver about its channels.
    standIn().outputTypes[0] = 18;
    standIn().outputTypes[1] = 19;
    ASSERT_EQ(rig.open(), "");
    const std::int32_t frames = rig.device().blockSize();
    // Uses both halves of the double buffer and then the first one again, so a device that always
    // wrote to the same half would be noticed.
    for (std::int32_t index : {0, 1, 0}) {
        StandInLibrary::get().bufferSwitch(index);
        // Output 1 (float) gets input 0 doubled, output 0 (32-bit) input 1 doubled.
        const auto& out0 = standIn().lastOutputs[0];
        const auto& out1 = standIn().lastOutputs[1];
        for (std::int32_t f = 0; f < frames; ++f) {
            float value;
            std::memcpy(&value, out1.data() + 4 * f, 4);
            ASSERT_EQ(value, 2 * testsupport::standInAsioInput(0, f)) << f;
            // Full scale is 2 to the power of 31: an input of 0.25 is doubled to 0.5 and has to
            // arrive as 1073741824.
            ASSERT_EQ(int32At(out0, std::size_t(f)),
                      std::int32_t(2 * testsupport::standInAsioInput(1, f) * 2147483648.0f))
                << f;
        }
    }
    EXPECT_EQ(standIn().switches.load(), 3);
    EXPECT_EQ(standIn().outputReadies.load(), 4) << "once at open, then after every switch";

    // A missing device channel reads as silence, not as the previous block.
    rig.inputs[1] = 7;
    StandInLibrary::get().bufferSwitch(1);
    for (std::int32_t f = 0; f < frames; ++f)
        ASSERT_EQ(int32At(standIn().lastOutputs[0], std::size_t(f)), 0) << f;
}

TEST(AsioDevice, MissingInputsGiveZeroBytesForDoublesAndOneBitStreams)
{
    AsioRig rig;
    standIn().outputTypes[0] = 32; // a one-bit stream
    standIn().outputTypes[1] = 20; // doubles
    ASSERT_EQ(rig.open(), "");
    // Both inputs are set to a channel that cannot exist, so neither output has a signal and each
    // format has to show its own form of silence.
    rig.inputs[0] = -1;
    rig.inputs[1] = -1;
    StandInLibrary::get().bufferSwitch(0);
    const std::int32_t frames = rig.device().blockSize();
    // The steps differ by format: the first `frames` bytes of output 0 are checked one by one,
    // while output 1 is read 8 bytes at a time.
    for (std::int32_t f = 0; f < frames; ++f) {
        EXPECT_EQ(standIn().lastOutputs[0][std::size_t(f)], 0) << f;
        // Starts at 1 so that the zero found below can only come from the copied bytes.
        double value = 1;
        std::memcpy(&value, standIn().lastOutputs[1].data() + 8 * f, 8);
        EXPECT_EQ(value, 0.0) << f;
    }
}

TEST(AsioDevice, MessagesAnswerAndOverloadIsReported)
{
    AsioRig rig;
    ASSERT_EQ(rig.open(), "");
    // The table of callbacks that the device gave to the driver; the test calls through it as a
    // driver would.
    const AsioCallbacks& callbacks = *standIn().callbacks;
    const std::pair<std::int32_t, std::int32_t> answers[] = {{1, 1}, {2, 2}, {4, 1}, {7, 1}, {5, 0}, {99, 0}};
    for (const auto& [selector, answer] : answers)
        EXPECT_EQ(callbacks.message(selector, 0, nullptr, nullptr), answer) << selector;
    // Still zero after all the selectors above, so the increase below is due to the overload
    // message alone.
    EXPECT_EQ(rig.document.overloadCountdown, 0);
    // An overload is handled although the answer is 0, so the answer alone does not tell whether a
    // message had an effect.
    EXPECT_EQ(callbacks.message(asioOverload, 0, nullptr, nullptr), 0);
    EXPECT_GT(rig.document.overloadCountdown, 0);
    EXPECT_EQ(rig.device().overloads(), 1);
    EXPECT_EQ(callbacks.bufferSwitchTimeInfo(nullptr, 0, 1), nullptr);
}

// A reset request restarts the device on the model thread with the driver's new settings.
TEST(AsioDevice, ResetRequestReopensWithTheDriversNewSettings)
{
    AsioRig rig;
    // A size is selected at first so that the reset has something to override: afterwards the
    // driver's 128 applies although the model still asks for 512.
    rig.model->applySelectedBufferSize(512);
    ASSERT_EQ(rig.open(), "");
    EXPECT_EQ(rig.device().blockSize(), 512);
    standIn().preferredSize = 128;
    standIn().rate = 48000;
    EXPECT_EQ(standIn().callbacks->message(asioResetRequest, 0, nullptr, nullptr), 1);
    // The request is answered at once and the reopening follows on the model thread, so the test
    // polls until the new size appears in the model.
    ASSERT_TRUE(eventually([&] {
        std::int32_t size = 0;
        rig.inManager([&] { size = rig.model->getActiveInternalBufferSize(); });
        return size == 128;
    }));
    EXPECT_EQ(rig.device().blockSize(), 128);
    EXPECT_EQ(rig.device().sampleRate(), 48000.0);
    EXPECT_EQ(standIn().bufferSize, 128);
    rig.inManager([&] { EXPECT_EQ(rig.model->getActiveSampleRate(), 48000); });
    StandInLibrary::get().bufferSwitch(0);
    // 128 frames at 8 bytes each make 1024 bytes; a block still at the old size of 512 would give
    // 4096.
    EXPECT_EQ(standIn().lastOutputs[0].size(), 128u * 8);
}

// While a device exists, another driver's capabilities and control panel are not reached, and the
// device's own driver stays loaded.
TEST(AsioDevice, AnotherDriverIsNotReachedWhileADeviceExists)
{
    AsioRig rig;
    ASSERT_EQ(rig.open(), "");
    // Taken after opening, so the comparison below shows that neither call for the other driver
    // created one.
    const std::int32_t created = standIn().created.load();
    rig.inManager([&] {
        rig.api->readDeviceMetadata(rig.other.get());
        rig.api->showDriverConfigurationPanel(rig.other.get());
        // Still at its initial 0: no capabilities were read into the other device's object.
        EXPECT_EQ(rig.other->getInputCount(), 0);
    });
    EXPECT_EQ(standIn().created.load(), created);
    EXPECT_EQ(standIn().controlPanels.load(), 0);
    // The open device's own driver can show its panel, and the switch afterwards shows that it
    // goes on working.
    rig.inManager([&] { rig.api->showDriverConfigurationPanel(rig.model.get()); });
    EXPECT_EQ(standIn().controlPanels.load(), 1);
    EXPECT_TRUE(TestRegistry::get().hasDriver());
    StandInLibrary::get().bufferSwitch(0);
    EXPECT_EQ(standIn().switches.load(), 1);
}

// On the driver's timer: switches run until the device stops; destroying it releases the driver.
TEST(AsioDevice, TimerSwitchesRunUntilStopped)
{
    {
        // The inner block ends the rig, and with it the device, before the checks below look at
        // the released driver.
        AsioRig rig;
        standIn().timer = true;
        // Has to be set before opening: no size is selected, so the device takes the driver's
        // preferred one.
        standIn().preferredSize = 64;
        ASSERT_EQ(rig.open(), "");
        ASSERT_TRUE(eventually([] { return standIn().switches.load() >= 20; }));
        rig.inManager([&] { rig.engine.stopDevice(); });
        // Read only after stopDevice() has returned. If the count is the same 20 milliseconds
        // later, no switch was still under way or came afterwards.
        const std::int32_t switches = standIn().switches.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(standIn().switches.load(), switches);
    }
    EXPECT_EQ(standIn().released.load(), standIn().created.load());
    EXPECT_EQ(ASIOIoDevice::current(), nullptr);
    // No device: callbacks are ignored, the overload answered 0.
    ASIOIoDevice::bufferSwitch(0, 1);
    // The callbacks are static and can be called without a device, so they have to cope with
    // current() being null.
    EXPECT_EQ(ASIOIoDevice::message(asioOverload, 0, nullptr, nullptr), 0);
}

} // namespace
