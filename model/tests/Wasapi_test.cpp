// The WASAPI host interface and device: the pure rules as tables, then the interface and the
// device over the stand-in endpoint provider, whose clock runs on a timer and keeps what it plays.
#include "EngineTestModel.h"
#include "RecordedOperations.h"

#include "engine/devices/wasapi/WindowsAudioIoDevice.h"
#include "kavel_preferences/AudioIoDevice.h"
#include "kavel_preferences/AudioPreferences.h"
#include "kavel_preferences/WasapiAudioHostApi.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include "olvest/core/managers/DefaultObjectManager.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/testsupport/WasapiStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace kvl::preferences;
using namespace engine::devices;
using namespace base::core;
using base::testsupport::WasapiStandIn;
using base::testsupport::WasapiStandInEndpointSpec;

// Runs the body and gives back the message of the exception it throws. The marker text stands for
// a body that returns normally, so a missing throw fails the caller's comparison readably.
// Exceptions that do not derive from the base Exception pass through.
std::string messageOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const base::core::Exception& e) {
        return e.getMessage().toUtf8();
    }
    return "(nothing thrown)";
}

// Polls the condition every 5 ms on the calling thread for up to 20 seconds. The condition is
// tested before the deadline, so one that already holds returns without a sleep, and one that
// blocks for a while still gets its result counted.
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

TEST(WasapiRules, ErrorTextsAndBothMessageForms)
{
    // The codes are kept unsigned because values from 0x80000000 up do not fit a signed 32-bit
    // literal in braces; the cast at the call gives the signed form the function takes. Rows with
    // an empty text are results for which no text is known, success among them.
    const struct
    {
        std::uint32_t result;
        const char* text;
    } texts[] = {{0x88890001, "Not initialized."},
                 {0x88890004, "Device invalidated"},
                 {0x8889000E, "Exclusive mode not allowed"},
                 {0x88890012, "Exclusive mod only"},
                 {0x88890020, "Invalid device period"},
                 {0x88890025, "Non-offlowad mode only"},
                 {0x88890027, "Raw Mode Unsupported"},
                 {0x80070490, "Device not found."},
                 {0x8889000D, ""},
                 {0x88890028, ""},
                 {0x80004005, ""},
                 {0, ""}};
    for (const auto& row : texts)
        EXPECT_EQ(wasapiErrorText(std::int32_t(row.result)).toUtf8(), row.text) << std::hex << row.result;

    // A result with a known text gives the short form: the call's name, the number passed as third
    // argument, and the text after a blank line.
    EXPECT_EQ(messageOf([] { throwWasapiError("GetId", std::int32_t(0x88890004), 42); }),
              "WASAPI error calling GetId (42)\n\nDevice invalidated");
    // A result without a text is split into its parts instead: 0x80040154 has 0x0154 in its low
    // half, printed as 0x154, and 0x8004 masked to 13 bits leaves facility 0x4.
    EXPECT_EQ(messageOf([] { throwWasapiError("CoCreateInstance", std::int32_t(0x80040154), 7); }),
              "CoCreateInstance returned error code: 0x154, facility: 0x4\n in "
              "src\\main\\model-cpp\\WasapiAudioHostApi : 7");
    // Bits 16 to 28 only; the low half without leading zeros.
    EXPECT_EQ(
        messageOf([] { throwWasapiError("Start", std::int32_t(0xFFFF000A), 1); }),
        "Start returned error code: 0xa, facility: 0x1fff\n in src\\main\\model-cpp\\WasapiAudioHostApi : 1");
}

TEST(WasapiRules, StatesMapToTheModelsValues)
{
    // The rows compare against enum values of the model, so the model is fetched before the first
    // lookup.
    model::test::engineModel();
    // Just the four single-bit states have a value. Zero, combinations such as 3 (1 + 2) and 9 (1
    // + 8), and the unknown bit 16 must all give null.
    const struct
    {
        std::uint32_t state;
        const char* value;
    } rows[] = {{1, "active"}, {2, "disabled"}, {4, "not_present"}, {8, "unplugged"},
                {0, nullptr},  {3, nullptr},    {9, nullptr},       {16, nullptr}};
    for (const auto& row : rows) {
        olvest::core::EnumValue* value = wasapiDeviceState(row.state);
        if (row.value)
            EXPECT_EQ(value ? value->getName().toUtf8() : "null", row.value);
        else
            EXPECT_EQ(value, nullptr) << row.state;
    }
}

TEST(WasapiRules, BufferSizeListsDurationsAndPeriods)
{
    // Durations are in units of 100 ns: 100000 is 10 ms, or 480 frames at 48 kHz, and 30000 is 3
    // ms, or 144 frames. The list begins with 0, then the default size, then the minimum.
    const WasapiBufferSizes shared = wasapiBufferSizes(100000, 30000, 48000, false);
    EXPECT_EQ(shared.preferred, 480);
    EXPECT_EQ(shared.sizes, (std::vector<std::int32_t>{0, 480, 144}));
    // Exclusive mode appends fixed sizes after the default and the minimum. 128 is left out here
    // because it lies below the minimum of 144.
    EXPECT_EQ(wasapiBufferSizes(100000, 30000, 48000, true).sizes,
              (std::vector<std::int32_t>{0, 480, 144, 192, 256, 384, 512, 768, 1024}));
    // When the default and the minimum are the same size, it is listed once.
    EXPECT_EQ(wasapiBufferSizes(100000, 100000, 48000, false).sizes, (std::vector<std::int32_t>{0, 480}));
    // Exclusive: sizes above the minimum other than the default, in the table's order.
    EXPECT_EQ(wasapiBufferSizes(26667, 26667, 48000, true).sizes,
              (std::vector<std::int32_t>{0, 128, 192, 256, 384, 512, 768, 1024}));

    // With no size chosen the buffer is the minimum period plus 128 frames: 29000 (2.9 ms) at 44.1
    // kHz is 127.89 frames, taken as 128, and 256 frames last 58050 units.
    EXPECT_EQ(WindowsAudioIoDevice::exclusiveBufferDuration(0, 44100, 29000), 58050);
    // A chosen size is converted directly and the minimum is not added: 441 frames at 44.1 kHz are
    // 10 ms.
    EXPECT_EQ(WindowsAudioIoDevice::exclusiveBufferDuration(441, 44100, 29000), 100000);
    // The second argument says whether the whole buffer is one period. Otherwise the period is
    // half the buffer, rounded down, as the odd size 961 shows.
    EXPECT_EQ(WindowsAudioIoDevice::periodFor(960, false), 480);
    EXPECT_EQ(WindowsAudioIoDevice::periodFor(960, true), 960);
    EXPECT_EQ(WindowsAudioIoDevice::periodFor(961, false), 480);
}

TEST(WasapiRules, CandidateFormatsInOrder)
{
    // Each sample layout comes as a pair, first the extensible header and then the plain one. A
    // null subtype marks the plain header. That header has no field for valid bits, so the partner
    // of 24 valid bits in a 32-bit container reads the same as plain 32-bit PCM.
    const struct
    {
        std::uint16_t tag, bits, align, valid;
        const Guid* sub;
    } rows[] = {{0xFFFE, 32, 8, 32, &wasapiSubtypeIeeeFloat}, {3, 32, 8, 0, nullptr},
                {0xFFFE, 32, 8, 32, &wasapiSubtypePcm},       {1, 32, 8, 0, nullptr},
                {0xFFFE, 32, 8, 24, &wasapiSubtypePcm},       {1, 32, 8, 0, nullptr},
                {0xFFFE, 24, 6, 24, &wasapiSubtypePcm},       {1, 24, 6, 0, nullptr},
                {0xFFFE, 16, 4, 16, &wasapiSubtypePcm},       {1, 16, 4, 0, nullptr}};
    const auto formats = WindowsAudioIoDevice::candidateFormats(44100);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const WasapiFormat& f = formats[i];
        const auto& row = rows[i];
        EXPECT_EQ(f.formatTag, row.tag) << i;
        EXPECT_EQ(f.channels, 2) << i;
        EXPECT_EQ(f.samplesPerSec, 44100u) << i;
        EXPECT_EQ(f.bitsPerSample, row.bits) << i;
        EXPECT_EQ(f.blockAlign, row.align) << i;
        // The byte rate is the sample rate times the block size, and the block size is two
        // channels times the container's bytes: 24 bits give 6 bytes, 16 bits give 4 bytes and so
        // 176400 bytes per second.
        EXPECT_EQ(f.avgBytesPerSec, 44100u * row.align) << i;
        // 22 is the size of what the extensible header adds to the plain one: 2 bytes of valid
        // bits, 4 of channel mask and 16 of subtype.
        EXPECT_EQ(f.cbSize, row.sub ? 22 : 0) << i;
        EXPECT_EQ(f.validBitsPerSample, row.valid) << i;
        // Mask 3 is front left plus front right.
        EXPECT_EQ(f.channelMask, row.sub ? 3u : 0u) << i;
        if (row.sub) {
            // The subtype is compared as raw bytes, and only for extensible rows, as the plain
            // ones have no pointer to compare with.
            EXPECT_EQ(std::memcmp(&f.subFormat, row.sub, sizeof(Guid)), 0) << i;
        }
    }
}

TEST(WasapiRules, FormatDescriptions)
{
    const auto formats = WindowsAudioIoDevice::candidateFormats(48000);
    StringBuilder plain;
    // Entry 9 is the last candidate, plain 16-bit PCM, so the description ends at cbSize. Its byte
    // rate is 48000 × 4 = 192000.
    WindowsAudioIoDevice::formatDescription(plain, formats[9]);
    EXPECT_EQ(plain.toString().toUtf8(),
              "wFormatTag: 0x0001\nnChannels: 2\nnSamplesPerSec: 48000\n"
              "nAvgBytesPerSec: 192000\nnBlockAlign: 4\nwBitsPerSample: 16\ncbSize: 0\n");
    StringBuilder extensible;
    // Entry 0 is extensible, so the extra fields follow. The samples per block and the valid bits
    // share one union member in the Windows structure, which is why both print 32.
    WindowsAudioIoDevice::formatDescription(extensible, formats[0]);
    EXPECT_EQ(
        extensible.toString().toUtf8(),
        "wFormatTag: 0xfffe\nnChannels: 2\nnSamplesPerSec: 48000\nnAvgBytesPerSec: 384000\n"
        "nBlockAlign: 8\nwBitsPerSample: 32\ncbSize: 22\ndwChannelMask: 0x00000003\n"
        "wSamplesPerBlock: 32\nwValidBitsPerSample: 32\nSubFormat: 00000003-0000-0010-8000-00aa00389b71");
}

// Without a provider the interface cannot start: the failure reaches the application and nothing
// is listed.
TEST(WasapiHostApi, WithoutAProviderInitFailsAndListsNothing)
{
    model::test::engineModel();
    // Set before the interface is initialised, since that is when the lack of a provider has to
    // show.
    installWasapiProvider(nullptr);
    model::test::RecordedOperations operations;
    SmartPtr<AudioPreferences> audio = AudioPreferences::newInstance();
    SmartPtr<WasapiAudioHostApi> api = WasapiAudioHostApi::newInstance();
    api->bindRelationships();
    audio->insertConfiguredAudioHostApi(api.get(), 0);
    // The qualified name bypasses virtual dispatch and runs the base class's setter, so selecting
    // and initialising stay two separate steps in this test.
    audio->AudioPreferencesBase::setSelectedAudioHostApi(api.get());
    // No exception may come out of this call. The failure has to arrive as a recorded operation,
    // and it must be the only one, which also proves that no device was listed.
    audio->initSelectedHostApi();
    const std::vector<std::string> sent = operations.sent();
    ASSERT_EQ(sent.size(), 1u);
    // Only the beginning is compared, because the message ends in a number that is not fixed here.
    // rfind with position 0 finds the text at the very start or not at all.
    EXPECT_EQ(
        sent[0].rfind("host_api_failed_to_load(CoCreateInstance returned error code: 0x154, facility: 0x4\n"
                      " in src\\main\\model-cpp\\WasapiAudioHostApi : ",
                      0),
        0u)
        << sent[0];
}

// Builds an endpoint whose parent fields are the same for every caller, so that the listings
// differ only in id, name, flow and state.
WasapiStandInEndpointSpec endpoint(const char* id, const char* name, WasapiDataFlow flow,
                                   std::uint32_t state = wasapiStateActive)
{
    WasapiStandInEndpointSpec spec;
    spec.id = String(id);
    spec.name = String(name);
    spec.parentName = String("Card");
    spec.parentIdentifier = String("PCI\\1");
    spec.parentVendor = String("Vendor");
    spec.flow = flow;
    spec.state = state;
    return spec;
}

// The interface in a manager of its own over a stand-in with a capture and four render endpoints.
struct WasapiRig
{
    // Builds the model side first, then the endpoints, then installs the provider, and creates the
    // manager last with the interface as its root. The interface is left uninitialised, so a test
    // can still change the endpoints or the selection before it calls init().
    WasapiRig()
    {
        api->setObjectId(1);
        output->setObjectId(2);
        output->applyIdentifier(String("spk"));
        output->setName(String("Speakers"));
        output->applySelectedSampleRate(48000);
        api->insertConfiguredAudioOutputDevice(output.get(), 0);
        standIn->add(endpoint("mic", "Microphone", WasapiDataFlow::capture));
        // This endpoint alone is kept in a member, so that tests can change its behaviour or reach
        // the clients opened on it.
        speakers = standIn->add(endpoint("spk", "Speakers", WasapiDataFlow::render));
        standIn->add(endpoint("hp", "Headphones", WasapiDataFlow::render, wasapiStateUnplugged));
        standIn->add(endpoint("blank", "", WasapiDataFlow::render));
        standIn->add(endpoint("off", "Disabled", WasapiDataFlow::render, wasapiStateDisabled));
        standIn->defaultRender = String("spk");
        installWasapiProvider(standIn);
        manager = olvest::core::DefaultObjectManager::create(api.get());
    }
    ~WasapiRig()
    {
        // The device and the interface are let go on the manager's thread, so this must come
        // before the manager stops, and the provider is taken away last. One test has already
        // called deinit() itself, so a second call has to be harmless.
        inManager([&] {
            engine.releaseDevice();
            api->deinit();
        });
        manager->stop();
        installWasapiProvider(nullptr);
    }
    // Runs the body on the manager's thread; an exception there fails the test.
    void inManager(std::function<void()> body)
    {
        // The action refers to the body by reference, which holds because execAndWait returns only
        // after it has run. The exception is caught on the manager's thread and turned into a test
        // failure there, so it does not travel through the manager.
        model::test::ManagerAction action([&body] {
            try {
                body();
            } catch (const base::core::Exception& e) {
                ADD_FAILURE() << e.getMessage().toUtf8();
            }
        });
        manager->execAndWait(&action);
    }
    // Gives the operations recorded after an earlier count. The start is clamped to the list's
    // length, so a count past the end gives an empty result and not an invalid range.
    std::vector<std::string> sentSince(std::size_t from)
    {
        const std::vector<std::string> all = sent.sent();
        return {all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end()};
    }

    // Members are initialised in this order: the model comes before the interface and the device
    // made from it, and the document before the engine that is built on it.
    olvest::core::Model& schema = model::test::engineModel();
    model::test::RecordedOperations sent;
    std::shared_ptr<WasapiStandIn> standIn = std::make_shared<WasapiStandIn>();
    std::shared_ptr<base::testsupport::WasapiStandInEndpoint> speakers;
    SmartPtr<WasapiAudioHostApi> api = WasapiAudioHostApi::newInstance();
    SmartPtr<AudioIoDevice> output = AudioIoDevice::newInstance();
    SmartPtr<olvest::core::DefaultObjectManager> manager;
    engine::testsupport::TestDocument document;
    kvl::mirror::KavelEngine engine{document, nullptr};
};

TEST(WasapiHostApi, EnumerationListsNamedEndpointsAndDefaults)
{
    WasapiRig rig;
    rig.inManager([&] {
        rig.api->init();
        rig.api->enumerateDevices();
    });
    // The unplugged headphones are listed, while the disabled endpoint and the one without a name
    // are left out. Entries keep the order in which they were added, the defaults follow them, and
    // begin and finish enclose the whole. The capture default is reported even though the rig sets
    // none.
    EXPECT_EQ(rig.sent.sent(),
              (std::vector<std::string>{
                  "begin_adding_selectable_devices_from_engine()",
                  "add_selectable_input_device_from_engine(Microphone, mic, ?, Card, PCI\\1, Vendor)",
                  "add_selectable_output_device_from_engine(Speakers, spk, ?, Card, PCI\\1, Vendor)",
                  "add_selectable_output_device_from_engine(Headphones, hp, ?, Card, PCI\\1, Vendor)",
                  "default_renderer_device_changed(spk)", "default_capture_device_changed()",
                  "finish_adding_selectable_devices_from_engine()"}));
}

TEST(WasapiHostApi, NotificationsBecomeOperationsUntilDeinit)
{
    WasapiRig rig;
    rig.inManager([&] { rig.api->init(); });
    // Counted after init(), so that anything init() itself sends is not taken for a result of the
    // notifications.
    const std::size_t before = rig.sent.sent().size();
    const String id("spk");
    // Nine notifications lead to five operations. A removed device becomes a state update, not a
    // removal. Default changes count only for the multimedia role and only with an id, so the
    // console, communications and null cases send nothing, and neither does a changed property.
    rig.standIn->notify([&](WasapiNotificationClient& client) {
        client.onDeviceStateChanged(id, wasapiStateUnplugged);
        client.onDeviceAdded(id);
        client.onDeviceRemoved(id);
        client.onDefaultDeviceChanged(WasapiDataFlow::render, WasapiRole::multimedia, &id);
        client.onDefaultDeviceChanged(WasapiDataFlow::capture, WasapiRole::multimedia, &id);
        client.onDefaultDeviceChanged(WasapiDataFlow::render, WasapiRole::console, &id);
        client.onDefaultDeviceChanged(WasapiDataFlow::capture, WasapiRole::communications, &id);
        client.onDefaultDeviceChanged(WasapiDataFlow::render, WasapiRole::multimedia, nullptr);
        client.onPropertyValueChanged(id, WasapiPropertyKey{});
    });
    rig.inManager([] {}); // the queued actions have run
    EXPECT_EQ(rig.sentSince(before),
              (std::vector<std::string>{"update_device_state(spk, ?)", "device_added(spk)",
                                        "update_device_state(spk, ?)", "default_renderer_device_changed(spk)",
                                        "default_capture_device_changed(spk)"}));
    rig.inManager([&] { rig.api->deinit(); });
    // After deinit() no client may stay registered, so the notification sent next reaches nobody
    // and the number of operations stays the same.
    EXPECT_EQ(rig.standIn->registeredClients(), 0u);
    const std::size_t after = rig.sent.sent().size();
    rig.standIn->notify([&](WasapiNotificationClient& client) { client.onDeviceAdded(id); });
    rig.inManager([] {});
    EXPECT_EQ(rig.sent.sent().size(), after);
}

TEST(WasapiHostApi, MetadataAndExclusiveModeRereadTheSelectedDevice)
{
    WasapiRig rig;
    rig.inManager([&] {
        // The output is selected before init(), because init() reads the endpoint's channel count
        // and interface version for the selected device.
        rig.api->setSelectedAudioOutputDevice(rig.output.get());
        rig.api->init();
        EXPECT_EQ(rig.output->getOutputCount(), 2);
        EXPECT_FALSE(rig.api->getHasAudioclient3Interface());
    });
    const std::size_t before = rig.sent.sent().size();
    rig.inManager([&] { rig.api->applyExclusiveMode(true); });
    EXPECT_TRUE(rig.api->getExclusiveMode());
    // Switching the mode sends the buffer sizes once more and nothing else. The arguments recorded
    // as question marks are not checked here.
    EXPECT_EQ(rig.sentSince(before), (std::vector<std::string>{"set_supported_buffer_sizes(?, ?)"}));
}

TEST(WasapiHostApi, ThirdInterfaceOffersARange)
{
    WasapiRig rig;
    // Set before init(), which finds out the version. With the third interface a range is sent in
    // place of the list of sizes, and it is the only operation since the rig was built.
    rig.speakers->spec.version = 3;
    rig.inManager([&] {
        rig.api->setSelectedAudioOutputDevice(rig.output.get());
        rig.api->init();
        EXPECT_TRUE(rig.api->getHasAudioclient3Interface());
    });
    EXPECT_EQ(rig.sent.sent(), (std::vector<std::string>{"set_buffer_size_range(?, ?, ?, ?, ?)"}));
}

TEST(WasapiHostApi, OpenDeviceNeedsInitAndAnOutput)
{
    WasapiRig rig;
    rig.inManager([&] {
        rig.api->setSelectedAudioOutputDevice(rig.output.get());
        // An output is selected here, so the missing init() is the only reason to refuse.
        // messageOf catches the exception inside the body, before inManager could count it as a
        // failure.
        EXPECT_EQ(messageOf([&] { rig.api->openDevice(rig.engine); }), "Internal error: API not loaded.");
        rig.api->init();
        // Now the reverse case: the interface is initialised and the output is missing.
        rig.api->setSelectedAudioOutputDevice(nullptr);
        EXPECT_EQ(messageOf([&] { rig.api->openDevice(rig.engine); }), "No Output Device selected.");
    });
}

// The engine with a root that writes a ramp (frame counter + 1, over 4096) to channels 0 and 1 and
// can be slowed for one block; overloads are counted.
class CountingEngine final : public kvl::mirror::KavelEngine
{
public:
    using KavelEngine::KavelEngine;
    // Counts the call and still passes it on, so the engine's own handling of an overload runs as
    // usual.
    void reportOverload() override
    {
        overloads.fetch_add(1);
        KavelEngine::reportOverload();
    }
    std::atomic<int> overloads{0};
};

struct RunningRig : WasapiRig
{
    void start()
    {
        engine::testsupport::RecordingRoot& root = *document.root();
        root.keepSlices = false;
        // Called once per slice. It fills a stereo buffer and writes it to the device itself, at
        // the slice's offset within the period.
        root.body = [this](const engine::BlockContext& context) {
            if (onSlice)
                onSlice(context.frames);
            // fetch_add gives the number before the increase, so blocks count from 0 and a
            // slowBlock of 3 delays the fourth call. The default of -1 never matches, yet every
            // call is still counted.
            if (slowBlock.load() == blocks.fetch_add(1)) {
                // Busy through the next three buffer events.
                auto& clock = client->ticks;
                const int until = clock.load() + 3;
                while (clock.load() < until)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                // A little longer than the third event, so that it falls within the busy time and
                // is missed as well.
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            engine::AudioBuffer* buffer = engine::AudioBuffer::placeAt(storage.data(), context.frames, 2);
            // With a stride of 2 the samples of frame f lie at 2f and 2f + 1.
            buffer->stride = 2;
            for (std::int32_t f = 0; f < context.frames; ++f) {
                // The values run from 1/4096 to 1 and then start again: frame 0 gives 1/4096,
                // frame 4095 gives 1. They are exact in a float and never zero, so a zero in the
                // recording means silence.
                const float value = float((context.sampleCounter + f) % 4096 + 1) / 4096.0f;
                buffer->data()[2 * f] = value;
                buffer->data()[2 * f + 1] = value;
            }
            if (constant) {
                // With a stride of 0 every frame reads the same two samples, so two values
                // describe the whole slice.
                buffer->stride = 0;
                buffer->data()[0] = 0.5f;
                buffer->data()[1] = 0.25f;
            }
            counting.device()->writeOutputs(buffer, map, 2, context.frames, context.offset);
        };
        inManager([&] {
            api->setSelectedAudioOutputDevice(output.get());
            api->init();
            counting.setDevice(api->openDevice(counting));
            counting.start();
            // The client is taken after start() and before startDevice(). The root reads its tick
            // counter from another thread once blocks are running, so the pointer has to be in
            // place by then.
            client = speakers->lastClient();
            counting.startDevice();
        });
    }
    void stop()
    {
        inManager([&] {
            counting.stopDevice();
            counting.releaseDevice();
        });
    }
    // Turns the recorded bytes into interleaved float samples; left-over bytes short of a whole
    // sample are dropped. This makes sense only where the stream was opened with a 32-bit float
    // format.
    std::vector<float> played()
    {
        const std::vector<std::uint8_t> bytes = client->played();
        std::vector<float> samples(bytes.size() / sizeof(float));
        if (!samples.empty())
            std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }

    CountingEngine counting{document, nullptr};
    std::shared_ptr<base::testsupport::WasapiStandInClient> client; // kept past stop
    std::atomic<int> blocks{0};
    std::atomic<int> slowBlock{-1};
    // Entry i names the endpoint channel that receives channel i of the buffer.
    std::int32_t map[2] = {0, 1};
    bool constant = false;                     // a constant (0.5, 0.25) in place of the ramp
    std::function<void(std::int32_t)> onSlice; // told each slice's frame count, before start
    std::vector<std::byte> storage = std::vector<std::byte>(engine::AudioBuffer::byteSize(4096, 2) + 64);
};

// Periods of 10 and 20 ms are met where the threads run at full speed. ThreadSanitizer slows every
// access of both threads by milliseconds, so periods are missed at random: there the device tests
// keep their hand-over checks (no half read while it is written) and drop the timing checks.
#if defined(__SANITIZE_THREAD__)
constexpr bool periodsAreMet = false;
#else
constexpr bool periodsAreMet = true;
#endif

// Shared mode, 1920-frame buffer: 960-frame periods; the pre-rolled period and the first handed-over
// half are silence, then the engine's output follows frame by frame. A missed period breaks the
// stream by design, so a run the loaded machine overloaded is tried again (at most eight runs).
TEST(WasapiDevice, RunningDeviceDeliversTheGraphOnePeriodLate)
{
    // Each attempt builds a new rig, so neither counters nor recorded samples carry over from a
    // run that missed a period.
    for (int attempt = 0;; ++attempt) {
        RunningRig rig;
        // Half of 1920 gives the period of 960 frames, 20 ms at 48 kHz.
        rig.speakers->spec.sharedBufferFrames = 1920;
        rig.start();
        auto& device = *static_cast<WindowsAudioIoDevice*>(rig.counting.device());
        rig.inManager([&] {
            EXPECT_TRUE(rig.output->getIsOpen());
            EXPECT_EQ(rig.output->getActiveInternalBufferSize(), 960);
            EXPECT_EQ(rig.output->getActiveSampleRate(), 48000);
            EXPECT_EQ(rig.output->getActiveOutputLatency(), 480);
        });
        EXPECT_EQ(device.blockSize(), 960);
        EXPECT_EQ(rig.client->displayName.toUtf8(), "Tenvol Studio");
        // Waits for 46080 samples, which are 23040 stereo frames or 24 periods.
        ASSERT_TRUE(eventually([&] { return rig.played().size() >= 2 * 960 * 6 * sizeof(float); }));
        rig.stop();
        if (!periodsAreMet)
            return;
        if (rig.counting.overloads.load() > 0) {
            // Attempts 0 to 6 may be repeated; the eighth run, number 7, fails the test if it was
            // overloaded too.
            ASSERT_LT(attempt, 7) << "every run missed a period";
            continue;
        }
        // The output starts on a period boundary, after at least the two silent periods, with a
        // whole block, and goes on frame by frame.
        const std::vector<float> samples = rig.played();
        std::size_t first = 0;
        // The ramp has no zeros, so the first sample that is not zero is the first frame the
        // engine delivered.
        while (first < samples.size() / 2 && samples[2 * first] == 0.0f)
            ++first;
        EXPECT_GE(first, 2u * 960);
        EXPECT_EQ(first % 960, 0u);
        ASSERT_LT(first + 2 * 960, samples.size() / 2);
        // Undoes the ramp's formula to get the frame counter back: 961/4096 gives 961, less 1 is
        // 960, the start of the second block. Adding 0.5 rounds to the nearest integer before the
        // cast cuts off the fraction.
        const int start = int(samples[2 * first] * 4096.0f + 0.5f) - 1;
        EXPECT_EQ(start % 960, 0);
        for (std::size_t frame = first; frame < samples.size() / 2; ++frame) {
            const float expected = float((start + int(frame - first)) % 4096 + 1) / 4096.0f;
            ASSERT_EQ(samples[2 * frame], expected) << frame;
            ASSERT_EQ(samples[2 * frame + 1], expected) << frame;
        }
        return;
    }
}

// A block busy through three further buffer events misses three periods: three overloads, three
// periods of silence, and no block lost or played twice. A run in which the loaded machine missed
// a further period is tried again (at most eight runs).
TEST(WasapiDevice, ASlowedProcessThreadGivesOneOverloadPerMissedPeriod)
{
    for (int attempt = 0;; ++attempt) {
        RunningRig rig;
        rig.slowBlock = 3;
        rig.start();
        // More than eight blocks means at least five were begun after the slowed one, so the
        // recording can show how the stream recovers.
        ASSERT_TRUE(eventually([&] { return rig.blocks.load() > 8; }));
        rig.stop();
        if (!periodsAreMet)
            return;
        // Only extra overloads are a reason for another run. Fewer than three, or too many on the
        // eighth run, go on to the check below and fail there.
        if (rig.counting.overloads.load() > 3 && attempt < 7)
            continue;
        EXPECT_EQ(rig.counting.overloads.load(), 3);
        const std::vector<float> samples = rig.played();
        std::vector<float> ramp;
        // Skips the two silent periods at the start, then drops every silent frame. What remains
        // must be the ramp from its very first value without a break, so a lost block shows as a
        // jump and a repeated one as a step back.
        for (std::size_t frame = 2 * 480; frame < samples.size() / 2; ++frame) {
            if (samples[2 * frame] != 0.0f)
                ramp.push_back(samples[2 * frame]);
        }
        ASSERT_GT(ramp.size(), 6u * 480);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ASSERT_EQ(ramp[i], float(i % 4096 + 1) / 4096.0f) << i;
        return;
    }
}

TEST(WasapiDevice, UnpluggingReportsTheDeviceUnavailableOnce)
{
    RunningRig rig;
    rig.start();
    ASSERT_TRUE(eventually([&] { return rig.blocks.load() > 2; }));
    rig.speakers->unplugged = true;
    ASSERT_TRUE(eventually([&] {
        // An empty action waits for those queued before it, so a report already on its way to the
        // manager is recorded before the list is read.
        rig.inManager([] {});
        const std::vector<std::string> sent = rig.sent.sent();
        return std::find(sent.begin(), sent.end(), "audio_backend_died(Device made unavailable)") !=
               sent.end();
    }));
    // Leaves the device about three periods of 10 ms in which a second report could appear before
    // the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    rig.stop();
    const std::vector<std::string> sent = rig.sent.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "audio_backend_died(Device made unavailable)"), 1);
}

// A bus naming a channel the endpoint lacks: the channels it has are written, nothing else.
TEST(WasapiDevice, ChannelsTheEndpointLacksArePassedOver)
{
    RunningRig rig;
    rig.constant = true;
    // Buffer channel 0, holding 0.5, goes to endpoint channel 1. Buffer channel 1, holding 0.25,
    // goes to channel 5, which a stereo endpoint does not have, so 0.25 must appear nowhere in the
    // recording.
    rig.map[0] = 1;
    rig.map[1] = 5;
    rig.start();
    ASSERT_TRUE(eventually([&] { return rig.played().size() >= 2 * 480 * 4 * sizeof(float); }));
    rig.stop();
    const std::vector<float> samples = rig.played();
    for (std::size_t frame = 0; frame < samples.size() / 2; ++frame) {
        ASSERT_EQ(samples[2 * frame], 0.0f) << frame;
        // Zero is allowed too, because the silent periods at the start and any missed period are
        // part of the recording.
        ASSERT_TRUE(samples[2 * frame + 1] == 0.0f || samples[2 * frame + 1] == 0.5f) << frame;
    }
    EXPECT_NE(std::find(samples.begin(), samples.end(), 0.5f), samples.end());
}

// A failure inside the callback thread ends it and is reported once; the process goes on, and stop
// still joins both threads.
TEST(WasapiDevice, AnExceptionInTheCallbackThreadIsReportedOnce)
{
    RunningRig rig;
    rig.start();
    ASSERT_TRUE(eventually([&] { return rig.blocks.load() > 2; }));
    rig.speakers->bufferFailure = std::int32_t(0x88890018);
    // Ends at the opening bracket because a number follows that is not fixed here; the lines are
    // therefore compared by their beginning.
    const std::string expected = "audio_backend_died(Exception thrown in WASAPI callback thread: "
                                 "WASAPI error calling IAudioRenderClient::GetBuffer (";
    const auto reported = [&] {
        const std::vector<std::string> sent = rig.sent.sent();
        return std::count_if(sent.begin(), sent.end(),
                             [&](const std::string& line) { return line.rfind(expected, 0) == 0; });
    };
    ASSERT_TRUE(eventually([&] {
        rig.inManager([] {});
        return reported() > 0;
    }));
    rig.stop();
    EXPECT_EQ(reported(), 1);
}

// Formats: an endpoint accepting only 16-bit PCM gets it in shared mode; one accepting no candidate
// falls back to its mix format in shared mode and is refused in exclusive mode; a mix format the
// device cannot write is refused with its description.
TEST(WasapiDevice, FormatNegotiation)
{
    const auto candidates = WindowsAudioIoDevice::candidateFormats(48000);
    WasapiRig rig;
    rig.inManager([&] {
        rig.api->setSelectedAudioOutputDevice(rig.output.get());
        rig.api->init();

        // The candidates are built for the selected 48 kHz, so a mix format at 44.1 kHz matches
        // none of them and the two ways of getting a format can be told apart.
        rig.speakers->spec.mix.samplesPerSec = 44100; // no candidate at 48 kHz is the mix format
        rig.speakers->spec.mix.avgBytesPerSec = 44100 * 8;
        rig.speakers->spec.accepted = {candidates[9]};
        auto device = rig.api->openDevice(rig.engine);
        device->open();
        auto& windows = static_cast<WindowsAudioIoDevice&>(*device);
        EXPECT_EQ(windows.format().bitsPerSample, 16);
        EXPECT_EQ(windows.format().formatTag, wasapiFormatPcm);
        device->close();

        // With nothing accepted, shared mode takes the mix format, and the device then runs at its
        // 44.1 kHz although 48 kHz is selected.
        rig.speakers->spec.accepted = {};
        device = rig.api->openDevice(rig.engine);
        device->open();
        EXPECT_EQ(static_cast<WindowsAudioIoDevice&>(*device).format().formatTag, wasapiFormatExtensible);
        EXPECT_EQ(device->sampleRate(), 44100.0);
        device->close();

        // Exclusive mode has no mix format to fall back on, so the same endpoint is now refused.
        rig.api->applyExclusiveMode(true);
        device = rig.api->openDevice(rig.engine);
        EXPECT_EQ(messageOf([&] { device->open(); }), "Couldn't find compatible format with AudioClient.");

        rig.api->applyExclusiveMode(false);
        // The first field, 7, is neither PCM (1) nor float (3). The endpoint accepts this format,
        // so the refusal has to come from the device, which has no way to write it.
        rig.speakers->spec.mix.subFormat = Guid{7, 0, 0x10, {0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71}};
        rig.speakers->spec.accepted = {rig.speakers->spec.mix};
        device = rig.api->openDevice(rig.engine);
        EXPECT_EQ(
            messageOf([&] { device->open(); }).rfind("Unsupported sample format:\nwFormatTag: 0xfffe\n", 0),
            0u);
    });
}

// Exclusive mode without the third interface: the whole buffer is one period; the duration asked
// for follows the minimum device period.
TEST(WasapiDevice, ExclusiveModeUsesTheWholeBuffer)
{
    WasapiRig rig;
    rig.inManager([&] {
        rig.api->setSelectedAudioOutputDevice(rig.output.get());
        rig.api->init();
        rig.api->applyExclusiveMode(true);
        auto device = rig.api->openDevice(rig.engine);
        device->open();
        // Minimum 3 ms at 48 kHz: 144 frames, plus 128: 272 frames, 56667 (100 ns).
        EXPECT_EQ(rig.speakers->lastClient()->initializedDuration, 56667);
        // The block is the full 272 frames: in exclusive mode the buffer is not halved as it is in
        // shared mode.
        EXPECT_EQ(device->blockSize(), 272);
        device->close();
    });
}

// Opening paths the stand-in scripts: an unplugged endpoint, an exclusive buffer that is not
// aligned (asked for again with the aligned size's duration on a new client), and the third
// interface's shared stream at the engine's default period.
TEST(WasapiDevice, UnavailableNotAlignedAndThirdInterfaceOpens)
{
    WasapiRig rig;
    rig.inManager([&] {
        rig.api->setSelectedAudioOutputDevice(rig.output.get());
        rig.api->init();

        rig.speakers->unplugged = true;
        auto device = rig.api->openDevice(rig.engine);
        // The message carries the name of the model's output device. The exception leaves the
        // manager's thread undisturbed, so the next opening can follow in the same body.
        EXPECT_EQ(messageOf([&] { device->open(); }), "Output device Speakers unavailable.");
        rig.speakers->unplugged = false;

        rig.api->applyExclusiveMode(true);
        // The 272 frames first asked for do not fit an alignment of 288, which forces the second
        // request.
        rig.speakers->spec.alignedFrames = 288;
        device = rig.api->openDevice(rig.engine);
        device->open();
        // The retry uses a new client, so the last one made is the one that holds the final
        // duration.
        const auto retried = rig.speakers->lastClient();
        EXPECT_EQ(retried->initializedDuration, 60000); // 1e7 / 48000 × 288 + 0.5, truncated
        EXPECT_EQ(device->blockSize(), 288);
        device->close();

        rig.speakers->spec.version = 3;
        device = rig.api->openDevice(rig.engine);
        device->open();
        EXPECT_EQ(device->blockSize(), 480); // the engine's default period; exclusive mode falls away
        EXPECT_EQ(rig.output->getActiveInternalBufferSize(), 480);
        device->close();
    });
}

// A name stored as another type than text stops the listing with its message.
TEST(WasapiHostApi, ANameThatIsNotTextStopsTheListing)
{
    WasapiRig rig;
    // The lambda starts from an ordinary named endpoint and changes only the type of its name, so
    // nothing else can stop the listing.
    rig.standIn->add([] {
        WasapiStandInEndpointSpec spec = endpoint("odd", "Odd", WasapiDataFlow::render);
        spec.nameIsNotText = true;
        return spec;
    }());
    rig.inManager([&] {
        rig.api->init();
        EXPECT_EQ(messageOf([&] { rig.api->enumerateDevices(); }),
                  "PropertyStore value for key is not of type VT_LPWSTR");
    });
}

// A period of 2205 frames (44.1 kHz, 4410-frame buffer) runs as three slices of 735, each written
// at its own offset in the half: the ramp plays on without a gap or a repeat.
TEST(WasapiDevice, APeriodOf2205FramesRunsAsThreeSlices)
{
    RunningRig rig;
    rig.output->applySelectedSampleRate(44100);
    rig.speakers->spec.mix.samplesPerSec = 44100;
    rig.speakers->spec.mix.avgBytesPerSec = 44100 * 8;
    // Accepting the mix format itself gives a float stream at 44.1 kHz, which played() needs to
    // read the samples back.
    rig.speakers->spec.accepted = {rig.speakers->spec.mix};
    rig.speakers->spec.sharedBufferFrames = 4410;
    std::vector<std::int32_t> sliceFrames;
    std::mutex sliceMutex;
    // Runs on the thread that processes the blocks while the test thread waits, hence the mutex.
    // The list stops at 64 entries so that it does not grow with the length of the run.
    rig.onSlice = [&](std::int32_t frames) {
        std::lock_guard<std::mutex> lock(sliceMutex);
        if (sliceFrames.size() < 64)
            sliceFrames.push_back(frames);
    };
    rig.start();
    auto& device = *static_cast<WindowsAudioIoDevice*>(rig.counting.device());
    EXPECT_EQ(device.blockSize(), 2205);
    ASSERT_TRUE(eventually([&] { return rig.played().size() >= 6 * 2205 * 2 * sizeof(float); }));
    rig.stop();
    {
        std::lock_guard<std::mutex> lock(sliceMutex);
        ASSERT_FALSE(sliceFrames.empty());
        // 2205 frames are cut into three equal slices of 735, so no shorter remainder may appear.
        for (std::int32_t frames : sliceFrames)
            EXPECT_EQ(frames, 735);
    }
    // The slice sizes hold whatever the timing, but the unbroken ramp needs every period met. An
    // overloaded run therefore ends here and is not repeated.
    if (!periodsAreMet || rig.counting.overloads.load() > 0)
        return;
    const std::vector<float> samples = rig.played();
    std::size_t first = 0;
    while (first < samples.size() / 2 && samples[2 * first] == 0.0f)
        ++first;
    ASSERT_LT(first + 2205, samples.size() / 2);
    EXPECT_EQ(first % 2205, 0u);
    // Gets the counter back from the first audible sample. From there each frame must be one step
    // further, so a slice written at a wrong offset would show as a jump at a multiple of 735
    // frames.
    const int start = int(samples[2 * first] * 4096.0f + 0.5f) - 1;
    for (std::size_t frame = first; frame < samples.size() / 2; ++frame)
        ASSERT_EQ(samples[2 * frame], float((start + int(frame - first)) % 4096 + 1) / 4096.0f) << frame;
}

} // namespace
