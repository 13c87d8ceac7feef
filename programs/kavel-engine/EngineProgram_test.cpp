// kavel-engine end to end: the program against tenvol-appserver on loopback TCP, its start-up, its
// command line, its configuration and document connections, and its stop.
#include "programs/kavel-engine/EngineProcess.h"
#include "programs/kavel-engine/testsupport/AudioConfiguration.h"
#include "programs/kavel-engine/testsupport/Conversation.h"
#include "programs/kavel-engine/testsupport/EngineRun.h"

#include "testsupport/appserver/AppServerProcess.h"

#include "base/testsupport/DialogStandIn.h"

#include "engine/devices/testsupport/JackTestServer.h"
#include "model/tests/EngineTestModel.h"
#include "model/tests/SyntheticDocument.h"

#include "kavel_common_atoms/AudioVoiceCombinerAtom.h"
#include "kavel_common_atoms/ConstantMultiplyAtom.h"
#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/AudioBusType.h"
#include "kavel_core/AudioNoteEvent.h"
#include "kavel_core/AudioPort.h"
#include "kavel_core/AudioRenderingSubTask.h"
#include "kavel_core/BoolAutomationEventTimeline.h"
#include "kavel_core/BoolValueEvent.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/ComponentEditorState.h"
#include "kavel_core/CueMarkerTimeline.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainMixerModule.h"
#include "kavel_core/DeviceContents.h"
#include "kavel_core/DeviceEnabledValueAtom.h"
#include "kavel_core/DeviceType.h"
#include "kavel_core/DrumChoke.h"
#include "kavel_core/DrumPads.h"
#include "kavel_core/InportConnection.h"
#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/InstrumentNoteEvent.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/LaunchQuantization.h"
#include "kavel_core/LoopRegion.h"
#include "kavel_core/MatrixSlot.h"
#include "kavel_core/MatrixTrackSlots.h"
#include "kavel_core/MediaManager.h"
#include "kavel_core/MonitoringRouter.h"
#include "kavel_core/MonitoringRouterAudioDestination.h"
#include "kavel_core/NativeDevice.h"
#include "kavel_core/NestedDeviceChain.h"
#include "kavel_core/NestedDeviceChainSlot.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/NoteEventTimeline.h"
#include "kavel_core/NotePort.h"
#include "kavel_core/PanValueAtom.h"
#include "kavel_core/PermanentAutomationLane.h"
#include "kavel_core/PluginDeviceContents.h"
#include "kavel_core/PreviewNotePlayer.h"
#include "kavel_core/ProxyInPortComponent.h"
#include "kavel_core/ProxyOutPortComponent.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/SampleReferencePrimeLocation.h"
#include "kavel_core/SendModule.h"
#include "kavel_core/SendValueAtom.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackAudioSourceWithCompensationDelay.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/Transport.h"
#include "kavel_core/VolumeValueAtom.h"
#include "kavel_engine_configuration/DuvranaSettings.h"
#include "kavel_engine_configuration/EngineConfiguration.h"
#include "kavel_engine_configuration/KavelEngineConfigurationModule.h"
#include "kavel_preferences/AlsaAudioHostApi.h"
#include "kavel_preferences/AsioAudioHostApi.h"
#include "kavel_preferences/AudioIoDevice.h"
#include "kavel_preferences/AudioIoDeviceConnection.h"
#include "kavel_preferences/AudioPreferences.h"
#include "kavel_preferences/JackAudioHostApi.h"
#include "kavel_preferences/JackAudioIoDevice.h"
#include "kavel_preferences/KavelPreferencesModule.h"
#include "kavel_preferences/Preferences.h"
#include "kavel_preferences/PreferencesAudioBusType.h"
#include "kavel_preferences/UserDefinedAudioBus.h"
#include "kavel_preferences/WasapiAudioHostApi.h"

#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/io/SerializationFormat.h"
#include "olvest/json_io/JSONSerializationFormat.h"
#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/Int32ValueChangeRequest.h"

#include "base/core/Exception.h"
#include "base/core/ServerSocket.h"
#include "base/testsupport/AddressSpaceLimit.h"
#include "base/testsupport/DamagedLibrary.h"
#include "base/testsupport/WasapiStandIn.h"
#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/runtime/devices/DummyAudioIoDevice.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace engine::testsupport;
using namespace kvl::kavel_engine::testsupport;
using testsupport::AppServerProcess;

constexpr std::int64_t exitLimitMillis = 30000;

std::string uniqueName(const std::string& what)
{
    static std::atomic<int> counter{0};
    return "tenvol-" + what + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// A folder of the test's own, removed with it.
struct Folder
{
    Folder() : path(::testing::TempDir() + uniqueName("engine-test"))
    {
        std::filesystem::create_directories(path);
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name, const std::string& text) const
    {
        const std::string at = path + "/" + name;
        std::ofstream(at) << text;
        return at;
    }
    std::string path;
};

// The server with the engine's services and a meter memory of its own.
struct Server
{
    explicit Server(const std::string& configurationText, std::vector<std::string> extra = {},
                    bool meterMemory = true)
        : meter(uniqueName("meter"))
    {
        if (meterMemory) {
            extra.push_back("--meter-memory");
            extra.push_back(meter);
        } else {
            extra.push_back("--no-meter-memory");
        }
        process = std::make_unique<AppServerProcess>(TENVOL_APPSERVER, "kavel", configurationText, extra);
    }
    std::string port() const { return std::to_string(process->port()); }
    std::string arrivals() { return process->command("arrivals"); }

    std::string meter;
    std::unique_ptr<AppServerProcess> process;
};

bool hasLineStarting(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
}

// A port that nothing listens on: one that was free a moment ago.
std::int32_t refusedPort()
{
    base::core::SmartPtr<base::core::ServerSocket> probe = base::core::ServerSocket::listenLocal(0);
    const std::int32_t port = probe->getPort();
    probe->close();
    return port;
}

bool eventually(const std::function<bool()>& condition, std::int64_t limitMillis = 20000,
                std::int64_t pollMillis = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMillis));
    }
    return true;
}

// Start-up failures: each ends with exit code 1 and its line on standard error, before or after
// what the server saw arrive.
TEST(EngineProgram, StartFailuresEndWithExitCodeOneAndTheirLine)
{
    struct Case
    {
        const char* name;
        std::function<std::vector<std::string>(Server&)> arguments;
        bool meterMemory;
        std::vector<std::string> serverOptions;
        const char* errorLine; // the start of a line on standard error
        const char* arrivals;  // what the server logged
    };
    const std::vector<Case> cases = {
        {"bad port text",
         [](Server&) { return std::vector<std::string>{"12x4"}; },
         true,
         {},
         "Exception throw: Invalid number: 12x4",
         ""},
        {"bad service id text",
         [](Server& s) {
             return std::vector<std::string>{s.port(), "seven"};
         },
         true,
         {},
         "Exception throw: Invalid number: seven",
         ""},
        {"given port refused, no second try",
         [](Server&) { return std::vector<std::string>{std::to_string(refusedPort())}; },
         true,
         {},
         "Exception throw: ",
         ""},
        {"no meter memory",
         [](Server& s) { return std::vector<std::string>{s.port()}; },
         false,
         {},
         "Exception throw: Could not open shared memory",
         ""},
        {"unknown MIDI service id",
         [](Server& s) {
             return std::vector<std::string>{s.port(), "5"};
         },
         true,
         {},
         "Exception throw: ",
         "refused 5\n"},
        {"login refused",
         [](Server& s) { return std::vector<std::string>{s.port()}; },
         true,
         {"--refuse-configuration-login"},
         "Failed to log into engine configuration: ",
         "service ControlSurfaceService\nservice engine_configuration\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        Server server(configurationText(0), c.serverOptions, c.meterMemory);
        EngineRun engine(KAVEL_ENGINE, c.arguments(server), server.meter, folder.path);
        EXPECT_EQ(engine.wait(exitLimitMillis), 1);
        EXPECT_TRUE(hasLineStarting(engine.standardError(), c.errorLine)) << engine.standardError();
        EXPECT_EQ(server.arrivals(), c.arrivals);
        EXPECT_TRUE(kvl::kavel_engine::testsupport::sharedObjectsOf(engine.pid()).empty());
    }
}

// The whole life without a document: the console lines, the three connections' order, the
// configuration's settings, and the stop when the application closes connection 2.
TEST(EngineProgram, ServesUntilTheConfigurationConnectionCloses)
{
    for (const char* serviceId : {"", "-1"}) {
        SCOPED_TRACE(serviceId);
        Folder folder;
        Server server(configurationText(0));
        std::vector<std::string> arguments{server.port()};
        if (*serviceId)
            arguments.push_back(serviceId);
        EngineRun engine(KAVEL_ENGINE, arguments, server.meter, folder.path);
        ASSERT_EQ(server.process->serviceCommand("engine_configuration", "login 20000").rfind("user=", 0),
                  0u);
        EXPECT_EQ(server.arrivals(), "service ControlSurfaceService\nservice engine_configuration\n");
        EXPECT_FALSE(engine.wait(200)) << "the engine serves until the application lets it go";

        EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
        EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
        EXPECT_EQ(server.process->command("closed ControlSurfaceService 10000"), "closed");
        const std::string out = engine.standardOutput();
        EXPECT_NE(out.find("Detected instruction set: "), std::string::npos) << out;
        EXPECT_NE(out.find("Registering modules...\nConnecting to server :" + server.port() + "\n"),
                  std::string::npos)
            << out;
        EXPECT_TRUE(kvl::kavel_engine::testsupport::sharedObjectsOf(engine.pid()).empty());
    }
}

// No arguments: port 1234, and 1235 when nothing listens there; the host stays empty in the line.
TEST(EngineProgram, WithoutArgumentsTriesTheSecondPort)
{
    try {
        base::core::ServerSocket::listenLocal(1234)->close();
    } catch (const base::core::Exception&) {
        GTEST_SKIP() << "port 1234 is in use here";
    }
    Folder folder;
    std::unique_ptr<Server> server;
    try {
        server = std::make_unique<Server>(configurationText(0), std::vector<std::string>{"--port", "1235"});
    } catch (const std::exception&) {
        GTEST_SKIP() << "port 1235 is in use here";
    }
    EngineRun engine(KAVEL_ENGINE, {}, server->meter, folder.path);
    ASSERT_EQ(server->process->serviceCommand("engine_configuration", "login 20000").rfind("user=", 0), 0u);
    EXPECT_TRUE(engine.waitForOutput("Connecting to server :1235\n", 10000)) << engine.standardOutput();
    EXPECT_EQ(server->process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0);
}

// The JSON-like text of a document with `tasks` in its render queue.
std::string documentText(const std::vector<model::test::RenderTaskSpec>& tasks = {},
                         const model::test::DocumentSize& size = {})
{
    const base::core::SmartPtr<kvl::core::KavelDocument> document = model::test::renderDocument(size, tasks);
    return olvest::json_io::writeObjectToText(document.get(), olvest::core::allPropertiesWriteOptions())
        .toUtf8();
}

// What the engine sent on a service, one object a line, until nothing more comes within waitMillis.
std::string receivedOn(AppServerProcess& server, const std::string& service, std::int64_t waitMillis = 500)
{
    std::string all;
    for (;;) {
        const std::string object = server.serviceCommand(service, "received " + std::to_string(waitMillis));
        if (object == "none")
            return all;
        all += object + "\n";
    }
}

bool invokes(const std::string& received, std::int32_t operation)
{
    return invocations(received, operation) > 0;
}

// The engine with a test configuration whose document (service 7) renders offline.
TEST(EngineProgram, ConnectsToItsDocument)
{
    Folder folder;
    const std::string document = folder.file("document.txt", documentText());
    Server server(configurationText(7), {"--document", "7=" + document});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u)
        << engine.standardError();
    std::string seen;
    EXPECT_TRUE(eventually([&] {
        return invokes(seen += receivedOn(*server.process, "7"), engineConnected);
    })) << seen
        << engine.standardOutput() << engine.standardError();
    EXPECT_EQ(server.arrivals(),
              "service ControlSurfaceService\nservice engine_configuration\nconnection 7\n");
    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
    EXPECT_EQ(server.process->command("closed 7 10000"), "closed");
}

struct SoundFile
{
    std::int64_t frames = -1;
    int rate = 0;
    int channels = 0;
    int format = 0;
};

SoundFile readBack(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    sf_close(file);
    return {info.frames, info.samplerate, info.channels, info.format & SF_FORMAT_SUBMASK};
}

// sox's own reading of a file: "frames rate channels bits".
std::string soxReads(const std::string& path)
{
    const std::string command = "soxi -s '" + path + "' && soxi -r '" + path + "' && soxi -c '" + path +
                                "' && soxi -b '" + path + "'";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    for (char& c : text)
        c = c == '\n' ? ' ' : c;
    return text;
}

// The render queue end to end: three tasks of four beats (at 120 beats a minute, two seconds), one
// per sample format, each into two files with latencies 0 and 100, rendered while the engine runs
// on the dummy device.
TEST(EngineProgram, RendersTheQueueIntoWavFiles)
{
    Folder folder;
    const std::int32_t formats[] = {0, 1, 2};
    std::vector<model::test::RenderTaskSpec> tasks;
    for (std::int32_t format : formats) {
        model::test::RenderTaskSpec task;
        task.startBeat = 8;
        task.endBeat = 12;
        task.bitDepth = format;
        task.cellOffset = 64 * format;
        for (std::int32_t latency : {0, 100})
            task.subTasks.push_back(
                {folder.path + "/out-" + std::to_string(format) + "-" + std::to_string(latency) + ".wav",
                 latency, true});
        tasks.push_back(task);
    }
    const std::string document = folder.file("document.txt", documentText(tasks));
    Server server(configurationText(7), {"--document", "7=" + document});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u)
        << engine.standardError();
    std::string seen;
    ASSERT_TRUE(
        eventually([&] { return invokes(seen += receivedOn(*server.process, "7"), engineConnected); }));

    ASSERT_EQ(server.process->serviceCommand("7", "send " + invokeOnDocument(processRenderQueue)), "ok");
    std::vector<double> progress;
    ASSERT_TRUE(eventually(
        [&] {
            progress.push_back(std::stod(server.process->command("meter-read 0")));
            // The queue's end ("false") may come in a later message than the last task's end.
            return invocations(seen += receivedOn(*server.process, "7", 50), finishedRendering) == 3 &&
                   reportedValues(seen, isProcessingRenderingQueue).size() >= 2;
        },
        120000))
        << seen << engine.standardOutput() << engine.standardError();

    EXPECT_EQ(invocations(seen, startedRendering), 3);
    EXPECT_EQ(finishedResults(seen), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(reportedValues(seen, isProcessingRenderingQueue), (std::vector<std::string>{"true", "false"}));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (std::int32_t format : formats) {
        const double last = std::stod(server.process->command("meter-read " + std::to_string(64 * format)));
        EXPECT_GT(last, 0.5);
        EXPECT_LE(last, 1.0);
    }

    const int sndfileFormats[] = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT};
    const char* soxBits[] = {"16", "24", "32"};
    for (std::int32_t format : formats) {
        for (std::int32_t latency : {0, 100}) {
            const std::string path =
                folder.path + "/out-" + std::to_string(format) + "-" + std::to_string(latency) + ".wav";
            SCOPED_TRACE(path);
            const SoundFile file = readBack(path);
            EXPECT_EQ(file.frames, 88200);
            EXPECT_EQ(file.rate, 44100);
            EXPECT_EQ(file.channels, 2);
            EXPECT_EQ(file.format, sndfileFormats[format]);
            EXPECT_EQ(soxReads(path), "88200 44100 2 " + std::string(soxBits[format]) + " ");
        }
    }
    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
}

// The one-device render: an arrangement clip's eight notes play through the first track's device
// chain into its instrument, built from atoms (note voices, sine, lowpass, envelope, combiner), and
// the track's output goes to the file; libsndfile reads it back and numpy finds each note at its
// frame and pitch. Disabled, the device passes its input, which is silent: so is the file.
TEST(EngineProgram, RendersAnInstrumentTrackPlayingItsClip)
{
    constexpr std::int32_t notes = 8;
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        Folder folder;
        const std::string path = folder.path + "/instrument.wav";
        model::test::RenderTaskSpec task;
        task.startBeat = 0;
        task.endBeat = 4;
        task.bitDepth = 2; // float32
        task.subTasks.push_back({path, 0, false, true});
        const std::string document = folder.file(
            "document.txt",
            documentText(
                {task},
                {.tracks = 1, .clips = 1, .notes = notes, .instrument = true, .instrumentEnabled = enabled}));
        Server server(configurationText(7), {"--document", "7=" + document});
        EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
        ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u)
            << engine.standardError();
        std::string seen;
        ASSERT_TRUE(
            eventually([&] { return invokes(seen += receivedOn(*server.process, "7"), engineConnected); }));
        ASSERT_EQ(server.process->serviceCommand("7", "send " + invokeOnDocument(processRenderQueue)), "ok");
        ASSERT_TRUE(eventually(
            [&] { return invocations(seen += receivedOn(*server.process, "7", 50), finishedRendering) == 1; },
            120000))
            << seen << engine.standardOutput() << engine.standardError();
        EXPECT_EQ(finishedResults(seen), (std::vector<bool>{true}));

        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr) << engine.standardOutput() << engine.standardError();
        std::vector<float> frames(std::size_t(info.frames * info.channels));
        EXPECT_EQ(sf_readf_float(file, frames.data(), info.frames), info.frames);
        sf_close(file);
        EXPECT_EQ(info.frames, 88200);
        ASSERT_EQ(info.channels, 2);
        std::vector<float> left;
        for (std::size_t i = 0; i < frames.size(); i += 2)
            left.push_back(frames[i]);
        if (enabled) {
            std::string findings;
            EXPECT_TRUE(model::test::checkInstrumentRender(left, info.samplerate, notes, findings))
                << findings;
        } else {
            EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](float v) { return v == 0; }));
        }

        EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
        EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
    }
}

// --- A track's signal path through a served document

// The served signal path: the first track plays its clip through two devices, the instrument of
// atoms and an audio effect of atoms (its stereo input times `effectGain`, `contentsDelay` frames
// of bypass delay), then its mixer (`volume`, `pan`) with a post-fader send of `sendAmount` to the
// return track, whose mixer is at unity and centred. Three files come back: the first track, the
// return track and the instrument's voice combiner (the effect's input).
struct SignalPath
{
    static constexpr double volume = 0.501187233627272; // -6 dB
    static constexpr double pan = 0.25;
    static constexpr double effectGain = 0.5;
    static constexpr double sendAmount = 0.5;
    static constexpr std::int32_t contentsDelay = 64;
    static constexpr std::int32_t notes = 8;
};

// How the effect's `enabled` is set: held on or off, or on and switched off by the track's
// arrangement automation at beat 2.
enum class Effect { on, off, offAtBeatTwo };

// Automates `enabled` on the track's arrangement: on from beat 0, off from beat 2.
void switchOffAtBeatTwo(model::test::ObjectMaker& maker, kvl::core::Track& track,
                        kvl::core::DeviceEnabledValueAtom& enabled)
{
    using namespace kvl::core;
    base::core::SmartPtr<BoolAutomationEventTimeline> points = maker.make<BoolAutomationEventTimeline>();
    for (const auto& [beat, on] : {std::pair{0.0, true}, std::pair{2.0, false}}) {
        base::core::SmartPtr<BoolValueEvent> point = maker.make<BoolValueEvent>();
        point->applyTime(beat);
        point->applyValue(on);
        points->insertEvent(point.get(), points->eventsCount());
    }
    base::core::SmartPtr<ArrangementAutomationTimeline> arrangement =
        maker.make<ArrangementAutomationTimeline>();
    arrangement->setAutomationEventTimeline(points.get());
    track.getTimeline()->insertAutomationTimeline(arrangement.get(),
                                                  track.getTimeline()->automationTimelinesCount());
    base::core::SmartPtr<PermanentAutomationLane> lane = maker.make<PermanentAutomationLane>();
    lane->setValueAtom(&enabled);
    lane->setArrangementTrackAutomationTimeline(arrangement.get());
    track.insertAutomationLane(lane.get(), track.automationLanesCount());
}

// The effect: an audio proxy in, a constant multiply by `gain` and an audio proxy out, all stereo.
// Fills `contents` with three children run in this order: the input proxy, `middle` reading it on
// its inport `inport` (the inports before it left open), and the output proxy reading `middle`.
void fillInOrder(model::test::ObjectMaker& maker, kvl::core::DeviceContents& contents,
                 kvl::core::ProxyInPortComponent& in, kvl::core::Component& middle, std::int32_t inport,
                 kvl::core::ProxyOutPortComponent& out)
{
    using namespace kvl::core;
    const std::array<Component*, 3> children = {&in, &middle, &out};
    for (Component* proxy : {children[0], children[2]}) {
        proxy->clearInPorts();
        proxy->clearOutPorts();
    }
    std::vector<std::int16_t> order;
    for (std::size_t i = 0; i < children.size(); ++i) {
        base::core::SmartPtr<ComponentEditorState> state = maker.make<ComponentEditorState>();
        state->applyMonophonic(true);
        const std::int32_t reads = i == 1 ? inport : 0;
        while (i > 0 && state->inportConnectionsCount() < reads) {
            base::core::SmartPtr<InportConnection> open = maker.make<InportConnection>();
            open->setSourceComponent(nullptr);
            state->insertInportConnection(open.get(), state->inportConnectionsCount());
        }
        if (i > 0) { // reads the child before it
            base::core::SmartPtr<InportConnection> connection = maker.make<InportConnection>();
            connection->setSourceComponent(children[i - 1]);
            connection->applyOutportIndex(0);
            connection->applyHighQuality(false);
            state->insertInportConnection(connection.get(), reads);
        }
        contents.insertChildComponent(children[i], std::int32_t(i));
        contents.insertChildComponentEditorState(state.get(), std::int32_t(i));
        order.push_back(std::int16_t(i));
    }
    contents.insertProxyInPort(&in, 0);
    contents.insertProxyOutPort(&out, 0);
    contents.applyChildComponentExecutionOrder(order);
}

void addGainEffect(model::test::ObjectMaker& maker, kvl::core::Track& track, double gain,
                   std::int32_t contentsDelay, Effect effect)
{
    using namespace kvl::core;
    constexpr std::int32_t stereo = 3; // channel_count ordinal
    const auto stereoPort = [&maker] {
        base::core::SmartPtr<AudioPort> port = maker.make<AudioPort>();
        port->applyChannelCount(&ChannelCount::values[stereo]);
        return port;
    };
    base::core::SmartPtr<DeviceContents> contents = maker.make<DeviceContents>();
    contents->applyPolyphony(1);
    base::core::SmartPtr<ProxyInPortComponent> in = maker.make<ProxyInPortComponent>();
    in->setPort(stereoPort().get());
    base::core::SmartPtr<kvl::common_atoms::ConstantMultiplyAtom> multiply =
        maker.make<kvl::common_atoms::ConstantMultiplyAtom>();
    multiply->applyConstantValue(gain);
    base::core::SmartPtr<ProxyOutPortComponent> out = maker.make<ProxyOutPortComponent>();
    out->setPort(stereoPort().get());
    multiply->clearInPorts();
    multiply->clearOutPorts();
    multiply->insertInPort(stereoPort().get(), 0);
    multiply->insertOutPort(stereoPort().get(), 0);
    fillInOrder(maker, *contents, *in, *multiply, 0, *out);

    base::core::SmartPtr<NativeDevice> device = maker.make<NativeDevice>();
    device->applyDeviceType(&DeviceType::values[0]); // audio_to_audio
    device->applyHasAudioInput(true);
    device->applyHasAudioOutput(true);
    device->applyEffectiveActive(true);
    device->applyDeviceContentsDelay(contentsDelay);
    if (DeviceEnabledValueAtom* atom = device->getEnabled()) {
        atom->applyValue(effect != Effect::off);
        if (effect == Effect::offAtBeatTwo)
            switchOffAtBeatTwo(maker, track, *atom);
    }
    model::test::setOwnedTarget(device.get(), "device_contents", contents.get());
    DeviceChain* chain = track.getDeviceChain();
    chain->insertDevice(device.get(), chain->devicesCount());
    chain->insertPlaybackDevice(device.get(), chain->playbackDevicesCount());
}

// The first atom of class A in the first device of the track's chain.
template <class A> A* instrumentAtom(kvl::core::Track& track)
{
    auto* contents = dynamic_cast<kvl::core::DeviceContents*>(
        track.getDeviceChain()->playbackDeviceAt(0)->getDeviceContents());
    for (std::int32_t i = 0; contents && i < contents->childComponentsCount(); ++i)
        if (auto* atom = dynamic_cast<A*>(contents->childComponentAt(i)))
            return atom;
    return nullptr;
}

// The text of the served document: the signal path with the effect as given, and one render task
// of 4 beats (2 s at 120 bpm) into float files in `folder`: "track.wav", "return.wav", "dry.wav".
std::string signalPathDocument(const std::string& folder, Effect effect)
{
    using namespace kvl::core;
    model::test::RenderTaskSpec task;
    task.endBeat = 4;
    task.bitDepth = 2; // float32
    for (const char* name : {"track", "return", "dry"})
        task.subTasks.push_back({folder + "/" + name + ".wav", 0, false, true});
    const base::core::SmartPtr<KavelDocument> document =
        model::test::renderDocument({.tracks = 1,
                                     .clips = 1,
                                     .notes = SignalPath::notes,
                                     .instrument = true,
                                     .returnTracks = 1,
                                     .routed = true},
                                    {task});
    TrackGroup* group = document->getTrackGroup();
    auto* track = static_cast<Track*>(group->ownedMainTrackAt(0));
    Track* returnTrack = group->ownedEffectTrackAt(0);

    model::test::ObjectMaker maker;
    addGainEffect(maker, *track, SignalPath::effectGain, SignalPath::contentsDelay, effect);
    maker.link();
    track->getMixer()->getVolume()->applyValue(SignalPath::volume);
    track->getMixer()->getPan()->applyValue(SignalPath::pan);
    SendModule* send = track->getMixer()->sendAt(0);
    send->getSendAmount()->applyValue(SignalPath::sendAmount);
    send->applyPreFaderResult(false);
    returnTrack->applyActive(true);
    returnTrack->getMixer()->getVolume()->applyValue(1.0);
    returnTrack->getMixer()->getPan()->applyValue(0.0);

    RenderingTask* rendering = document->queuedRenderingTaskAt(0);
    model::test::setWeakTarget(rendering->subTaskAt(1), "source_object", returnTrack);
    model::test::setWeakTarget(rendering->subTaskAt(2), "source_object",
                               instrumentAtom<kvl::common_atoms::AudioVoiceCombinerAtom>(*track));
    model::test::numberObjects(document.get());
    return olvest::json_io::writeObjectToText(document.get(), olvest::core::allPropertiesWriteOptions())
        .toUtf8();
}

// The stereo frames of a float WAV file, interleaved; empty when it cannot be read.
// A stereo float WAV file of `seconds` of a 220 Hz sine at half scale, 44.1 kHz.
void writeSine(const std::string& path, double seconds)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> frames(std::size_t(seconds * 44100) * 2);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.5f * float(std::sin(2 * std::numbers::pi * 220.0 * double(i / 2) / 44100.0));
    sf_writef_float(file, frames.data(), sf_count_t(frames.size() / 2));
    sf_close(file);
}

std::vector<float> readFrames(const std::string& path, SF_INFO& info)
{
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> frames(std::size_t(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    return frames;
}

// Renders the signal path in kavel-engine, served by tenvol-appserver, and reads the three files
// back with libsndfile: rows of "track L R, return L R, dry L R" (empty on failure, with the
// reason in `failure`).
std::string renderSignalPath(Effect effect, std::string& failure)
{
    Folder folder;
    const std::string document = folder.file("document.txt", signalPathDocument(folder.path, effect));
    Server server(configurationText(7), {"--document", "7=" + document});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    std::string seen;
    if (server.process->serviceCommand("7", "login 20000").rfind("user=", 0) != 0 ||
        !eventually([&] { return invokes(seen += receivedOn(*server.process, "7"), engineConnected); }) ||
        server.process->serviceCommand("7", "send " + invokeOnDocument(processRenderQueue)) != "ok" ||
        !eventually(
            [&] { return invocations(seen += receivedOn(*server.process, "7", 50), finishedRendering) == 1; },
            120000) ||
        finishedResults(seen) != std::vector<bool>{true}) {
        failure = "no render: " + seen + engine.standardOutput() + engine.standardError();
        return {};
    }
    server.process->serviceCommand("engine_configuration", "drop");
    if (engine.wait(exitLimitMillis) != 0)
        failure = "the engine did not end cleanly: " + engine.standardError();

    std::vector<std::vector<float>> files;
    for (const char* name : {"track", "return", "dry"}) {
        SF_INFO info{};
        files.push_back(readFrames(folder.path + "/" + name + ".wav", info));
        if (info.channels != 2 || info.samplerate != 44100 || info.frames != 88200) {
            failure += std::string(name) + ".wav: not 2 s of stereo at 44.1 kHz";
            return {};
        }
    }
    std::ostringstream rows;
    rows.precision(9);
    for (std::size_t f = 0; f < 88200; ++f) {
        for (const std::vector<float>& samples : files)
            rows << samples[2 * f] << ' ' << samples[2 * f + 1] << ' ';
        rows << '\n';
    }
    return rows.str();
}

// numpy's checks of one row. The mixer's pan law is g(w) = 1.18051207 w - 0.180355996 w^2, with
// w = 1 - pan on the left and 1 + pan on the right, times the volume.
const char* const signalPathScript = R"(
import sys
import numpy as np
with open(sys.argv[1]) as f:
    case = f.readline().split()
x = np.loadtxt(sys.argv[1], skiprows=1)
track, ret, dry = x[:, 0:2], x[:, 2:4], x[:, 4:6]
volume, pan, gain, send, delay = map(float, case[1:])
g = lambda w: 1.18051207 * w - 0.180355996 * w * w
law = volume * np.array([g(1 - pan), g(1 + pan)])
if np.abs(dry).max() < 0.05:
    print('the instrument is silent'); sys.exit(1)
if case[0] == 'processed':
    got, want = track, dry * gain * law
elif case[0] == 'delayed':
    d = int(delay)
    got, want = track, np.vstack([np.zeros((d, 2)), dry[:-d]]) * law
elif case[0] == 'return':
    got, want = ret, track * send * g(1.0)
elif case[0] == 'fade':
    # Off at beat 2 (frame 44100): from the processed to the delayed input, linearly over 10 ms
    # (441 frames at 44.1 kHz), the position falling by 1/441 per frame from the switch's frame,
    # which is the frame within a slice (256 frames) of beat 2 whose curve fits best.
    d, n = int(delay), 441
    wet = dry * gain * law
    bypass = np.vstack([np.zeros((d, 2)), dry[:-d]]) * law
    def faded(at, w=slice(0, len(dry))):
        k = np.arange(w.start, w.stop)[:, None]
        p = np.where(k < at, 1.0, np.clip(1 - (k - at + 1) / n, 0, 1))
        return wet[w] * p + bypass[w] * (1 - p)
    w = slice(44100 - 512, 44100 + n + 512)
    at = min(range(44100 - 256, 44100 + 257), key=lambda a: np.abs(track[w] - faded(a, w)).max())
    got, want = track, faded(at)
    print('the fade starts at frame', at)
else:
    print('no such case', case[0]); sys.exit(1)
# The instrument's voices are summed without headroom: where its file clips at 1, the dry
# reference is not the signal the effect saw.
clipped = np.abs(dry).max(axis=1) >= 0.999
near = np.convolve(clipped, np.ones(2 * int(delay) + 3), 'same') > 0
got, want = got[~near], want[~near]
worst = np.abs(got - want).max()
if worst > 2e-6 or np.abs(got).max() < 0.01:
    i = np.argmax(np.abs(got - want).max(axis=1))
    print(case[0], 'differs by', worst, 'at frame', i, got[i], 'expected', want[i], 'peak', np.abs(got).max())
    sys.exit(1)
)";

// A track's two devices, its mixer at -6 dB with pan 0.25 and a post-fader send to a return track,
// from a served document rendered by kavel-engine: libsndfile reads the files back and numpy
// finds the effect's gain and the pan law on the track, the send's level on the return track, with
// the effect off its input delayed by the contents delay, and, switched off while playing, the
// cross-fade from one to the other.
TEST(ServedSignalPath, LevelsThroughDevicesMixerAndSendMatchNumpy)
{
    const struct
    {
        const char* name;
        Effect effect;
        const char* check;
    } rows[] = {
        {"the effect's gain, then the mixer's volume and pan law", Effect::on, "processed"},
        {"the return track carries the post-fader send", Effect::on, "return"},
        {"the effect off: its input delayed by the contents delay", Effect::off, "delayed"},
        {"switched off by automation: numpy's linear fade", Effect::offAtBeatTwo, "fade"},
    };
    std::map<Effect, std::string> renders;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto [render, made] = renders.try_emplace(row.effect);
        std::string failure;
        if (made)
            render->second = renderSignalPath(row.effect, failure);
        ASSERT_FALSE(render->second.empty()) << failure;
        EXPECT_TRUE(failure.empty()) << failure;
        std::ostringstream data;
        data.precision(17);
        data << row.check << ' ' << SignalPath::volume << ' ' << SignalPath::pan << ' '
             << SignalPath::effectGain << ' ' << SignalPath::sendAmount << ' ' << SignalPath::contentsDelay
             << '\n'
             << render->second;
        std::string output;
        EXPECT_TRUE(engine::testsupport::runPythonCheck(signalPathScript, data.str(), output)) << output;
    }
}

// The application's preview note operations (key, then velocity) on a preview note player.
constexpr std::int32_t doStartPlayingNote = 1770;
constexpr std::int32_t doStopPlayingNote = 1771;

std::string previewNoteRequest(std::int32_t player, std::int32_t operation, std::int32_t key, float velocity)
{
    return R"({ class : "olvest_protocol.invoke_operation_request", data : { object_id : )" +
           std::to_string(player) + ", operation_id : " + std::to_string(operation) +
           R"(, arguments : [ { class : "olvest_protocol.int32_protocol_value", data : { value : )" +
           std::to_string(key) +
           R"( } }, { class : "olvest_protocol.float_protocol_value", data : { value : )" +
           std::to_string(velocity) + " } } ] } }";
}

// Requests that the engine applies in one transaction, in order.
std::string compositeRequest(const std::vector<std::string>& requests)
{
    std::string list;
    for (const std::string& request : requests)
        list += (list.empty() ? "" : ", ") + request;
    return R"({ class : "olvest_protocol.composite_request", data : { requests : [ )" + list + " ] } }";
}

// The left channel of a stereo WAV file, read with libsndfile.
std::vector<float> leftChannel(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    if (info.channels != 2) {
        sf_close(file);
        return {};
    }
    std::vector<float> frames(std::size_t(info.frames * 2));
    const sf_count_t read = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> left;
    for (sf_count_t i = 0; i < read; ++i)
        left.push_back(frames[std::size_t(2 * i)]);
    return left;
}

// The start of the numpy checks of rendered files: the rate on the first line, a line for the check,
// then one line a file ("name: samples"), read into `files`.
const std::string renderedFilesScript = R"(
import sys
import numpy as np
lines = open(sys.argv[1]).read().split('\n')
rate = float(lines[0])
files = {}
for line in lines[2:]:
    if line:
        name, values = line.split(':')
        files[name] = np.array([float(v) for v in values.split()])
)";

// numpy's look at the preview renders: each "on" file starts with its note (silent at frame 0, above
// 1e-3 within 1 ms, its attack in the file, after an "off" file that ended silent), sounds at its
// key's pitch (within 1 %) and holds; each "off" file starts with the note sounding and is silent once
// the 20 ms release has passed; the chord holds all three keys' partials.
const std::string previewScript = renderedFilesScript + R"(
keys = [int(k) for k in lines[1].split()]
failed = []
def hz(key):
    return 440 * 2 ** ((key - 69) / 12)
for i, key in enumerate(keys):
    on, off = files['on%d' % i], files['off%d' % i]
    if len(on) < rate * 0.3 or len(off) < rate * 0.1:
        failed.append('note %d: renders of %d and %d frames' % (i, len(on), len(off))); continue
    above = np.nonzero(np.abs(on) > 1e-3)[0]
    if not len(above) or above[0] > rate / 1000:
        failed.append('note %d starts at %s, not 0' % (i, above[0] if len(above) else 'none'))
    # From silence at frame 0 through the 2 ms attack to 1, then down to the sustain of 0.5.
    if np.max(np.abs(on[:4])) > 0.05:
        failed.append('note %d already sounds at frame 0: %g' % (i, np.max(np.abs(on[:4]))))
    if np.max(np.abs(on[:int(0.01 * rate)])) < 1.5 * np.max(np.abs(on[-int(0.05 * rate):])):
        failed.append('note %d has no attack in its render' % i)
    w = on[int(0.1 * rate):int(0.3 * rate)]
    up = np.nonzero((w[:-1] <= 0) & (w[1:] > 0))[0]
    crossings = up + w[up] / (w[up] - w[up + 1])
    f = rate / np.mean(np.diff(crossings)) if len(crossings) > 1 else 0
    if abs(f / hz(key) - 1) > 0.01:
        failed.append('note %d at %.2f Hz, not %.2f' % (i, f, hz(key)))
    if not 0.1 < np.max(np.abs(on[-int(0.05 * rate):])) <= 1:
        failed.append('note %d does not hold: %g' % (i, np.max(np.abs(on[-int(0.05 * rate):]))))
    if np.max(np.abs(off[:64])) < 0.05:
        failed.append('note %d already silent when its release starts' % i)
    tail = np.max(np.abs(off[int(0.05 * rate):]))
    if tail > 1e-4:
        failed.append('note %d sounds on after its release: %g' % (i, tail))
chord = files['chord']
above = np.nonzero(np.abs(chord) > 1e-3)[0]
if not len(above) or above[0] > rate / 1000 or np.max(np.abs(chord[:4])) > 0.15:
    failed.append('the chord starts at %s, not 0' % (above[0] if len(above) else 'none'))
if len(chord) < int(0.1 * rate) + 16384:
    failed.append('the chord renders %d frames' % len(chord))
    print('\n'.join(failed)); sys.exit(1)
w = chord[int(0.1 * rate):int(0.1 * rate) + 16384] * np.hanning(16384)
spectrum = np.abs(np.fft.rfft(w))
peak = np.max(spectrum)
for key in keys:
    bin = int(round(hz(key) * 16384 / rate))
    if np.max(spectrum[bin - 2:bin + 3]) < 0.3 * peak:
        failed.append('the chord lacks key %d: %g of %g' % (key, np.max(spectrum[bin - 2:bin + 3]), peak))
if failed:
    print('\n'.join(failed)); sys.exit(1)
)";

// The transport's start and stop operations (application to engine, engine to application).
constexpr std::int32_t requestTransportStart = 5807;
constexpr std::int32_t transportStarting = 5808;
constexpr std::int32_t transportReadyToStart = 5812;
constexpr std::int32_t transportStarted = 5811;
constexpr std::int32_t requestTransportStop = 5809;
constexpr std::int32_t transportStopped = 5810;

// The program on the dummy device serving `model` as document 7 from a file in `folder`.
struct ServedDocument
{
    ServedDocument(const Folder& folder, kvl::core::KavelDocument& model)
        : server(configurationText(7),
                 {"--document",
                  "7=" + folder.file("document.txt", olvest::json_io::writeObjectToText(
                                                         &model, olvest::core::allPropertiesWriteOptions())
                                                         .toUtf8())}),
          engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path)
    {
    }
    // The document as its text.
    ServedDocument(const Folder& folder, const std::string& text)
        : server(configurationText(7), {"--document", "7=" + folder.file("document.txt", text)}),
          engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path)
    {
    }
    // Logs in and waits until the engine reports engine_connected, each for up to limitMillis.
    bool connect(std::int64_t limitMillis = 20000)
    {
        return server.process->serviceCommand("7", "login " + std::to_string(limitMillis))
                       .rfind("user=", 0) == 0 &&
               eventually([&] { return invokes(seen += receivedOn(*server.process, "7"), engineConnected); },
                          limitMillis);
    }
    std::string send(const std::string& text) { return server.process->serviceCommand("7", "send " + text); }
    // Lets the engine go; its exit code, none when it did not end in time.
    std::optional<int> stop()
    {
        server.process->serviceCommand("engine_configuration", "drop");
        return engine.wait(exitLimitMillis);
    }

    Server server;
    EngineRun engine;
    std::string seen; // what the document's service received so far
};

// The preview renders' served session: a test render ends once the transport passes its end beat,
// so the transport plays.
struct PreviewSession : ServedDocument
{
    PreviewSession(const Folder& folder, kvl::core::KavelDocument& model)
        : ServedDocument(folder, model), transport(model.getTransport()->getObjectId())
    {
    }
    // Connects and starts the transport.
    bool play()
    {
        const bool connected = connect();
        EXPECT_TRUE(connected) << seen << engine.standardError();
        return connected && ask(invokeOn(transport, requestTransportStart), transportStarting) &&
               ask(invokeOn(transport, transportReadyToStart), transportStarted);
    }
    // Sends the request and waits for the engine's answer.
    bool ask(const std::string& request, std::int32_t answer)
    {
        const int before = invocations(seen, answer);
        const bool answered =
            send(request) == "ok" &&
            eventually(
                [&] { return invocations(seen += receivedOn(*server.process, "7", 50), answer) > before; },
                60000);
        EXPECT_TRUE(answered) << request << '\n' << seen << engine.standardOutput() << engine.standardError();
        return answered;
    }

    std::int32_t transport;
};

// The polyphonic instrument of atoms (note voices, sine, lowpass, AHDSR, voice combiner) on the
// first track, played by the application's preview notes. Each note reaches the engine in one
// request with a test render, so it lands on the render's first frame: libsndfile reads the files
// back and numpy finds every note starting at frame 0 at its pitch, its release ending in silence,
// and a three-note chord sounding all its keys. The track's output goes to monitoring, which the
// dummy device plays.
TEST(EngineProgram, PreviewNotesPlayTheInstrumentTrackIntoTestRenders)
{
    Folder folder;
    const base::core::SmartPtr<kvl::core::KavelDocument> model =
        model::test::renderDocument({.tracks = 1, .users = 1, .instrument = true}, {});
    auto* track = static_cast<kvl::core::Track*>(model->getTrackGroup()->ownedMainTrackAt(0));
    kvl::core::MonitoringRouterAudioDestination* monitoring = model->getMonitoringRouter()->getDestination();
    monitoring->applyAudioBusType(&kvl::core::AudioBusType::values[1]); // stereo
    monitoring->insertSource(track->getPostFaderSourceWithDelay(), 0);
    const std::int32_t player = track->getPreviewNotePlayer()->getObjectId();
    PreviewSession session(folder, *model);
    ASSERT_TRUE(session.play());
    const auto ask = [&](const std::string& request, std::int32_t answer) {
        return session.ask(request, answer);
    };

    const std::vector<std::int32_t> keys{57, 60, 64};
    double endBeat = 8;
    const auto render = [&](const std::string& name, std::vector<std::string> requests) {
        requests.push_back(renderForTestRequest(folder.path + "/" + name + ".wav", 0, endBeat));
        endBeat += 4;
        return ask(compositeRequest(requests), finishedTestRendering);
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(render("on" + std::to_string(i),
                           {previewNoteRequest(player, doStartPlayingNote, keys[i], 0.8f)}));
        ASSERT_TRUE(render("off" + std::to_string(i),
                           {previewNoteRequest(player, doStopPlayingNote, keys[i], 0.5f)}));
    }
    std::vector<std::string> chord;
    for (const std::int32_t key : keys)
        chord.push_back(previewNoteRequest(player, doStartPlayingNote, key, 0.8f));
    ASSERT_TRUE(render("chord", chord));

    std::ostringstream rows;
    rows.precision(9);
    rows << engine::DummyAudioIoDevice::rate << '\n';
    for (const std::int32_t key : keys)
        rows << key << ' ';
    rows << '\n';
    std::vector<std::string> names{"chord"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        names.push_back("on" + std::to_string(i));
        names.push_back("off" + std::to_string(i));
    }
    for (const std::string& name : names) {
        rows << name << ':';
        for (const float sample : leftChannel(folder.path + "/" + name + ".wav"))
            rows << ' ' << sample;
        rows << '\n';
    }
    std::string findings;
    EXPECT_TRUE(engine::testsupport::runPythonCheck(previewScript, rows.str(), findings)) << findings;

    EXPECT_EQ(session.stop(), 0) << session.engine.standardError();
}

// The drum machine of the served drum document: one pad for each key, each pad playing the atom
// instrument, the closed hat (42) choking the open hat (46).
constexpr std::array<std::int32_t, 4> drumKeys = {36, 38, 42, 46};

// A drum-pads device alone in the track's chain: its notes into the pads, their sum out.
void addDrumMachine(model::test::ObjectMaker& maker, kvl::core::Track& track)
{
    using namespace kvl::core;
    base::core::SmartPtr<DrumPads> pads = maker.make<DrumPads>();
    for (std::size_t i = 0; i < drumKeys.size(); ++i) {
        base::core::SmartPtr<NestedDeviceChain> pad = maker.make<NestedDeviceChain>();
        pad->applyIsForDrums(true);
        pad->applyPlayNote(drumKeys[i]);
        pad->applyActive(true);
        maker.addInstrument(*pad->getDeviceChain());
        pads->insertNestedDeviceChain(pad.get(), std::int32_t(i));
    }
    base::core::SmartPtr<DrumChoke> choke = maker.make<DrumChoke>();
    choke->applySrcKey(42);
    choke->applyDstKey(46);
    pads->insertChoke(choke.get(), 0);

    const auto stereo = [&maker] {
        base::core::SmartPtr<AudioPort> port = maker.make<AudioPort>();
        port->applyChannelCount(&ChannelCount::values[3]);
        return base::core::SmartPtr<Port>(port);
    };
    base::core::SmartPtr<DeviceContents> contents = maker.make<DeviceContents>();
    contents->applyPolyphony(1);
    base::core::SmartPtr<ProxyInPortComponent> in = maker.make<ProxyInPortComponent>();
    in->setPort(maker.make<NotePort>().get());
    base::core::SmartPtr<ProxyOutPortComponent> out = maker.make<ProxyOutPortComponent>();
    out->setPort(stereo().get());
    pads->clearInPorts();
    pads->clearOutPorts();
    pads->insertInPort(stereo().get(), 0);
    pads->insertInPort(maker.make<NotePort>().get(), 1);
    pads->insertOutPort(stereo().get(), 0);
    fillInOrder(maker, *contents, *in, *pads, 1, *out); // the notes into the pads' inport 1

    base::core::SmartPtr<NativeDevice> device = maker.make<NativeDevice>();
    device->applyDeviceType(&DeviceType::values[2]); // note_to_audio
    device->applyHasNoteInput(true);
    device->applyHasAudioOutput(true);
    device->applyEffectiveActive(true);
    device->getEnabled()->applyValue(true);
    model::test::setOwnedTarget(device.get(), "device_contents", contents.get());
    DeviceChain* chain = track.getDeviceChain();
    chain->applyPositionOfFirstInstrument(0);
    chain->insertDevice(device.get(), 0);
    chain->insertPlaybackDevice(device.get(), 0);
    track.applyActive(true);
    track.applyIsArrangementActive(true);
}

// numpy's look at the drum renders from preview notes (left channels). The notes of one request
// land together on the file's first frame, so the oscillators' phases differ from render to render:
// the renders are compared by the level of each key's partial. Each pad alone sounds at its key; all
// four struck together sound as kick, snare and closed hat alone (the pads that ran), the open hat
// not at all: its choke came with its note-on, and the voices drop a group of equal-time events that
// holds a choke. The closed hat struck while the open hat holds silences it once the choke's 20 ms
// release has passed, and then sounds alone.
const std::string drumScript = renderedFilesScript + R"(
keys = [int(k) for k in lines[1].split()]
failed = []
size = 32768
start = int(0.1 * rate)
if min(len(f) for f in files.values()) < start + size:
    print('renders of %d frames' % min(len(f) for f in files.values())); sys.exit(1)
def hz(key):
    return 440 * 2 ** ((key - 69) / 12)
def level(x, key):
    spectrum = np.abs(np.fft.rfft(x[start:start + size] * np.hanning(size)))
    bin = int(round(hz(key) * size / rate))
    return np.max(spectrum[bin - 2:bin + 3])
for k in keys:
    alone = files['pad%d' % k]
    w = alone[start:start + int(0.4 * rate)]
    up = np.nonzero((w[:-1] <= 0) & (w[1:] > 0))[0]
    crossings = up + w[up] / (w[up] - w[up + 1])
    f = rate / np.mean(np.diff(crossings)) if len(crossings) > 1 else 0
    if abs(f / hz(k) - 1) > 0.01:
        failed.append('pad %d alone at %.2f Hz, not %.2f' % (k, f, hz(k)))
    ratio = level(files['all'], k) / level(alone, k)
    if abs(ratio - (0 if k == 46 else 1)) > 0.02:
        failed.append('pad %d sounds in the render of all pads at %.4f of its level alone' % (k, ratio))
held, choked = files['open'], files['choke']
if np.max(np.abs(held[-int(0.05 * rate):])) < 0.02:
    failed.append('the open hat does not hold before the choke')
if np.max(np.abs(choked[:64])) < 0.02:
    failed.append('the open hat is already silent at the choke')
if level(choked, 46) > 0.01 * level(files['pad46'], 46):
    failed.append('the open hat sounds on after the choke')
if abs(level(choked, 42) / level(files['pad42'], 42) - 1) > 0.02:
    failed.append('the closed hat does not sound after the choke as it does alone')
if failed:
    print('\n'.join(failed)); sys.exit(1)
)";

// A four-pad drum document (a drum-pads device on the track, one atom instrument per pad, the closed
// hat choking the open hat) served by tenvol-appserver and played by the application's preview
// notes. Each request of notes goes with its test render in one transaction, so its notes land on
// the file's first frame. libsndfile reads the files back and numpy finds in the render of all four
// the pads that ran (kick, snare, closed hat) at their levels alone and the open hat choked with its
// note-on, and the open hat, held from the render before, silenced by the closed hat's note-on at
// the file's first frame.
TEST(EngineProgram, PreviewNotesPlayAFourPadDrumDocument)
{
    Folder folder;
    const base::core::SmartPtr<kvl::core::KavelDocument> model =
        model::test::renderDocument({.tracks = 1, .users = 1}, {});
    auto* track = static_cast<kvl::core::Track*>(model->getTrackGroup()->ownedMainTrackAt(0));
    {
        model::test::ObjectMaker maker;
        addDrumMachine(maker, *track);
        maker.link();
    }
    track->getMixer()->getVolume()->applyValue(0.25); // four pads' attacks stay below full scale
    model::test::numberObjects(model.get());
    kvl::core::MonitoringRouterAudioDestination* monitoring = model->getMonitoringRouter()->getDestination();
    monitoring->applyAudioBusType(&kvl::core::AudioBusType::values[1]); // stereo
    monitoring->insertSource(track->getPostFaderSourceWithDelay(), 0);
    const std::int32_t player = track->getPreviewNotePlayer()->getObjectId();
    PreviewSession session(folder, *model);
    ASSERT_TRUE(session.play());
    const auto ask = [&](const std::string& request, std::int32_t answer) {
        return session.ask(request, answer);
    };

    double endBeat = 8;
    const auto render = [&](const std::string& name, const std::vector<std::int32_t>& on,
                            const std::vector<std::int32_t>& off) {
        std::vector<std::string> requests;
        for (const std::int32_t key : off)
            requests.push_back(previewNoteRequest(player, doStopPlayingNote, key, 0.5f));
        for (const std::int32_t key : on)
            requests.push_back(previewNoteRequest(player, doStartPlayingNote, key, 0.8f));
        requests.push_back(renderForTestRequest(folder.path + "/" + name + ".wav", 0, endBeat));
        endBeat += 4;
        return ask(compositeRequest(requests), finishedTestRendering);
    };
    const std::vector<std::int32_t> keys(drumKeys.begin(), drumKeys.end());
    for (const std::int32_t key : keys) {
        ASSERT_TRUE(render("pad" + std::to_string(key), {key}, {}));
        ASSERT_TRUE(render("rest", {}, {key}));
    }
    ASSERT_TRUE(render("all", keys, {}));
    ASSERT_TRUE(render("rest", {}, keys));
    ASSERT_TRUE(render("open", {46}, {}));
    ASSERT_TRUE(render("choke", {42}, {}));

    std::ostringstream rows;
    rows.precision(9);
    rows << engine::DummyAudioIoDevice::rate << '\n';
    for (const std::int32_t key : keys)
        rows << key << ' ';
    rows << '\n';
    std::vector<std::string> names{"all", "open", "choke"};
    for (const std::int32_t key : keys)
        names.push_back("pad" + std::to_string(key));
    for (const std::string& name : names) {
        rows << name << ':';
        for (const float sample : leftChannel(folder.path + "/" + name + ".wav"))
            rows << ' ' << sample;
        rows << '\n';
    }
    std::string findings;
    EXPECT_TRUE(engine::testsupport::runPythonCheck(drumScript, rows.str(), findings)) << findings;

    EXPECT_EQ(session.stop(), 0) << session.engine.standardError();
}

// The clip of the drum render: kick and open hat on beat 0, the snare on beat 0.5, the closed hat on
// beat 1 (frame 22050 at 120 bpm), which chokes the open hat, its note-off on beat 1.5 choking
// nothing; the open hat's note would hold until beat 3.
struct DrumHit
{
    double beat;
    double length;
    std::int32_t key;
};
constexpr std::array<DrumHit, 4> drumHits = {{{0, 1.5, 36}, {0, 3, 46}, {0.5, 1, 38}, {1, 0.5, 42}}};

// The four-pad drum document with the clip of drumHits and one render task of 4 beats into float
// files in `folder`: the track's output ("drums.wav", the track at -12 dB, its pan centred) and each
// pad's instrument output, before the pads are summed ("pad36.wav" ...).
std::string drumClipDocument(const std::string& folder)
{
    using namespace kvl::core;
    model::test::RenderTaskSpec task;
    task.endBeat = 4;
    task.bitDepth = 2; // float32
    task.subTasks.push_back({folder + "/drums.wav", 0, false, true});
    for (const std::int32_t key : drumKeys)
        task.subTasks.push_back({folder + "/pad" + std::to_string(key) + ".wav", 0, false, true});
    const base::core::SmartPtr<KavelDocument> document = model::test::renderDocument(
        {.tracks = 1, .clips = 1, .notes = std::int32_t(drumHits.size())}, {task});
    auto* track = static_cast<Track*>(document->getTrackGroup()->ownedMainTrackAt(0));
    auto* clip = static_cast<InstrumentNoteClipEvent*>(track->getTimeline()->getClipTimeline()->eventAt(0));
    clip->applyTime(0);
    clip->applyBPM(120);
    NoteEventTimeline* notes =
        static_cast<InstrumentNoteClipContentTimeline*>(clip->getContentTimeline())->getNoteTimeline();
    for (std::size_t i = 0; i < drumHits.size(); ++i) {
        auto* note = static_cast<InstrumentNoteEvent*>(notes->eventAt(std::int32_t(i)));
        note->applyTime(drumHits[i].beat);
        note->applyDuration(drumHits[i].length);
        note->applyPitch(drumHits[i].key);
        note->applyNoteOnVelocity(0.8);
    }
    model::test::ObjectMaker maker;
    addDrumMachine(maker, *track);
    maker.link();
    track->getMixer()->getVolume()->applyValue(0.25);
    track->getMixer()->getPan()->applyValue(0.0);
    // Each pad's file reads the voice combiner of the pad's instrument.
    RenderingTask* rendering = document->queuedRenderingTaskAt(0);
    auto* device = static_cast<NativeDevice*>(track->getDeviceChain()->playbackDeviceAt(0));
    auto* pads = dynamic_cast<DrumPads*>(
        static_cast<DeviceContents*>(device->getDeviceContents())->childComponentAt(1));
    for (std::size_t i = 0; pads && i < drumKeys.size(); ++i) {
        auto* pad = static_cast<NestedDeviceChain*>(pads->nestedDeviceChainAt(std::int32_t(i)));
        auto* contents =
            static_cast<DeviceContents*>(pad->getDeviceChain()->playbackDeviceAt(0)->getDeviceContents());
        Component* combiner = nullptr;
        for (std::int32_t c = 0; c < contents->childComponentsCount(); ++c)
            if (auto* atom =
                    dynamic_cast<kvl::common_atoms::AudioVoiceCombinerAtom*>(contents->childComponentAt(c)))
                combiner = atom;
        model::test::setWeakTarget(rendering->subTaskAt(std::int32_t(i + 1)), "source_object", combiner);
    }
    model::test::numberObjects(document.get());
    return olvest::json_io::writeObjectToText(document.get(), olvest::core::allPropertiesWriteOptions())
        .toUtf8();
}

// numpy's look at the drum clip's render (left channels): the track equals the sum of the four pads'
// outputs at the track's gain (0.25 times the pan law's g(1)); each pad starts at its note's frame
// (within 1 ms); the open
// hat sounds until the closed hat's frame and is silent once the choke's 20 ms release has passed,
// long before its note would end.
const std::string drumClipScript = renderedFilesScript + R"(
starts = dict((int(k), float(b)) for k, b in (p.split('@') for p in lines[1].split()))
failed = []
frame = lambda beat: int(round(beat * rate / 2))
track = files['drums']
pads = [files['pad%d' % k] for k in starts]
if any(len(p) != len(track) for p in pads) or len(track) < 2 * rate:
    print('files of', len(track), [len(p) for p in pads], 'frames'); sys.exit(1)
for k, p in zip(starts, pads):
    at = frame(starts[k])
    above = np.nonzero(np.abs(p) > 1e-3)[0]
    if not len(above) or abs(above[0] - at) > rate / 1000:
        failed.append('pad %d starts at %s, not at %d' % (k, above[0] if len(above) else 'none', at))
gain = 0.25 * (1.18051207 - 0.180355996)
worst = np.max(np.abs(track - gain * sum(pads)))
if worst > 2e-6 or np.max(np.abs(track)) < 0.05:
    failed.append('the track differs from the sum of the pads by %g (peak %g)' % (worst, np.max(np.abs(track))))
hat, opened = frame(starts[42]), files['pad46']
if np.max(np.abs(opened[hat - 512:hat])) < 0.1:
    failed.append('the open hat does not sound up to the choke: %g' % np.max(np.abs(opened[hat - 512:hat])))
rest = np.max(np.abs(opened[hat + int(0.03 * rate):]))
if rest > 1e-4:
    failed.append('the open hat sounds on after the choke: %g' % rest)
if failed:
    print('\n'.join(failed)); sys.exit(1)
)";

// The four-pad drum document playing its clip, rendered from the render queue by kavel-engine
// served by tenvol-appserver: libsndfile reads the track and each pad's output back, and numpy finds
// the track equal to the sum of the pads that ran and the open hat silenced at the closed hat's
// frame by the pads' kind-8 choke.
TEST(EngineProgram, RendersADrumClipAsTheSumOfItsPads)
{
    Folder folder;
    const std::string document = folder.file("document.txt", drumClipDocument(folder.path));
    Server server(configurationText(7), {"--document", "7=" + document});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u)
        << engine.standardError();
    std::string seen;
    ASSERT_TRUE(
        eventually([&] { return invokes(seen += receivedOn(*server.process, "7"), engineConnected); }));
    ASSERT_EQ(server.process->serviceCommand("7", "send " + invokeOnDocument(processRenderQueue)), "ok");
    ASSERT_TRUE(eventually(
        [&] { return invocations(seen += receivedOn(*server.process, "7", 50), finishedRendering) == 1; },
        120000))
        << seen << engine.standardError();
    EXPECT_EQ(finishedResults(seen), std::vector<bool>{true});

    std::ostringstream rows;
    rows.precision(9);
    rows << engine::DummyAudioIoDevice::rate << '\n';
    for (const DrumHit& hit : drumHits)
        rows << hit.key << '@' << hit.beat << ' ';
    rows << '\n';
    std::vector<std::string> names{"drums"};
    for (const std::int32_t key : drumKeys)
        names.push_back("pad" + std::to_string(key));
    for (const std::string& name : names) {
        rows << name << ':';
        for (const float sample : leftChannel(folder.path + "/" + name + ".wav"))
            rows << ' ' << sample;
        rows << '\n';
    }
    std::string findings;
    EXPECT_TRUE(engine::testsupport::runPythonCheck(drumClipScript, rows.str(), findings)) << findings;

    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
}

// Tasks that end with success false, each for its own reason, beside one that renders; a second
// pass over the queue, all of whose tasks are done, does nothing.
TEST(EngineProgram, RenderQueueFailuresEndTheirTaskOnly)
{
    Folder folder;
    auto task = [&](const std::string& name, double start, double end, bool fromPreview, std::int32_t cell,
                    std::int32_t latency = 0) {
        model::test::RenderTaskSpec spec;
        spec.startBeat = start;
        spec.endBeat = end;
        spec.cellOffset = cell;
        spec.subTasks.push_back({folder.path + "/" + name + ".wav", latency, fromPreview});
        return spec;
    };
    // The largest latency a render takes: 60 s at the dummy device's 44.1 kHz.
    const std::int32_t maxLatency = 60 * 44100;
    const std::vector<model::test::RenderTaskSpec> tasks = {
        task("cancelled", 0, 1, true, 0),                     // its cancel flag is set before the queue runs
        task("empty", 2, 2, true, -1),                        // an empty range
        task("backwards", 3, 1, true, -1),                    // a range that ends before it starts
        task("no-outport", 0, 1, false, -1),                  // its source (the document) has no outport
        task("negative-latency", 0, 1, true, -1, -1),         // a latency below 0
        task("huge-latency", 0, 1, true, -1, maxLatency + 1), // a latency past the bound
        task("outside", 0, 1, true, 0x7FFFFFF8), // its cell lies past the meter memory: not cancelled
    };
    const std::string document = folder.file("document.txt", documentText(tasks));
    Server server(configurationText(7), {"--document", "7=" + document});
    ASSERT_EQ(server.process->command("meter-write 8 1"), "ok");
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u);
    std::string seen;
    ASSERT_TRUE(
        eventually([&] { return invokes(seen += receivedOn(*server.process, "7"), engineConnected); }));

    ASSERT_EQ(server.process->serviceCommand("7", "send " + invokeOnDocument(processRenderQueue)), "ok");
    ASSERT_TRUE(eventually([&] {
        return invocations(seen += receivedOn(*server.process, "7", 50), finishedRendering) == 7;
    })) << seen;
    EXPECT_EQ(finishedResults(seen), (std::vector<bool>{false, false, false, false, false, false, true}));
    EXPECT_EQ(invocations(seen, startedRendering), 7);
    for (const char* name :
         {"cancelled", "empty", "backwards", "no-outport", "negative-latency", "huge-latency"})
        EXPECT_FALSE(std::filesystem::exists(folder.path + "/" + name + ".wav")) << name;
    EXPECT_EQ(readBack(folder.path + "/outside.wav").frames, 22050);
    for (const std::string& line :
         {"Exception throw: Render failed: the output latency -1 of " + folder.path +
              "/negative-latency.wav lies outside 0 to " + std::to_string(maxLatency) + " frames\n",
          "Exception throw: Render failed: the output latency " + std::to_string(maxLatency + 1) + " of " +
              folder.path + "/huge-latency.wav lies outside 0 to " + std::to_string(maxLatency) +
              " frames\n"})
        EXPECT_NE(engine.standardOutput().find(line), std::string::npos) << line << engine.standardOutput();
    EXPECT_EQ(server.process->command("meter-read 0"), "0.000000") << "a cancelled task writes no progress";

    // The queue's end is reported after its last task's: waited for, so that it is not taken for a
    // report of the run below.
    ASSERT_TRUE(eventually([&] {
        seen += receivedOn(*server.process, "7", 50);
        const std::vector<std::string> reported = reportedValues(seen, isProcessingRenderingQueue);
        return !reported.empty() && reported.back() == "false";
    })) << seen;

    // Every task is done now: the queue does not run again.
    seen.clear();
    ASSERT_EQ(server.process->serviceCommand("7", "send " + invokeOnDocument(processRenderQueue)), "ok");
    seen += receivedOn(*server.process, "7", 2000);
    EXPECT_EQ(invocations(seen, startedRendering), 0) << seen;
    EXPECT_TRUE(reportedValues(seen, isProcessingRenderingQueue).empty());

    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
}

// A render that the application cancels stops at the slice that sees the flag, in its range and in
// the tail that its latency adds after the range: the task ends with success false, its file is
// closed with what was rendered, and the queue's next task still renders.
TEST(EngineProgram, ARenderHonoursCancelUntilItsLastFrame)
{
    Folder folder;
    auto task = [&](const std::string& name, double end, std::int32_t cell, std::int32_t latency) {
        model::test::RenderTaskSpec spec;
        spec.startBeat = 0;
        spec.endBeat = end;
        spec.cellOffset = cell;
        spec.subTasks.push_back({folder.path + "/" + name + ".wav", latency, true});
        return spec;
    };
    const std::vector<model::test::RenderTaskSpec> tasks = {
        task("in-range", 1e7, 0, 0),        // some 58 days at 120 bpm
        task("in-tail", 1, 64, 60 * 44100), // a beat, then a minute of tail
        task("after", 1, -1, 0),
    };
    ServedDocument run(folder, documentText(tasks));
    AppServerProcess& server = *run.server.process;
    ASSERT_TRUE(run.connect()) << run.seen;

    ASSERT_EQ(run.send(invokeOnDocument(processRenderQueue)), "ok");
    // While the queue runs the application hears nothing more (the model thread renders): a task's
    // first progress value above 0 comes after its first 32 slices. The first task's range would
    // outlast the test; the second's range (some 22 slices) has passed by then, its tail (some
    // 2600 slices) takes longer.
    const auto progressShown = [&](std::int32_t cell) {
        return eventually([&] { return std::stod(server.command("meter-read " + std::to_string(cell))) > 0; },
                          20000, 1);
    };
    ASSERT_TRUE(progressShown(0));
    ASSERT_EQ(server.command("meter-write 8 1"), "ok");
    ASSERT_TRUE(progressShown(64));
    ASSERT_EQ(server.command("meter-write 72 1"), "ok");
    ASSERT_TRUE(eventually([&] {
        return invocations(run.seen += receivedOn(server, "7", 50), finishedRendering) == 3;
    })) << run.seen;
    EXPECT_EQ(finishedResults(run.seen), (std::vector<bool>{false, false, true}));
    EXPECT_GT(readBack(folder.path + "/in-range.wav").frames, 0);
    EXPECT_EQ(readBack(folder.path + "/in-tail.wav").frames, 0) << "its frames come at the tail's end";
    EXPECT_EQ(readBack(folder.path + "/after.wav").frames, 22050);

    EXPECT_EQ(run.stop(), 0) << run.engine.standardError();
}

// While it lives, the engine processes started run with `added` appended to the environment
// variable `name` (a list of options separated by `separator`).
struct EnvironmentAdded
{
    EnvironmentAdded(const char* name, const char* added, char separator) : name(name)
    {
        const char* value = std::getenv(name);
        had = value != nullptr;
        saved = had ? value : "";
        setenv(name, (saved.empty() ? std::string(added) : saved + separator + added).c_str(), 1);
    }
    ~EnvironmentAdded() { had ? setenv(name, saved.c_str(), 1) : unsetenv(name); }
    EnvironmentAdded(const EnvironmentAdded&) = delete;
    EnvironmentAdded& operator=(const EnvironmentAdded&) = delete;
    const char* name;
    std::string saved;
    bool had = false;
};

// While it lives, the engine processes started run with `added` (options of the form "a=b")
// appended to ASAN_OPTIONS.
struct AsanOptionAdded : EnvironmentAdded
{
    explicit AsanOptionAdded(const char* added) : EnvironmentAdded("ASAN_OPTIONS", added, ':') {}
};

// While it lives, the engine processes started do not check for leaks at their end (ASan).
struct LeaksUnchecked : AsanOptionAdded
{
    LeaksUnchecked() : AsanOptionAdded("detect_leaks=0") {}
};

// The application goes away while a render runs, by either of its object connections: the render
// stops within a slice, its file is closed with what was rendered, and the engine ends in order
// with exit code 0 (an endless render that went on would never let it end). The engine runs without
// the sanitizer's leak check here, which alone adds some half a second to any exit; the other tests
// check the same way out for leaks. How fast it ends on a loaded machine is not checked here.
TEST(EngineProgram, ADroppedConnectionStopsARunningRender)
{
    const LeaksUnchecked unchecked;
    for (const char* service : {"7", "engine_configuration"}) {
        SCOPED_TRACE(service);
        Folder folder;
        model::test::RenderTaskSpec endless;
        endless.startBeat = 0;
        endless.endBeat = 1e7;
        endless.subTasks.push_back({folder.path + "/endless.wav", 0, true});
        ServedDocument run(folder, documentText({endless}));
        ASSERT_TRUE(run.connect()) << run.seen;
        ASSERT_EQ(run.send(invokeOnDocument(processRenderQueue)), "ok");
        // The queue has begun (the model thread renders now), and the pre-roll has passed.
        ASSERT_TRUE(eventually([&] {
            run.seen += receivedOn(*run.server.process, "7", 50);
            return !reportedValues(run.seen, isProcessingRenderingQueue).empty();
        })) << run.seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        ASSERT_EQ(run.server.process->serviceCommand(service, "drop"), "ok");
        EXPECT_EQ(run.engine.wait(exitLimitMillis), 0)
            << run.engine.standardOutput() << run.engine.standardError();
        EXPECT_GT(readBack(folder.path + "/endless.wav").frames, 0);
    }
}

// A test render on the dummy device plays the document from where its transport stands. A
// transport that does not play never reaches the end beat: the render fails, leaves no file, and
// the application still hears that it ended.
TEST(EngineProgram, TestRenderOfAStandingTransportEndsWithoutAFile)
{
    Folder folder;
    const std::string document = folder.file("document.txt", documentText({}));
    Server server(configurationText(7), {"--document", "7=" + document});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u);
    std::string seen;
    ASSERT_TRUE(
        eventually([&] { return invokes(seen += receivedOn(*server.process, "7"), engineConnected); }));

    const std::string output = folder.path + "/test-render.wav";
    ASSERT_EQ(server.process->serviceCommand("7", "send " + renderForTestRequest(output, 0, 4)), "ok");
    ASSERT_TRUE(eventually([&] {
        return invocations(seen += receivedOn(*server.process, "7", 50), finishedTestRendering) == 1;
    })) << seen
        << engine.standardError();
    EXPECT_FALSE(std::filesystem::exists(output));

    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
    EXPECT_NE(
        engine.standardOutput().find("Exception throw: The transport stopped advancing before the end beat."),
        std::string::npos)
        << engine.standardOutput();
}

// The transport's handshake with the program on the dummy device, `rounds` times: each start
// request is answered "transport_starting" once and, with `readyAndStop`, ready is answered
// "transport_started" and stop "transport_stopped"; no answer is missing or sent twice.
void runTransportRounds(int rounds, bool readyAndStop)
{
    Folder folder;
    const base::core::SmartPtr<kvl::core::KavelDocument> model =
        model::test::renderDocument({.tracks = 1, .users = 1}, {});
    ASSERT_NE(model->getTransport(), nullptr);
    const std::int32_t transport = model->getTransport()->getObjectId();
    ServedDocument run(folder, *model);
    ASSERT_TRUE(run.connect(60000)) << run.seen << run.engine.standardError();

    const auto ask = [&](std::int32_t request, std::int32_t answer) {
        const int before = invocations(run.seen, answer);
        EXPECT_EQ(run.send(invokeOn(transport, request)), "ok");
        EXPECT_TRUE(eventually([&] {
            return invocations(run.seen += receivedOn(*run.server.process, "7", 50), answer) > before;
        })) << run.seen
            << run.engine.standardError();
        EXPECT_EQ(invocations(run.seen += receivedOn(*run.server.process, "7", 50), answer), before + 1);
    };
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        ask(requestTransportStart, transportStarting);
        if (readyAndStop) {
            ask(transportReadyToStart, transportStarted);
            ask(requestTransportStop, transportStopped);
        }
    }
    EXPECT_EQ(run.stop(), 0) << run.engine.standardError();
}

TEST(EngineProgram, AnswersEachTransportStartRequestAtOnce)
{
    runTransportRounds(3, false);
}

TEST(EngineProgram, StartsAndStopsTheTransportOverAndOver)
{
    runTransportRounds(3, true);
}

// The track's launcher operations (engine to application), its queued action (application to
// engine) and the document's total processing delay.
constexpr std::int32_t launchedOnEngine = 365;
constexpr std::int32_t stoppedOnEngine = 366;
constexpr std::int32_t queuedMatrixAction = 352;
constexpr std::int32_t totalProcessingDelay = 3020;

// Launches as the application hears them. With the transport playing, the application queues the
// launch of the clip in the track's first launcher slot, then the track's stop: the track reports
// "launched_on_engine" with that clip, then "stopped_on_engine", each once, in that order. Under a
// total processing delay of 51,200 frames each report comes no earlier than 200 blocks of the
// dummy device after the request, which takes at least 10 ms a block: 2 s.
TEST(EngineProgram, ReportsLaunchesAndStopsAfterTheProcessingDelay)
{
    Folder folder;
    const base::core::SmartPtr<kvl::core::KavelDocument> model =
        model::test::renderDocument({.tracks = 1, .users = 1}, {});
    // Launch quantisation off: launches happen at the next grid point.
    model->applyLaunchQuantization(&kvl::core::LaunchQuantization::values[1]);
    auto* track = static_cast<kvl::core::Track*>(model->getTrackGroup()->ownedMainTrackAt(0));
    model::test::ObjectMaker maker;
    const auto slot = maker.make<kvl::core::MatrixSlot>();
    const auto clip = maker.make<kvl::core::InstrumentNoteClipEvent>();
    // A looping clip: it plays until stopped, with no follow action.
    clip->applyDuration(4.0);
    auto* content = static_cast<kvl::core::InstrumentNoteClipContentTimeline*>(clip->getContentTimeline());
    kvl::core::CueMarkerTimeline* markers = content->getCueMarkerTimeline();
    markers->applyIsLoopEnabled(true);
    markers->getLoopRegion()->applyDuration(4.0);
    slot->setClip(clip.get());
    track->getMatrixSlots()->insertSlot(slot.get(), 0);
    maker.link();
    model::test::numberObjects(model.get());
    const std::int32_t trackId = track->getObjectId();
    const std::int32_t clipId = clip->getObjectId();
    const std::int32_t transport = model->getTransport()->getObjectId();
    ServedDocument run(folder, *model);
    ASSERT_TRUE(run.connect(60000)) << run.seen << run.engine.standardError();
    const auto send = [&](const std::string& text) { EXPECT_EQ(run.send(text), "ok") << text; };
    send(invokeOn(transport, requestTransportStart));
    send(invokeOn(transport, transportReadyToStart));
    ASSERT_TRUE(eventually([&] {
        return invokes(run.seen += receivedOn(*run.server.process, "7", 50), transportStarted);
    })) << run.seen
        << run.engine.standardError();

    // Queues the action and waits for the operation it is reported by; the report's text and the
    // time it took.
    const auto request = [&](const std::string& actionClass, std::int32_t clipReference,
                             std::int32_t operation) {
        std::string reports;
        const auto start = std::chrono::steady_clock::now();
        send(newObjectChange(trackId, queuedMatrixAction, actionClass, "clip(1310)", clipReference));
        EXPECT_TRUE(eventually([&] {
            reports += receivedOn(*run.server.process, "7", 20);
            return invocations(reports, operation) > 0;
        })) << actionClass
            << "\n"
            << reports << run.engine.standardError();
        return std::make_pair(reports, std::chrono::steady_clock::now() - start);
    };
    std::vector<std::int32_t> launcherReports;
    const auto collect = [&](const std::string& reports) {
        for (const std::int32_t operation : invokedOperations(reports))
            if (operation == launchedOnEngine || operation == stoppedOnEngine)
                launcherReports.push_back(operation);
    };
    const std::string clipArgument = "\"pointer_id(70)\" : " + std::to_string(clipId);

    for (const std::int32_t delay : {0, 51200}) {
        SCOPED_TRACE(delay);
        send(int32Change(1, totalProcessingDelay, delay));
        const auto [launched, launchTook] =
            request("launch_clip_quantized_queued_matrix_action", clipId, launchedOnEngine);
        EXPECT_NE(launched.find(clipArgument), std::string::npos) << launched;
        collect(launched);
        const auto [stopped, stopTook] = request("stop_track_queued_matrix_action", 0, stoppedOnEngine);
        collect(stopped);
        if (delay > 0) {
            EXPECT_GE(launchTook, std::chrono::milliseconds(2000));
            EXPECT_GE(stopTook, std::chrono::milliseconds(2000));
        }
    }
    // Long enough for a further delayed report to arrive.
    collect(receivedOn(*run.server.process, "7", 2500));
    EXPECT_EQ(launcherReports, (std::vector<std::int32_t>{launchedOnEngine, stoppedOnEngine, launchedOnEngine,
                                                          stoppedOnEngine}));
    EXPECT_EQ(run.stop(), 0) << run.engine.standardError();
}

// The configuration's active document service id: 0 opens no document, a later id opens its
// document, a change closes the old document before the new one is opened, the same id sent again
// opens its document afresh, and 0 again leaves none.
TEST(EngineProgram, FollowsTheActiveDocumentServiceId)
{
    Folder folder;
    const std::string document = folder.file("document.txt", documentText());
    Server server(configurationText(0), {"--document", "7=" + document, "--document", "8=" + document});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("engine_configuration", "login 20000").rfind("user=", 0), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.arrivals(), "service ControlSurfaceService\nservice engine_configuration\n");

    const auto change = [&](std::int32_t id) {
        return server.process->serviceCommand("engine_configuration", "send " + activeDocumentChange(id));
    };
    ASSERT_EQ(change(7), "ok");
    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u);
    std::string seen;
    ASSERT_TRUE(
        eventually([&] { return invokes(seen += receivedOn(*server.process, "7"), engineConnected); }));

    ASSERT_EQ(change(8), "ok");
    ASSERT_EQ(server.process->serviceCommand("8", "login 20000").rfind("user=", 0), 0u);
    EXPECT_EQ(server.process->command("ended-before 8 7"), "yes")
        << "the old document went before the new came";
    EXPECT_EQ(server.process->command("closed 7 10000"), "closed");
    EXPECT_EQ(server.arrivals(),
              "service ControlSurfaceService\nservice engine_configuration\nconnection 7\nconnection 8\n");

    // The same id again: the document client ends and a new one reads the document afresh.
    seen.clear();
    receivedOn(*server.process, "8");
    ASSERT_EQ(change(8), "ok");
    EXPECT_TRUE(eventually([&] {
        return server.arrivals() ==
               "service ControlSurfaceService\nservice engine_configuration\nconnection 7\n"
               "connection 8\nconnection 8\n";
    })) << server.arrivals();
    ASSERT_TRUE(eventually([&] {
        return invokes(seen += receivedOn(*server.process, "8"), engineConnected);
    })) << seen;

    ASSERT_EQ(change(0), "ok");
    EXPECT_EQ(server.process->command("closed 8 10000"), "closed");
    EXPECT_FALSE(engine.wait(200));
    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
    EXPECT_TRUE(kvl::kavel_engine::testsupport::sharedObjectsOf(engine.pid()).empty());
}

// After a document that did not connect: the application makes `document` the active one, logs
// it in, and it connects; then the engine ends cleanly when the configuration goes.
void expectTheNextDocumentToConnect(Server& server, EngineRun& engine, const std::string& document,
                                    std::int32_t loginMillis)
{
    ASSERT_EQ(server.process->serviceCommand("engine_configuration",
                                             "send " + activeDocumentChange(std::stoi(document))),
              "ok");
    ASSERT_EQ(
        server.process->serviceCommand(document, "login " + std::to_string(loginMillis)).rfind("user=", 0),
        0u);
    std::string seen;
    EXPECT_TRUE(eventually([&] {
        return invokes(seen += receivedOn(*server.process, document), engineConnected);
    })) << seen
        << engine.standardError();
    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
}

// Running out of memory while the document's nodes are built: the engine, under an address-space
// limit, tells the application why it did not connect, lets that document's engine go and connects
// to the next document.
TEST(EngineProgram, ADocumentBeyondTheEnginesMemoryFailsToConnectAndTheNextConnects)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit leaves and ends the program "
                    "where memory runs out: this test runs in a tree without sanitizers (build/release)";
#endif
    constexpr std::uint64_t addressSpace = std::uint64_t{768} << 20;
    Folder folder;
    // The engine's threads and a small document fit under the limit; the nodes of 2,000 tracks do
    // not while a track costs more than about a third of a megabyte (1,000 tracks came within a few
    // megabytes of the limit and fitted: more tracks once a track costs less).
    const std::string large = folder.file("large.txt", documentText({}, {.tracks = 2000}));
    const std::string small = folder.file("small.txt", documentText());
    Server server(configurationText(0), {"--document", "7=" + large, "--document", "8=" + small});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path, addressSpace);
    ASSERT_EQ(server.process->serviceCommand("engine_configuration", "login 20000").rfind("user=", 0), 0u);
    const auto change = [&](std::int32_t id) {
        return server.process->serviceCommand("engine_configuration", "send " + activeDocumentChange(id));
    };

    ASSERT_EQ(change(7), "ok");
    ASSERT_EQ(server.process->serviceCommand("7", "login 120000").rfind("user=", 0), 0u)
        << engine.standardError();
    std::string seen;
    ASSERT_TRUE(eventually(
        [&] { return invokes(seen += receivedOn(*server.process, "7"), engineFailedToConnect); }, 120000))
        << engine.standardOutput() << engine.standardError();
    EXPECT_NE(seen.find("Out of memory"), std::string::npos) << seen;
    EXPECT_FALSE(invokes(seen, engineConnected));
    EXPECT_TRUE(engine.waitForOutput("Exception throw: Out of memory", 10000)) << engine.standardOutput();

    expectTheNextDocumentToConnect(server, engine, "8", 20000);
}

// The engine's address space limited to what it holds once its configuration is in, with less to
// spare than a thread's stack: the document connection's threads are refused at first. The engine
// still answers that document (it lets its reserve go and connects again) instead of closing the
// connection unanswered, and once the limit is lifted the next document connects. Runs under the
// sanitizers too: the limit comes after their start, and their allocators live in space they
// reserved then.
TEST(EngineProgram, UnderAnAddressSpaceLimitRefusingTheDocumentConnectionsThreadsTheDocumentIsAnswered)
{
    Folder folder;
    const std::string seven = folder.file("seven.txt", documentText());
    const std::string eight = folder.file("eight.txt", documentText());
    Server server(configurationText(0), {"--document", "7=" + seven, "--document", "8=" + eight});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("engine_configuration", "login 120000").rfind("user=", 0), 0u);
    const auto change = [&](std::int32_t id) {
        return server.process->serviceCommand("engine_configuration", "send " + activeDocumentChange(id));
    };
    // The soft limit only: it is the one enforced, and lifting it needs no privilege.
    const auto limitTo = [&](rlim_t bytes) {
        const rlimit limit{bytes, RLIM_INFINITY};
        return prlimit(engine.pid(), RLIMIT_AS, &limit, nullptr) == 0;
    };
    const std::uint64_t held = base::testsupport::heldAddressSpace(engine.pid());
    ASSERT_NE(held, 0u);
    ASSERT_TRUE(limitTo(held + (std::uint64_t{4} << 20)));

    ASSERT_EQ(change(7), "ok");
    ASSERT_EQ(server.process->serviceCommand("7", "login 120000").rfind("user=", 0), 0u)
        << engine.standardError();
    std::string seen;
    // Whether the engine fits under what the reserve frees is not the question: it answers.
    EXPECT_TRUE(eventually(
        [&] {
            seen += receivedOn(*server.process, "7");
            return invokes(seen, engineConnected) || invokes(seen, engineFailedToConnect);
        },
        120000))
        << engine.standardOutput() << engine.standardError();

    ASSERT_TRUE(limitTo(RLIM_INFINITY));
    expectTheNextDocumentToConnect(server, engine, "8", 120000);
}

// Limits the engine's address space (the soft limit only: it is the one enforced, and lifting it
// needs no privilege).
bool limitAddressSpace(EngineRun& engine, rlim_t bytes)
{
    const rlimit limit{bytes, RLIM_INFINITY};
    return prlimit(engine.pid(), RLIMIT_AS, &limit, nullptr) == 0;
}

// The engine's address space once it has let its reserve go for `document`'s connection, whose
// login the server holds back (answer it with "answer-login").
std::uint64_t heldOnceTheReserveIsGone(Server& server, EngineRun& engine, const std::string& document)
{
    EXPECT_EQ(server.process->serviceCommand(document, "hold-login"), "ok");
    // The reserve: a region of 128 MB without access (the sanitizer's own regions without access
    // are of other sizes, or stay).
    constexpr std::uint64_t reserve = std::uint64_t{128} << 20;
    const std::vector<std::uint64_t> candidates =
        base::testsupport::inaccessibleRegionsOf(reserve, engine.pid());
    EXPECT_FALSE(candidates.empty());
    EXPECT_EQ(server.process->serviceCommand("engine_configuration",
                                             "send " + activeDocumentChange(std::stoi(document))),
              "ok");
    EXPECT_EQ(server.process->serviceCommand(document, "held-login 120000"), "held")
        << engine.standardError();
    // The reserve has gone. What is held then may be more than before: outside the sanitizers each
    // of the connection's threads reserves a heap of 64 MB of its own.
    EXPECT_TRUE(eventually(
        [&] {
            const std::vector<std::uint64_t> now =
                base::testsupport::inaccessibleRegionsOf(reserve, engine.pid());
            return std::any_of(candidates.begin(), candidates.end(), [&](std::uint64_t start) {
                return std::find(now.begin(), now.end(), start) == now.end();
            });
        },
        60000));
    return base::testsupport::heldAddressSpace(engine.pid());
}

// Running out of memory while the document itself is read: once the document connection's threads
// run and the engine has let its reserve go, its address space is limited to what it holds and a
// little more than the login response needs. The engine lets what it read go, tells the
// application through the document's root why it did not connect, takes its reserve again and
// connects to the next document. Under AddressSanitizer its allocator gives null for a large block
// past the limit (allocator_may_return_null), which operator new raises as std::bad_alloc; small
// blocks come from space it reserved at its start.
TEST(EngineProgram, ADocumentThatDoesNotFitWhileItIsReadFailsToConnectAndTheNextConnects)
{
    // Data of just under 8 MB, nearly all of it one array of 2,000,000 int32 values. The login
    // response's vector grows in doublings to 8 MB (12 MB at its peak); the document's read then
    // needs a copy of the data and the array's own growth (12 MB at its peak): the limit, 3 times
    // the data and a megabyte, lets the response in and not the document.
    const base::core::SmartPtr<kvl::core::KavelDocument> document = model::test::renderDocument({}, {});
    kvl::core::MediaManager* media = document->getMediaManager();
    ASSERT_NE(media, nullptr);
    auto location = kvl::core::SampleReferencePrimeLocation::newInstance();
    location->applyInterleavedBlockRanges(std::vector<std::int32_t>(2000000, 0));
    media->insertPrimeLocation(location.get(), 0);
    std::vector<std::uint8_t> data;
    olvest::core::CompactBinarySerializationFormat format;
    olvest::core::writeObjectToData(document.get(), data, format, olvest::core::allPropertiesWriteOptions());
    ASSERT_LT(data.size(), std::size_t{8} << 20);
    Folder folder;
    const std::string large =
        folder.file("large.txt", olvest::json_io::writeObjectToText(document.get(),
                                                                    olvest::core::allPropertiesWriteOptions())
                                     .toUtf8());
    const std::string small = folder.file("small.txt", documentText());
    // Freed large blocks go back at once, as they do without the sanitizer.
    const AsanOptionAdded nullForLargeBlocks("allocator_may_return_null=1:quarantine_size_mb=0");
    // Without the sanitizer, glibc gives each thread a heap of its own with 64 MB of address space
    // reserved up front, in which the document would be read whatever the limit: one heap, grown
    // as blocks are needed, meets the limit as the sanitizer's allocator does.
    const EnvironmentAdded oneHeap("GLIBC_TUNABLES", "glibc.malloc.arena_max=1", ':');
    Server server(configurationText(0), {"--document", "7=" + large, "--document", "8=" + small});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("engine_configuration", "login 120000").rfind("user=", 0), 0u);
    std::uint64_t held = 0;
    ASSERT_NO_FATAL_FAILURE(held = heldOnceTheReserveIsGone(server, engine, "7"));
    ASSERT_TRUE(limitAddressSpace(engine, held + 3 * data.size() + (std::uint64_t{1} << 20)));
    ASSERT_EQ(server.process->serviceCommand("7", "answer-login"), "ok");

    std::string seen;
    ASSERT_TRUE(eventually(
        [&] { return invokes(seen += receivedOn(*server.process, "7"), engineFailedToConnect); }, 120000))
        << engine.standardOutput() << engine.standardError();
    EXPECT_NE(seen.find("Out of memory: the document does not fit into the engine's memory"),
              std::string::npos)
        << seen;
    EXPECT_FALSE(invokes(seen, engineConnected));
    EXPECT_TRUE(engine.waitForOutput("Exception throw: Out of memory", 10000)) << engine.standardOutput();

    ASSERT_TRUE(limitAddressSpace(engine, RLIM_INFINITY));
    expectTheNextDocumentToConnect(server, engine, "8", 120000);
}

// Running out of memory while the login response itself is read, before any of the document is:
// the engine prints why, writes engine_failed_to_connect through the root named by the first bytes
// of the document that arrived and closes the document connection (it used to keep it open and
// idle, the application hearing nothing), and once the limit is lifted the next document connects.
// The application is still writing the response when the report goes out: the engine lets it
// finish, so that the report is not lost to a reset connection.
TEST(EngineProgram, ALoginResponseThatDoesNotFitEndsTheLoginAsFailed)
{
    // The document's data of just under 8 MB travels in the login response, whose vector grows in
    // doublings: a limit of half the data and a megabyte stops the response as it is read.
    const base::core::SmartPtr<kvl::core::KavelDocument> document = model::test::renderDocument({}, {});
    kvl::core::MediaManager* media = document->getMediaManager();
    ASSERT_NE(media, nullptr);
    auto location = kvl::core::SampleReferencePrimeLocation::newInstance();
    location->applyInterleavedBlockRanges(std::vector<std::int32_t>(2000000, 0));
    media->insertPrimeLocation(location.get(), 0);
    std::vector<std::uint8_t> data;
    olvest::core::CompactBinarySerializationFormat format;
    olvest::core::writeObjectToData(document.get(), data, format, olvest::core::allPropertiesWriteOptions());
    Folder folder;
    const std::string large =
        folder.file("large.txt", olvest::json_io::writeObjectToText(document.get(),
                                                                    olvest::core::allPropertiesWriteOptions())
                                     .toUtf8());
    const std::string small = folder.file("small.txt", documentText());
    const AsanOptionAdded nullForLargeBlocks("allocator_may_return_null=1:quarantine_size_mb=0");
    const EnvironmentAdded oneHeap("GLIBC_TUNABLES", "glibc.malloc.arena_max=1", ':');
    Server server(configurationText(0), {"--document", "7=" + large, "--document", "8=" + small});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("engine_configuration", "login 120000").rfind("user=", 0), 0u);
    std::uint64_t held = 0;
    ASSERT_NO_FATAL_FAILURE(held = heldOnceTheReserveIsGone(server, engine, "7"));
    ASSERT_TRUE(limitAddressSpace(engine, held + data.size() / 2 + (std::uint64_t{1} << 20)));
    ASSERT_EQ(server.process->serviceCommand("7", "answer-login"), "ok");

    std::string seen;
    ASSERT_TRUE(eventually(
        [&] { return invokes(seen += receivedOn(*server.process, "7"), engineFailedToConnect); }, 120000))
        << engine.standardOutput() << engine.standardError();
    EXPECT_NE(seen.find("Out of memory: the document does not fit into the engine's memory"),
              std::string::npos)
        << seen;
    EXPECT_FALSE(invokes(seen, engineConnected));
    EXPECT_TRUE(engine.waitForOutput("Exception throw: Out of memory", 10000)) << engine.standardOutput();
    EXPECT_EQ(server.process->command("closed 7 10000"), "closed");
    EXPECT_FALSE(engine.wait(200)) << "the engine keeps serving its configuration";

    ASSERT_TRUE(limitAddressSpace(engine, RLIM_INFINITY));
    expectTheNextDocumentToConnect(server, engine, "8", 120000);
}

// Running out of memory while the engine of a small document is built, with little to spare
// once the reserve has gone: the report of the failure needs next to nothing, so the application
// hears why the document did not connect (or that it connected, where the engine fits), and the
// next document connects. Two margins: the engine runs out as its nodes are made, or sooner.
TEST(EngineProgram, AnEngineThatRunsOutWhileItIsBuiltStillReportsWhy)
{
    Folder folder;
    const std::string seven = folder.file("seven.txt", documentText());
    const std::string eight = folder.file("eight.txt", documentText());
    const AsanOptionAdded nullForLargeBlocks("allocator_may_return_null=1:quarantine_size_mb=0");
    for (const std::uint64_t megabytes : {18, 6}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB to spare");
        Server server(configurationText(0), {"--document", "7=" + seven, "--document", "8=" + eight});
        EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
        ASSERT_EQ(server.process->serviceCommand("engine_configuration", "login 120000").rfind("user=", 0),
                  0u);
        std::uint64_t held = 0;
        ASSERT_NO_FATAL_FAILURE(held = heldOnceTheReserveIsGone(server, engine, "7"));
        ASSERT_TRUE(limitAddressSpace(engine, held + (megabytes << 20)));
        ASSERT_EQ(server.process->serviceCommand("7", "answer-login"), "ok");

        std::string seen;
        ASSERT_TRUE(eventually(
            [&] {
                seen += receivedOn(*server.process, "7");
                return invokes(seen, engineConnected) || invokes(seen, engineFailedToConnect);
            },
            120000))
            << engine.standardOutput() << engine.standardError();
        if (invokes(seen, engineFailedToConnect)) {
            EXPECT_NE(seen.find("Out of memory: the document does not fit into the engine's memory"),
                      std::string::npos)
                << seen;
        }
        EXPECT_EQ(engine.standardError().find("crashed"), std::string::npos) << engine.standardError();

        ASSERT_TRUE(limitAddressSpace(engine, RLIM_INFINITY));
        expectTheNextDocumentToConnect(server, engine, "8", 120000);
    }
}

// A configuration that is not a test one needs an audio device: without a selected host interface
// the engine tells the application and lets the document go, and keeps serving.
TEST(EngineProgram, WithoutASelectedAudioInterfaceTheDocumentFailsToConnect)
{
    Folder folder;
    const std::string document = folder.file("document.txt", documentText());
    Server server(configurationText(7, false), {"--document", "7=" + document});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u);
    std::string seen;
    ASSERT_TRUE(eventually([&] {
        return invokes(seen += receivedOn(*server.process, "7"), engineFailedToConnect);
    })) << seen
        << engine.standardOutput() << engine.standardError();
    EXPECT_NE(seen.find("No Audio API selected"), std::string::npos) << seen;
    EXPECT_FALSE(invokes(seen, engineConnected));
    EXPECT_TRUE(engine.waitForOutput("Exception throw: No Audio API selected\n", 10000))
        << engine.standardOutput();
    EXPECT_EQ(server.process->command("closed 7 10000"), "closed");
    EXPECT_FALSE(engine.wait(200)) << "the engine keeps serving its configuration";
    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
}

// Starting the document on a host interface that opens no device fails with the engine's own
// message, after the interface listed its (no) devices at login.
TEST(EngineProgram, AHostInterfaceWithoutADeviceFailsTheDocument)
{
    Folder folder;
    const std::string document = folder.file("document.txt", documentText());
    Server server(configurationSelecting(kvl::preferences::AlsaAudioHostApi::newInstance()),
                  {"--document", "7=" + document});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u);
    std::string seen;
    ASSERT_TRUE(eventually([&] {
        return invokes(seen += receivedOn(*server.process, "7"), engineFailedToConnect);
    })) << seen
        << engine.standardOutput() << engine.standardError();
    EXPECT_NE(seen.find("Couldn't open Audio Device"), std::string::npos) << seen;
    EXPECT_TRUE(engine.waitForOutput("Exception throw: Couldn't open Audio Device\n", 10000))
        << engine.standardOutput();
    const std::string configuration = receivedOn(*server.process, "engine_configuration");
    EXPECT_EQ(invocations(configuration, 5646), 1) << configuration; // begin adding selectable devices
    EXPECT_EQ(invocations(configuration, 5659), 1) << configuration; // finish
    EXPECT_LT(configuration.find("5646"), configuration.find("5659"));
    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
}

// The engine program on a JACK server: the port list reaches the application in order at login,
// and the document's engine runs on the JACK device with the buses' ports.
TEST(EngineProgram, RunsOnAJackServer)
{
    engine::devices::test::DummyJackServer jack("engine-program");
    Folder folder;
    const std::string document = folder.file("document.txt", documentText());
    Server server(jackConfiguration(), {"--document", "7=" + document});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);

    std::string configuration;
    ASSERT_TRUE(eventually([&] {
        return invokes(configuration += receivedOn(*server.process, "engine_configuration"), 5791);
    })) << configuration
        << engine.standardOutput() << engine.standardError();
    // begin, the server's output ports, its input ports, end.
    const std::size_t begin = configuration.find("\"operation_id(81)\" : 5789,");
    const std::size_t output = configuration.find("\"operation_id(81)\" : 5790,");
    const std::size_t input = configuration.find("\"operation_id(81)\" : 5799,");
    const std::size_t end = configuration.find("\"operation_id(81)\" : 5791,");
    EXPECT_LT(begin, output);
    EXPECT_LT(output, input);
    EXPECT_LT(input, end);
    EXPECT_NE(end, std::string::npos);
    EXPECT_EQ(invocations(configuration, 5790), 2) << configuration;
    EXPECT_EQ(invocations(configuration, 5799), 2) << configuration;

    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u);
    std::string seen;
    ASSERT_TRUE(eventually([&] {
        return invokes(seen += receivedOn(*server.process, "7"), engineConnected);
    })) << seen
        << engine.standardOutput() << engine.standardError();
    auto& library = engine::devices::test::loadedJackLibrary();
    jack_status_t status{};
    jack_client_t* probe = library.clientOpen("probe", JackNoStartServer, &status);
    ASSERT_NE(probe, nullptr);
    EXPECT_NE(library.portByName(probe, "Tenvol Studio:Main-L"), nullptr);
    EXPECT_NE(library.portByName(probe, "Tenvol Studio:Main-R"), nullptr);
    library.clientClose(probe);

    // The server going away reaches the application as a dead back end.
    jack.kill(SIGKILL);
    ASSERT_TRUE(eventually([&] {
        return invokes(configuration += receivedOn(*server.process, "engine_configuration"), 5817);
    })) << configuration
        << engine.standardOutput() << engine.standardError();

    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
}

// The document's transport on a JACK server follows JACK's transport. The application's start
// request starts JACK's, whose sync handshake announces transport_starting and holds JACK in
// Starting until the application is ready; then JACK rolls (transport_started) and the engine, as
// timebase master, gives the position in bars and beats; stop stops JACK's transport
// (transport_stopped). Another client's start and stop are announced the same way, and a start
// through Starting is announced once.
TEST(EngineProgram, TheTransportFollowsTheJackTransport)
{
    engine::devices::test::DummyJackServer jack("engine-transport");
    auto& library = engine::devices::test::loadedJackLibrary();
    jack_status_t status{};
    jack_client_t* other = library.clientOpen("other", JackNoStartServer, &status);
    ASSERT_NE(other, nullptr);
    // The handshake waits for the application however loaded the machine is.
    const auto setSyncTimeout =
        reinterpret_cast<int (*)(jack_client_t*, jack_time_t)>(library.getSymbol("jack_set_sync_timeout"));
    ASSERT_EQ(setSyncTimeout(other, 60'000'000), 0);

    Folder folder;
    const base::core::SmartPtr<kvl::core::KavelDocument> model =
        model::test::renderDocument({.tracks = 1, .users = 1}, {});
    const std::int32_t transport = model->getTransport()->getObjectId();
    const std::string document = folder.file(
        "document.txt",
        olvest::json_io::writeObjectToText(model.get(), olvest::core::allPropertiesWriteOptions()).toUtf8());
    Server server(jackConfiguration(), {"--document", "7=" + document});
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u);
    std::string seen;
    ASSERT_TRUE(eventually([&] {
        return invokes(seen += receivedOn(*server.process, "7"), engineConnected);
    })) << seen
        << engine.standardOutput() << engine.standardError();

    jack_position_t position{};
    const auto state = [&] { return library.transportQuery(other, &position); };
    const auto send = [&](std::int32_t operation) {
        EXPECT_EQ(server.process->serviceCommand("7", "send " + invokeOn(transport, operation)), "ok");
    };
    // Waits until the application has heard `operation` `count` times in all.
    const auto heard = [&](std::int32_t operation, int count) {
        return eventually(
            [&] { return invocations(seen += receivedOn(*server.process, "7", 50), operation) >= count; });
    };
    const auto counts = [&] {
        seen += receivedOn(*server.process, "7", 200);
        return std::vector<int>{invocations(seen, transportStarting), invocations(seen, transportStarted),
                                invocations(seen, transportStopped)};
    };
    ASSERT_EQ(state(), JackTransportStopped);

    // From the application.
    send(requestTransportStart);
    ASSERT_TRUE(heard(transportStarting, 1)) << seen << engine.standardError();
    EXPECT_EQ(state(), JackTransportStarting) << "JACK waits for the application";
    EXPECT_EQ(counts(), (std::vector<int>{1, 0, 0}));
    send(transportReadyToStart);
    ASSERT_TRUE(heard(transportStarted, 1)) << seen << engine.standardError();
    EXPECT_EQ(state(), JackTransportRolling);
    // The engine is the timebase master: the document's 4/4 at its tempo, and the bars and beats
    // move on while it rolls.
    ASSERT_TRUE(eventually([&] {
        state();
        return (position.valid & JackPositionBBT) != 0 && (position.bar > 1 || position.beat > 1);
    })) << position.bar
        << " " << position.beat;
    EXPECT_EQ(position.beats_per_bar, 4.0f);
    EXPECT_EQ(position.beat_type, 4.0f);
    EXPECT_EQ(position.ticks_per_beat, 960.0);
    EXPECT_GT(position.beats_per_minute, 0.0);
    send(requestTransportStop);
    ASSERT_TRUE(heard(transportStopped, 1)) << seen << engine.standardError();
    EXPECT_EQ(state(), JackTransportStopped);
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1}));

    // From another client: the same announcements, each once.
    library.transportStart(other);
    ASSERT_TRUE(heard(transportStarting, 2)) << seen << engine.standardError();
    EXPECT_EQ(state(), JackTransportStarting);
    send(transportReadyToStart);
    ASSERT_TRUE(heard(transportStarted, 2)) << seen << engine.standardError();
    library.transportStop(other);
    ASSERT_TRUE(heard(transportStopped, 2)) << seen << engine.standardError();
    EXPECT_EQ(counts(), (std::vector<int>{2, 2, 2}));

    library.clientClose(other);
    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
}

// The engine on the stand-in ASIO driver, which a registry store of the test's own lists: the
// driver's capabilities reach the application at login, and the document connects and runs on the
// driver's buffer switches.
TEST(EngineProgram, RunsOnTheStandInAsioDriver)
{
    namespace prefs = kvl::preferences;
    Folder folder;
    const std::string document = folder.file("document.txt", documentText());
    const std::string identifier = "0a5d1e00-0000-4000-8000-0000000000e1";
    std::filesystem::create_directories(folder.path + "/config/tenvol/registry");
    folder.file("config/tenvol/registry/HKEY_LOCAL_MACHINE.reg", "[SOFTWARE\\ASIO\\Stand-in]\n\"CLSID\"=\"{" +
                                                                     identifier +
                                                                     "}\"\n\"Description\"=\"Stand-in\"\n");
    folder.file("config/tenvol/registry/HKEY_CLASSES_ROOT.reg",
                "[CLSID\\{" + identifier + "}\\InprocServer32]\n@=\"" + TENVOL_ASIO_STANDIN + "\"\n");
    model::test::engineModel();
    auto api = prefs::AsioAudioHostApi::newInstance();
    auto device = prefs::AudioIoDevice::newInstance();
    device->applyName(base::core::String("Stand-in"));
    device->applyIdentifier(base::core::String(identifier.c_str()));
    addMainOutputBus(*device);
    api->insertConfiguredAudioDevice(device.get(), 0);
    api->setSelectedAudioDevice(device.get());
    Server server(configurationSelecting(api), {"--document", "7=" + document});
    // The engine reads the registry store of XDG_CONFIG_HOME, which it inherits.
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string kept = previous ? previous : "";
    setenv("XDG_CONFIG_HOME", (folder.path + "/config").c_str(), 1);
    EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
    if (previous)
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");

    std::string configuration;
    ASSERT_TRUE(eventually([&] {
        return invokes(configuration += receivedOn(*server.process, "engine_configuration"), 5664);
    })) << configuration
        << engine.standardOutput() << engine.standardError();
    EXPECT_EQ(invocations(configuration, 5653), 1) << configuration;
    // preferred, min, max, granularity: 256, 64, 2048, -1; the rates the driver takes, ascending.
    std::size_t at = configuration.find("\"operation_id(81)\" : 5653,");
    for (const char* value : {"256", "64", "2048", "-1"}) {
        at = configuration.find(std::string("\"value(75)\" : ") + value + "\n", at);
        ASSERT_NE(at, std::string::npos) << value << "\n" << configuration;
    }
    EXPECT_NE(configuration.find("data : [44100.0,48000.0,88200.0,96000.0]"), std::string::npos)
        << configuration;

    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u);
    std::string seen;
    ASSERT_TRUE(eventually([&] {
        return invokes(seen += receivedOn(*server.process, "7"), engineConnected);
    })) << seen
        << engine.standardOutput() << engine.standardError();
    // The device opened and started (a failure is reported instead of the connection); the driver's
    // timer runs the engine until the configuration connection closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.process->serviceCommand("engine_configuration", "drop"), "ok");
    EXPECT_EQ(engine.wait(exitLimitMillis), 0) << engine.standardError();
    EXPECT_EQ(engine.standardOutput().find("Exception"), std::string::npos) << engine.standardOutput();
}

// The application's side of the WASAPI run: the endpoints at login, the notifications, the
// document playing on the stand-in and the endpoint unplugged.
void playTheApplication(Server& server, base::testsupport::WasapiStandIn& standIn,
                        base::testsupport::WasapiStandInEndpoint& speakers)
{
    // begin, the named endpoints (capture first, the unplugged one listed), the defaults ("" for
    // the missing capture default), finish.
    std::string configuration;
    ASSERT_TRUE(eventually([&] {
        return invokes(configuration += receivedOn(*server.process, "engine_configuration"), 5673);
    })) << configuration;
    const auto at = [&](std::int32_t operation) {
        return configuration.find("\"operation_id(81)\" : " + std::to_string(operation) + ",");
    };
    EXPECT_EQ(invocations(configuration, 5670), 1) << configuration;
    EXPECT_EQ(invocations(configuration, 5671), 1) << configuration;
    EXPECT_EQ(invocations(configuration, 5672), 2) << configuration;
    EXPECT_LT(at(5670), at(5671));
    EXPECT_LT(at(5671), at(5672));
    EXPECT_LT(at(5672), at(5890));
    EXPECT_LT(at(5890), at(5891));
    EXPECT_LT(at(5891), at(5673));
    EXPECT_NE(configuration.find("Headphones"), std::string::npos) << configuration;

    // A new default renderer reaches the application; another role's change does not.
    const base::core::String headphones("hp");
    standIn.notify([&](base::core::WasapiNotificationClient& client) {
        client.onDefaultDeviceChanged(base::core::WasapiDataFlow::render, base::core::WasapiRole::console,
                                      &headphones);
        client.onDefaultDeviceChanged(base::core::WasapiDataFlow::render, base::core::WasapiRole::multimedia,
                                      &headphones);
    });
    ASSERT_TRUE(eventually([&] {
        return invocations(configuration += receivedOn(*server.process, "engine_configuration"), 5890) == 2;
    })) << configuration;

    ASSERT_EQ(server.process->serviceCommand("7", "login 20000").rfind("user=", 0), 0u);
    std::string seen;
    ASSERT_TRUE(eventually([&] {
        return invokes(seen += receivedOn(*server.process, "7"), engineConnected);
    })) << seen;
    std::shared_ptr<base::testsupport::WasapiStandInClient> client = speakers.lastClient();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(eventually([&] { return client->played().size() >= 4 * 480 * 2 * sizeof(float); }));

    speakers.unplugged = true;
    ASSERT_TRUE(eventually([&] {
        return invokes(configuration += receivedOn(*server.process, "engine_configuration"), 5817);
    })) << configuration;
    configuration += receivedOn(*server.process, "engine_configuration", 300);
    EXPECT_EQ(invocations(configuration, 5817), 1) << configuration;
    EXPECT_NE(configuration.find("Device made unavailable"), std::string::npos) << configuration;
}

// The engine on WASAPI endpoints. No endpoint provider exists on this system, so the engine process
// runs in the test's own process, where the stand-in provider is installed, and talks to the
// application server over loopback TCP like the program does: the endpoints reach the application
// at login in order, the default-device notifications become operations, the document connects
// and plays on the stand-in's clock, and unplugging the endpoint reaches the application once.
TEST(EngineInProcess, RunsOnTheWasapiStandIn)
{
    namespace prefs = kvl::preferences;
    using base::testsupport::WasapiStandIn;
    using base::testsupport::WasapiStandInEndpointSpec;
    const auto endpoint = [](const char* id, const char* name, base::core::WasapiDataFlow flow,
                             std::uint32_t state) {
        WasapiStandInEndpointSpec spec;
        spec.id = base::core::String(id);
        spec.name = base::core::String(name);
        spec.parentName = base::core::String("Card");
        spec.parentIdentifier = base::core::String("PCI\\1");
        spec.parentVendor = base::core::String("Vendor");
        spec.flow = flow;
        spec.state = state;
        return spec;
    };
    auto standIn = std::make_shared<WasapiStandIn>();
    standIn->add(
        endpoint("mic", "Microphone", base::core::WasapiDataFlow::capture, base::core::wasapiStateActive));
    auto speakers = standIn->add(
        endpoint("spk", "Speakers", base::core::WasapiDataFlow::render, base::core::wasapiStateActive));
    standIn->add(endpoint("blank", "", base::core::WasapiDataFlow::render, base::core::wasapiStateActive));
    standIn->add(
        endpoint("hp", "Headphones", base::core::WasapiDataFlow::render, base::core::wasapiStateUnplugged));
    standIn->defaultRender = base::core::String("spk");
    base::core::installWasapiProvider(standIn);
    struct Uninstall
    {
        ~Uninstall() { base::core::installWasapiProvider(nullptr); }
    } uninstall;

    // The model's modules are installed once per process and the engine running here installs
    // them for itself, so a child process writes the document and the configuration.
    Folder folder;
    const std::string document = folder.path + "/document.txt";
    const std::string configurationFile = folder.path + "/configuration.txt";
    const pid_t writer = fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
        try {
            folder.file("document.txt", documentText());
            model::test::engineModel();
            auto api = prefs::WasapiAudioHostApi::newInstance();
            auto device = prefs::AudioIoDevice::newInstance();
            device->applyName(base::core::String("Speakers"));
            device->applyIdentifier(base::core::String("spk"));
            device->applySelectedSampleRate(48000);
            addMainOutputBus(*device);
            api->insertConfiguredAudioOutputDevice(device.get(), 0);
            api->setSelectedAudioOutputDevice(device.get());
            folder.file("configuration.txt", configurationSelecting(api));
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream configurationText(configurationFile);
    const std::string configuration0((std::istreambuf_iterator<char>(configurationText)),
                                     std::istreambuf_iterator<char>());
    Server server(configuration0, {"--document", "7=" + document});

    // The engine runs on this thread, as on a program's main thread (its crash handler takes over
    // the thread's signal stack); the application's side of the test runs on another, and lets
    // the engine go when it is done.
    setenv("TENVOL_METER_MEMORY", server.meter.c_str(), 1);
    std::thread application([&] {
        playTheApplication(server, *standIn, *speakers);
        server.process->serviceCommand("engine_configuration", "drop");
    });
    kvl::kavel_engine::EngineProcess process;
    const int exitCode = process.run({server.port()});
    application.join();
    EXPECT_EQ(exitCode, 0);
}

// The configuration's crash request ends the engine in any configuration, through its crash
// handling (the crash report is written); the document's audio-thread crash acts only in a test
// configuration. (Outside a test configuration a document has no engine yet, for want of an audio
// device: its audio thread's crash has no row.)
TEST(EngineProgram, CrashRequestsEndTheEngineThroughItsCrashHandling)
{
    struct Case
    {
        const char* name;
        const char* service;
        std::int32_t operation;
        bool isTest;
    };
    const Case cases[] = {
        {"crash_engine, test", "engine_configuration", 4797, true},
        {"crash_engine, not a test", "engine_configuration", 4797, false},
        {"crash_engine_audio_thread, test", "7", 4856, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string document = folder.file("document.txt", documentText());
        Server server(configurationText(c.service == std::string("7") ? 7 : 0, c.isTest),
                      {"--document", "7=" + document});
        EngineRun engine(KAVEL_ENGINE, {server.port()}, server.meter, folder.path);
        ASSERT_EQ(server.process->serviceCommand(c.service, "login 20000").rfind("user=", 0), 0u);
        if (c.service == std::string("7") && c.isTest) {
            std::string seen;
            ASSERT_TRUE(eventually(
                [&] { return invokes(seen += receivedOn(*server.process, "7"), engineConnected); }));
        }
        const std::string request =
            R"({ class : "olvest_protocol.invoke_operation_request", data : { object_id : 1, )"
            R"(operation_id : )" +
            std::to_string(c.operation) + ", arguments : [ ] } }";
        ASSERT_EQ(server.process->serviceCommand(c.service, "send " + request), "ok");
        const std::optional<int> code = engine.wait(exitLimitMillis);
        ASSERT_TRUE(code.has_value());
        EXPECT_NE(*code, 0);
        EXPECT_TRUE(std::filesystem::exists(folder.path + "/EngineCrash.info"));
    }
}

// A broken or hostile application on loopback: requests the engine refuses (the identity of an
// object, a delay beyond ten minutes) are logged and the connection goes on; bytes that are no
// object of the protocol end the document connection with one line and exit code 2, never 0.
TEST(HostilePeer, RefusedRequestsAreLoggedAndBrokenBytesEndTheEngineAsNoOrderlyClose)
{
    Folder folder;
    ServedDocument served(folder, *model::test::renderDocument({}, {}));
    ASSERT_TRUE(served.connect()) << served.engine.standardError();
    EngineRun& engine = served.engine;

    // The document (object 1): its identity, then its total processing delay past ten minutes.
    ASSERT_EQ(served.send(int32Change(1, 14, 5)), "ok");
    ASSERT_EQ(served.send(int32Change(1, 3020, 2147483647)), "ok");
    EXPECT_TRUE(eventually([&] {
        const std::string errors = engine.standardError();
        return errors.find("is its identity managed_object_ID, which only the client gives") !=
                   std::string::npos &&
               errors.find("Refused kavel_core.kavel_document.total_processing_delay = 2147483647") !=
                   std::string::npos;
    })) << engine.standardError();
    // The connection went on: a request naming the document by its id still reaches it.
    ASSERT_EQ(served.send(int32Change(1, 3020, 64)), "ok");

    ASSERT_EQ(served.server.process->serviceCommand("7", "send-bytes ffffffffffffffff"), "ok");
    const std::optional<int> code = engine.wait(exitLimitMillis);
    ASSERT_TRUE(code.has_value()) << engine.standardError();
    EXPECT_EQ(*code, kvl::kavel_engine::EngineProcess::protocolViolationExitCode) << engine.standardError();
    EXPECT_TRUE(hasLineStarting(engine.standardError(),
                                "Document connection ended: the application broke the protocol: "))
        << engine.standardError();
}

// The bytes as hex digits, for the stand-in server's send-bytes.
std::string hexOf(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Bytes that end the document connection as a protocol violation: the engine says so in one line
// that names the cause and exits with code 2, having applied nothing of them.
void expectAViolation(ServedDocument& served, const std::string& cause)
{
    EngineRun& engine = served.engine;
    const std::optional<int> code = engine.wait(exitLimitMillis);
    ASSERT_TRUE(code.has_value()) << engine.standardError();
    EXPECT_EQ(*code, kvl::kavel_engine::EngineProcess::protocolViolationExitCode) << engine.standardError();
    const std::string line = "Document connection ended: the application broke the protocol: " + cause;
    EXPECT_TRUE(hasLineStarting(engine.standardError(), line)) << engine.standardError();
    const std::string errors = engine.standardError();
    EXPECT_EQ(errors.find("Document connection ended"), errors.rfind("Document connection ended")) << errors;
}

// A composite request that lists itself (by a back-reference to itself) would apply itself until
// the stack ran out: the stand-in server's own reader refuses its text, and its bytes end the
// engine's document connection as a violation.
TEST(HostilePeer, ACompositeRequestHoldingItselfIsRefusedAsAViolation)
{
    Folder folder;
    ServedDocument served(folder, *model::test::renderDocument({}, {}));
    ASSERT_TRUE(served.connect()) << served.engine.standardError();

    olvest::protocol::ProtocolModel::instance();
    const auto composite = olvest::protocol::CompositeRequest::create();
    composite->append(olvest::protocol::Int32ValueChangeRequest::create(1, 3020, 64).get());
    composite->append(composite.get());
    std::vector<std::uint8_t> bytes;
    olvest::core::writeObjectToData(composite.get(), bytes,
                                    olvest::core::CompactBinarySerializationFormat::instance(),
                                    olvest::core::defaultWriteOptions());
    const std::string text =
        olvest::json_io::writeObjectToText(composite.get(), olvest::core::defaultWriteOptions()).toUtf8();
    composite->clearRequests();

    const std::string refusal = "olvest_protocol.composite_request read for relationship requests in class "
                                "olvest_protocol.composite_request holds the object that would hold it";
    const std::string answer = served.send(text);
    EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
    EXPECT_NE(answer.find(refusal), std::string::npos) << answer;
    ASSERT_EQ(served.server.process->serviceCommand("7", "send-bytes " + hexOf(bytes)), "ok");
    expectAViolation(served, "An object of class " + refusal);
}

// A message cut short by the application's close is no orderly end of the connection: the engine
// reports the violation in one line and exits with code 2, not 0. A close between messages stays
// the orderly end (see the tests that drop the connection).
TEST(HostilePeer, AMessageCutShortByACloseIsAViolation)
{
    Folder folder;
    ServedDocument served(folder, *model::test::renderDocument({}, {}));
    ASSERT_TRUE(served.connect()) << served.engine.standardError();
    AppServerProcess& server = *served.server.process;
    const std::int64_t sent = std::stoll(server.serviceCommand("7", "sent"));
    // The first eight bytes of an int32 change request: its class and its object id.
    ASSERT_EQ(server.serviceCommand("7", "send-bytes 0000004900000001"), "ok");
    ASSERT_EQ(server.serviceCommand("7", "wait-sent " + std::to_string(sent + 1) + " 10000"),
              std::to_string(sent + 1));
    ASSERT_EQ(server.serviceCommand("7", "drop"), "ok");
    expectAViolation(served, "The connection ended inside an object.");
}

// The stand-in application's waits are bounded: a time beyond ten minutes, or one that no clock
// can add, is refused as it is read.
TEST(HostilePeer, TheStandInServerRefusesWaitsItCannotKeep)
{
    Server server(configurationText(0));
    for (const char* line : {"closed 7 9223372036854775807", "closed 7 600001", "closed 7 -1"})
        EXPECT_EQ(server.process->command(line), "error: expected a service and a time from 0 to 600000 ms")
            << line;
    for (const char* line : {"midi-take 1 9223372036854775807", "midi-take 1 -9223372036854775807"})
        EXPECT_EQ(server.process->command(line), "error: expected a count and a time from 0 to 600000 ms")
            << line;
    EXPECT_EQ(server.process->command("closed 7 0"), "open");
}

// --- Plug-in devices in a served document

constexpr std::int32_t pluginDeviceState = 929;

enum class Hosting { inProcess, shared, sandboxed };

// Puts a plug-in device that loads `library` (64-bit) at the end of the track's chain, enabled and
// active, hosted as `hosting` says; with `emptyOutputSlot`, without the made-up output effect chain.
// As the track's instrument (`instrument`), the device takes the chain's notes and no audio.
void addPlugin(kvl::core::Track& track, const std::string& library, Hosting hosting, bool emptyOutputSlot,
               bool instrument = false)
{
    model::test::ObjectMaker maker;
    kvl::core::DeviceChain& chain = *track.getDeviceChain();
    maker.addPluginDevice(chain);
    maker.link();
    kvl::core::Device& device = *chain.deviceAt(chain.devicesCount() - 1);
    device.applyEffectiveActive(true);
    // The application declares the device's ports from the plug-in's buses; the engine reads them
    // once, when it builds the device. Without an audio output the device passes its input on and
    // never calls the plug-in.
    device.applyHasAudioInput(!instrument);
    device.applyHasNoteInput(instrument);
    device.applyHasAudioOutput(true);
    if (instrument)
        chain.applyPositionOfFirstInstrument(chain.devicesCount() - 1);
    if (kvl::core::DeviceEnabledValueAtom* enabled = device.getEnabled())
        enabled->applyValue(true);
    auto& contents = *static_cast<kvl::core::PluginDeviceContents*>(device.getDeviceContents());
    // The made-up output effect chain holds no device; its mixer's new volume atom holds 0, as every
    // new value atom does until the application gives it its value, which here is unity. An empty
    // slot passes the plug-in's output straight on.
    if (emptyOutputSlot)
        contents.getOutputFxChain()->setNestedDeviceChain(nullptr);
    else if (kvl::core::NestedDeviceChain* effects = contents.getOutputFxChain()->getNestedDeviceChain())
        effects->getMixer()->getVolume()->applyValue(1.0);
    contents.setPluginLocation(base::core::String::fromUtf8(library.c_str()));
    contents.setShouldRunInEngineProcess(hosting == Hosting::inProcess);
    contents.setShouldRunInSeparateHostProcess(hosting == Hosting::sandboxed);
    contents.setIs64Bit(true);
}

// How many times the engine reported a plug-in device in `state` (3 "loaded", 5 "crashed").
int stateReports(const std::string& seen, int state = 3)
{
    const std::string mark = "\"property_id(82)\" : " + std::to_string(pluginDeviceState) + ",";
    const std::string value = "\"enum_value_id(56)\" : ";
    int reports = 0;
    for (std::size_t at = seen.find(mark); at != std::string::npos; at = seen.find(mark, at + 1)) {
        const std::size_t found = seen.find(value, at);
        reports += found != std::string::npos && std::stoi(seen.substr(found + value.size())) == state;
    }
    return reports;
}

constexpr std::array<Hosting, 3> everyHosting = {Hosting::inProcess, Hosting::shared, Hosting::sandboxed};

// Three tracks each playing its clip's notes into the atom instrument, with one render task of 4
// beats (2 s at 120 bpm) of each track into the float file "track-<n>.wav" in `folder`; with
// `library`, a plug-in device loading it behind each track's instrument, hosted as `hostings` says in
// track order (the first track's loading `firstLibrary` instead, when given).
std::string threeTrackDocument(const std::string& folder, const char* library,
                               const std::array<Hosting, 3>& hostings, bool emptyOutputSlot,
                               const char* firstLibrary = nullptr)
{
    model::test::RenderTaskSpec task;
    task.endBeat = 4;
    task.bitDepth = 2; // float32
    for (int t = 0; t < 3; ++t)
        task.subTasks.push_back({folder + "/track-" + std::to_string(t) + ".wav", 0, false, true});
    const base::core::SmartPtr<kvl::core::KavelDocument> document = model::test::renderDocument(
        {.tracks = 3, .clips = 3, .notes = 24, .instrument = true, .instrumentOnEveryTrack = true}, {task});
    kvl::core::RenderingTask* rendering = document->queuedRenderingTaskAt(0);
    for (int t = 0; t < 3; ++t) {
        auto* track = static_cast<kvl::core::Track*>(document->getTrackGroup()->ownedMainTrackAt(t));
        model::test::setWeakTarget(rendering->subTaskAt(t), "source_object", track);
        if (library)
            addPlugin(*track, t == 0 && firstLibrary ? firstLibrary : library, hostings[std::size_t(t)],
                      emptyOutputSlot);
    }
    model::test::numberObjects(document.get());
    return olvest::json_io::writeObjectToText(document.get(), olvest::core::allPropertiesWriteOptions())
        .toUtf8();
}

// Serves `document`, whose render task writes "track-<n>.wav" for each of `trackCount` tracks into
// `folder`, waits until `plugins` of its plug-ins have loaded (and `crashesFirst` were reported
// "crashed", `refusedFirst` "could_not_load_plugin"), does `beforeRender` while the engine's slices
// run, renders its queue, waits until `crashes` in all were reported "crashed" (a host that dies in
// the render is told of from the thread that watches it, which may come after the render's end), and
// reads the tracks' files back (empty ones on failure); what the application received in `seen`.
std::vector<std::vector<float>> renderServed(const Folder& folder, const std::string& document,
                                             int trackCount, int plugins, std::string& seen,
                                             int crashesFirst = 0, int refusedFirst = 0,
                                             const std::function<void(ServedDocument&)>& beforeRender = {},
                                             int crashes = 0)
{
    ServedDocument run(folder, document);
    std::vector<std::vector<float>> tracks(static_cast<std::size_t>(trackCount));
    if (run.connect(60000) &&
        eventually(
            [&] {
                run.seen += receivedOn(*run.server.process, "7", 50);
                return stateReports(run.seen) >= plugins && stateReports(run.seen, 5) >= crashesFirst &&
                       stateReports(run.seen, 4) >= refusedFirst;
            },
            60000) &&
        (!beforeRender || (beforeRender(run), true)) &&
        run.send(invokeOnDocument(processRenderQueue)) == "ok" &&
        eventually(
            [&] {
                return invocations(run.seen += receivedOn(*run.server.process, "7", 50), finishedRendering) ==
                       1;
            },
            120000) &&
        eventually(
            [&] {
                run.seen += receivedOn(*run.server.process, "7", 50);
                return stateReports(run.seen, 5) >= crashes;
            },
            60000)) {
        for (int t = 0; t < trackCount; ++t) {
            SF_INFO info{};
            tracks[std::size_t(t)] = readFrames(folder.path + "/track-" + std::to_string(t) + ".wav", info);
        }
    }
    EXPECT_EQ(run.stop(), 0) << run.engine.standardError();
    seen = run.seen + run.engine.standardError();
    return tracks;
}

// Serves the three-track document (with `library` behind each instrument, when given, hosted as
// `hostings` says, and `firstLibrary` in its place on the first track) and renders it as
// renderServed does.
std::vector<std::vector<float>> renderTracks(const char* library, std::string& seen,
                                             const std::array<Hosting, 3>& hostings = everyHosting,
                                             bool emptyOutputSlot = true, const char* firstLibrary = nullptr,
                                             int crashesFirst = 0, int crashes = 0)
{
    Folder folder;
    return renderServed(folder,
                        threeTrackDocument(folder.path, library, hostings, emptyOutputSlot, firstLibrary), 3,
                        library ? 3 : 0, seen, crashesFirst, 0, {}, crashes);
}

// Each track's atom instrument behind a plug-in device that loaded the halving test plug-in, hosted
// in the engine's process, in the shared host and in a sandboxed host of its own, its output through
// the device's output effect chain (an empty nested chain and its mixer at unity): the three load,
// the render ends, and every file is the instrument's at half its level, so the plug-in ran and its
// output chain passed it on.
TEST(EnginePlugins, TracksWithTheHalvingPluginLoadedInEveryHostRenderAtHalfLevel)
{
    std::string seen;
    const std::vector<std::vector<float>> plain = renderTracks(nullptr, seen);
    const std::vector<std::vector<float>> halved =
        renderTracks(TENVOL_TESTPLUGIN_DIR "/tvt-half.so", seen, everyHosting, false);
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(plain[t].size(), 2u * 88200u) << seen;
        ASSERT_EQ(halved[t].size(), plain[t].size()) << seen;
        float peak = 0;
        for (float v : plain[t])
            peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.01f);
        // The device silences what falls below its smallest sound (the instrument's release tail).
        std::size_t differing = 0;
        for (std::size_t i = 0; i < plain[t].size(); ++i)
            // The plain file clips at full scale; the halved one keeps what lies above it.
            differing += std::abs(plain[t][i]) >= 1.0f
                             ? std::abs(halved[t][i]) < 0.5f - 1.6e-5f
                             : std::abs(halved[t][i] - 0.5f * plain[t][i]) > 1.6e-5f;
        EXPECT_EQ(differing, 0u);
    }
}

// The block-size spy behind each track's instrument, in the engine's process, the shared host and
// a sandboxed host: it plays the frames of each process call (left) and the block size it was told
// (right). Every hosting tells it the same block size, the one it is called with: each file's right
// channel holds one value, the same in all three, and the calls bring that many frames.
TEST(EnginePlugins, EveryHostingTellsAPlugInTheBlockSizeItIsCalledWith)
{
    std::string seen;
    const std::vector<std::vector<float>> tracks =
        renderTracks(TENVOL_TESTPLUGIN_DIR "/tvt-blockspy.so", seen, everyHosting, true);
    std::set<float> told;
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(tracks[t].size(), 2u * 88200u) << seen;
        std::size_t sounding = 0, whole = 0;
        for (std::size_t i = 0; i < tracks[t].size(); i += 2) {
            const float frames = tracks[t][i], block = tracks[t][i + 1];
            if (block == 0.0f)
                continue;
            ++sounding;
            told.insert(block);
            whole += frames == block;
            EXPECT_LE(frames, block) << i / 2;
        }
        EXPECT_GT(sounding, 44100u);
        // Only a render's last call may be shorter.
        EXPECT_GE(whole + 1024, sounding) << tracks[t][20000] << " " << tracks[t][20001];
    }
    EXPECT_EQ(told.size(), 1u) << seen;
    // The hosts' normal ends print nothing.
    EXPECT_EQ(seen.find("Lost connection on audio thread"), std::string::npos) << seen;
}

// The process counter behind each track's instrument, in the engine's process, the shared host and
// a sandboxed host, rendered as soon as the three report "loaded", while the engine's slices stay
// late from the first "loaded" until the render stops them (TENVOL_TEST_LATE_SLICES_AFTER_LOAD: the
// device thread takes none of the commands posted meanwhile, as on a busy machine it may miss them
// for a slice or two): the render takes every instance all the same and calls each plug-in in every
// slice of its range, from its own switch-on, so that every track's file counts one call per slice
// from its first frame to its last.
TEST(EnginePlugins, ARenderRightAfterTheLoadedStatesCallsEveryPlugInInEverySlice)
{
    const base::testsupport::ScopedEnvironment late("TENVOL_TEST_LATE_SLICES_AFTER_LOAD", "1");
    std::string seen;
    const std::vector<std::vector<float>> tracks =
        renderTracks(TENVOL_TESTPLUGIN_DIR "/tvt-counter.so", seen, everyHosting, true);
    constexpr std::size_t slice = 256; // the dummy device's block, and the render's slice
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(tracks[t].size(), 2u * 88200u) << seen;
        // The left channel: the count of the calls since the switch-on, in the track's gain.
        const float step = tracks[t][0];
        if (!(step > 0.0f)) {
            ADD_FAILURE() << "the render's first slice did not call the plug-in";
            continue;
        }
        std::size_t wrong = 0, first = 0;
        for (std::size_t frame = 0; frame < tracks[t].size() / 2; ++frame) {
            const float expected = step * float(frame / slice + 1);
            if (std::abs(tracks[t][2 * frame] - expected) > 1e-4f * expected && wrong++ == 0)
                first = frame;
        }
        EXPECT_EQ(wrong, 0u) << "from frame " << first << ": " << tracks[t][2 * first] << " in place of "
                             << step * float(first / slice + 1);
    }
    EXPECT_EQ(stateReports(seen), 3) << seen;
}

// The chunk-reversing plug-in behind each track's instrument, hosted in the engine's process, then
// in the shared host, then in sandboxed hosts: since it hears the block size it is called with in
// each, the three renders are the same, bit for bit, and not silent.
TEST(EnginePlugins, APlugInWorkingInChunksOfItsBlockRendersTheSameInEveryHosting)
{
    std::vector<std::vector<std::vector<float>>> renders;
    for (const Hosting hosting : everyHosting) {
        std::string seen;
        renders.push_back(renderTracks(TENVOL_TESTPLUGIN_DIR "/tvt-chunkreverse.so", seen,
                                       {hosting, hosting, hosting}, true));
        for (const std::vector<float>& track : renders.back())
            ASSERT_EQ(track.size(), 2u * 88200u) << seen;
    }
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        float peak = 0;
        for (float v : renders[0][t])
            peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.01f);
        EXPECT_TRUE(renders[1][t] == renders[0][t]) << "the shared host differs";
        EXPECT_TRUE(renders[2][t] == renders[0][t]) << "a sandboxed host differs";
    }
}

// Renders the three-track document with `library` behind each track's instrument in the engine's
// process, the shared host and a sandboxed host, none of which may load it: each device is reported
// "could_not_load_plugin" with the file and what is wrong with it (`fault`), the render ends with
// every file whole, and the engine exits 0, unharmed by a signal.
void expectRefusedInEveryHosting(const Folder& folder, const std::string& library, const char* fault)
{
    std::string seen;
    const std::vector<std::vector<float>> tracks = renderServed(
        folder, threeTrackDocument(folder.path, library.c_str(), everyHosting, true), 3, 0, seen, 0, 3);
    for (std::size_t t = 0; t < 3; ++t)
        EXPECT_EQ(tracks[t].size(), 2u * 88200u) << seen;
    EXPECT_EQ(stateReports(seen, 4), 3) << seen;
    const std::string reason = "\"ImageLoad for VST plug-in " + library + " failed: its ";
    int refusals = 0;
    for (const std::string& error : reportedValues(seen, 3146))
        refusals += error.rfind(reason, 0) == 0 && error.find(fault) != std::string::npos;
    EXPECT_EQ(refusals, 3) << seen;
    EXPECT_EQ(seen.find("SIGBUS"), std::string::npos);
    EXPECT_EQ(seen.find("SIGSEGV"), std::string::npos);
}

// The halving plug-in's library cut to half its size: mapped, it would end its process with SIGBUS
// (the engine's own, in process).
TEST(EnginePlugins, ACutLibraryIsRefusedInEveryHostingAndTheRenderGoesOn)
{
    Folder folder;
    const std::string cut = folder.path + "/cut-half.so";
    std::filesystem::copy_file(TENVOL_TESTPLUGIN_DIR "/tvt-half.so", cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    expectRefusedInEveryHosting(folder, cut, "loadable segment ");
}

// Debian's MVerb (package dpf-plugins-vst), a reverb.
constexpr const char* mverbLibrary = "/usr/lib/vst/MVerb-vst.so";

// MVerb with its program headers damaged in three ways that the loader would trust into a SIGSEGV
// (in the engine's process, the engine's end).
TEST(EnginePlugins, ALibraryWithDamagedProgramHeadersIsRefusedInEveryHostingAndTheRenderGoesOn)
{
    if (!std::filesystem::exists(mverbLibrary))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    for (const char* name :
         {"dynamic section outside the memory", "code out of order", "GNU_RELRO past the data"}) {
        SCOPED_TRACE(name);
        const auto damage =
            std::find_if(base::testsupport::headerDamages.begin(), base::testsupport::headerDamages.end(),
                         [&](const auto& d) { return std::string(d.name) == name; });
        ASSERT_NE(damage, base::testsupport::headerDamages.end());
        Folder folder;
        const std::string copy = folder.path + "/damaged.so";
        ASSERT_TRUE(base::testsupport::writeDamagedCopy(mverbLibrary, copy, *damage));
        expectRefusedInEveryHosting(folder, copy, damage->fault);
    }
}

// Debian's amsynth (package amsynth), a subtractive synthesizer; its first preset sounds a saw-like
// tone whose fundamental is its strongest partial.
constexpr const char* amsynthLibrary = "/usr/lib/vst/amsynth_vst.so";

// The notes the synthesizer plays: key, start and length in beats (120 bpm), each alone.
struct HeldNote
{
    std::int32_t key;
    double beat;
    double beats;
};
constexpr std::array<HeldNote, 3> heldNotes = {{{57, 0, 1}, {61, 1.5, 1}, {76, 3, 1}}}; // A3, C#4, E5

// Reads, one number a line, the rate, the count of notes, each note's key and start in seconds,
// then the left channel. In the steady part of each note (150 to 450 ms after its start) a
// Hann-windowed FFT, zero-padded 16 times, gives the fundamental as the lowest spectral peak of at
// least a quarter of the strongest (an octave or fifth too high shows), refined by a parabola
// through the log magnitudes about it; it must lie within 10 cents of the key's equal-tempered
// pitch (A4 = 440 Hz).
const char* const pitchScript = R"(
import sys
import numpy as np
rows = np.loadtxt(sys.argv[1])
rate, count = rows[0], int(rows[1])
notes = rows[2:2 + 2 * count].reshape(count, 2)
x = rows[2 + 2 * count:]
failed, measured = [], []
for key, start in notes:
    w = x[int((start + 0.15) * rate):int((start + 0.45) * rate)]
    size = 16 * (1 << int(np.ceil(np.log2(len(w)))))
    m = np.abs(np.fft.rfft(w * np.hanning(len(w)), size))
    hz = np.arange(len(m)) * rate / size
    band = (hz > 40) & (hz < 5000)
    if np.max(m[band]) < 1e-3 * len(w):
        failed.append('key %d: silent (peak bin %g)' % (key, np.max(m[band]))); continue
    peaks = np.nonzero(band[1:-1] & (m[1:-1] > m[:-2]) & (m[1:-1] >= m[2:]) &
                       (m[1:-1] >= 0.25 * np.max(m[band])))[0] + 1
    k = peaks[0]
    a, b, c = np.log(m[k - 1:k + 2])
    f = (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / size
    expected = 440 * 2 ** ((key - 69) / 12)
    cents = 1200 * np.log2(f / expected)
    measured.append('key %d: %.3f Hz (%.2f Hz expected, %+.2f cents)' % (key, f, expected, cents))
    if abs(cents) > 10:
        failed.append(measured[-1])
print('\n'.join(measured))
sys.exit(1 if failed else 0)
)";

// Renders amsynth's three notes hosted as given and checks their pitches with numpy.
void playAmsynthNotes(Hosting hosting)
{
    Folder folder;
    model::test::RenderTaskSpec task;
    task.endBeat = 5;  // the last note's end and half a second of its release
    task.bitDepth = 2; // float32
    task.subTasks.push_back({folder.path + "/track-0.wav", 0, false, true});
    const base::core::SmartPtr<kvl::core::KavelDocument> document = model::test::renderDocument(
        {.tracks = 1, .clips = 1, .notes = std::int32_t(heldNotes.size())}, {task});
    auto* track = static_cast<kvl::core::Track*>(document->getTrackGroup()->ownedMainTrackAt(0));
    model::test::setWeakTarget(document->queuedRenderingTaskAt(0)->subTaskAt(0), "source_object", track);
    track->applyActive(true);
    track->applyIsArrangementActive(true);
    track->getMixer()->getVolume()->applyValue(1.0); // a new volume atom holds 0
    auto* clip =
        static_cast<kvl::core::InstrumentNoteClipEvent*>(track->getTimeline()->getClipTimeline()->eventAt(0));
    clip->applyTime(0);
    clip->applyBPM(120);
    kvl::core::NoteEventTimeline* notes =
        static_cast<kvl::core::InstrumentNoteClipContentTimeline*>(clip->getContentTimeline())
            ->getNoteTimeline();
    for (std::size_t i = 0; i < heldNotes.size(); ++i) {
        auto* note = static_cast<kvl::core::InstrumentNoteEvent*>(notes->eventAt(std::int32_t(i)));
        note->applyPitch(heldNotes[i].key);
        note->applyTime(heldNotes[i].beat);
        note->applyDuration(heldNotes[i].beats);
        note->applyNoteOnVelocity(0.8);
    }
    addPlugin(*track, amsynthLibrary, hosting, true, true);
    model::test::numberObjects(document.get());

    std::string seen;
    const std::vector<std::vector<float>> tracks = renderServed(
        folder,
        olvest::json_io::writeObjectToText(document.get(), olvest::core::allPropertiesWriteOptions())
            .toUtf8(),
        1, 1, seen);
    ASSERT_EQ(tracks[0].size(), 2u * 110250u) << seen;
    std::ostringstream rows;
    rows.precision(9);
    rows << 44100 << '\n' << heldNotes.size() << '\n';
    for (const HeldNote& note : heldNotes)
        rows << note.key << '\n' << note.beat * 0.5 << '\n';
    for (std::size_t i = 0; i < tracks[0].size(); i += 2)
        rows << tracks[0][i] << '\n';
    std::string findings;
    EXPECT_TRUE(engine::testsupport::runPythonCheck(pitchScript, rows.str(), findings)) << findings;
}

// A track whose instrument is a plug-in device loading amsynth, in the engine's process and in the
// shared host, plays three notes, one after the other, each alone: the rendered file holds each at
// its key's pitch, so the notes reach the plug-in with their keys as MIDI note numbers and the
// plug-in runs at the render's rate. In the engine's process amsynth allocates in its process call:
// the plug-in's own code, which the test trees' slice trap lets be.
TEST(EnginePlugins, AmsynthPlaysATracksNotesAtTheirPitches)
{
    if (!std::filesystem::exists(amsynthLibrary))
        GTEST_SKIP() << "amsynth not installed";
    for (const Hosting hosting : {Hosting::inProcess, Hosting::shared}) {
        SCOPED_TRACE(hosting == Hosting::inProcess ? "in process" : "in the shared host");
        playAmsynthNotes(hosting);
    }
}
// The fields of /proc/<pid>/stat after the command ("pid (comm) state ppid ..."; the command may
// hold spaces and parentheses, what follows its last ")" does not): [0] the state, [1] the parent,
// [19] the start time. None when the process has gone.
std::vector<std::string> statFields(const std::string& pid)
{
    std::ifstream file("/proc/" + pid + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    std::vector<std::string> fields;
    if (close != std::string::npos) {
        std::istringstream rest(stat.substr(close + 1));
        for (std::string field; rest >> field;)
            fields.push_back(field);
    }
    return fields.size() > 19 ? fields : std::vector<std::string>{};
}

// The plug-in host processes that `parent` started, each with its start time, so that a later
// look does not take a new process under a reused id for the host.
std::map<std::string, std::string> pluginHostsOf(int parent)
{
    std::map<std::string, std::string> hosts;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::vector<std::string> fields = statFields(pid);
        std::ifstream commandLine(entry.path() / "cmdline");
        std::string program;
        std::getline(commandLine, program, '\0');
        if (!fields.empty() && fields[1] == std::to_string(parent) &&
            program.find("TenvolPluginHost") != std::string::npos)
            hosts[pid] = fields[19];
    }
    return hosts;
}

// An ended process has gone, or waits as a zombie for its new parent to reap it.
bool stillRuns(const std::string& pid, const std::string& started)
{
    const std::vector<std::string> fields = statFields(pid);
    return !fields.empty() && fields[0] != "Z" && fields[0] != "X" && fields[19] == started;
}

// The engine killed outright (no orderly end, nothing of its own cleaned up) while the shared host
// holds two of its plug-ins and a sandboxed host the third: no host outlives it, and none of the
// plug-ins' audio sections is left under the engine's id.
TEST(EnginePlugins, HostsEndWhenTheirEngineIsKilled)
{
    Folder folder;
    ServedDocument run(folder,
                       threeTrackDocument(folder.path, TENVOL_TESTPLUGIN_DIR "/tvt-half.so",
                                          {Hosting::shared, Hosting::shared, Hosting::sandboxed}, true));
    ASSERT_TRUE(run.connect(60000)) << run.seen << run.engine.standardError();
    ASSERT_TRUE(eventually(
        [&] {
            run.seen += receivedOn(*run.server.process, "7", 50);
            return stateReports(run.seen) >= 3;
        },
        60000))
        << run.seen << run.engine.standardError();
    const std::map<std::string, std::string> hosts = pluginHostsOf(run.engine.pid());
    ASSERT_EQ(hosts.size(), 2u) << "the shared host and the sandboxed one";

    ASSERT_EQ(kill(run.engine.pid(), SIGKILL), 0);
    EXPECT_EQ(run.engine.wait(exitLimitMillis), 128 + SIGKILL);
    for (const auto& [pid, started] : hosts)
        EXPECT_TRUE(eventually([&] { return !stillRuns(pid, started); }, 60000)) << "host " << pid;
    // The engine's own semaphores wait for the next engine's start to sweep them up.
    const auto sections = [&] {
        std::vector<std::string> found = sharedObjectsOf(run.engine.pid());
        std::erase_if(found,
                      [](const std::string& name) { return name.rfind("tenvol-plugin-host-", 0) != 0; });
        return found;
    };
    EXPECT_TRUE(eventually([&] { return sections().empty(); }, 60000)) << sections().front();
}

// Each track's plug-in device loads the crashing test plug-in in a sandboxed host of its own; each
// host dies on the plug-in's third process call. The engine reports each crash once, the devices
// fall silent, the render ends and every file is written. The devices keep their output effect
// chains, whose nodes the engine frees at its end (the leak check is on).
TEST(EnginePlugins, HostsKilledMidRenderLeaveTheRenderRunning)
{
    std::string seen;
    const std::vector<std::vector<float>> tracks =
        renderTracks(TENVOL_TESTPLUGIN_DIR "/tvt-crash.so", seen,
                     {Hosting::sandboxed, Hosting::sandboxed, Hosting::sandboxed}, false, nullptr, 0, 3);
    for (std::size_t t = 0; t < 3; ++t) {
        EXPECT_EQ(tracks[t].size(), 2u * 88200u) << seen;
        // The host dies before the render's first notes end, so the device is silent throughout.
        float peak = 0;
        for (float v : tracks[t])
            peak = std::max(peak, std::abs(v));
        EXPECT_EQ(peak, 0.0f) << t;
    }
    EXPECT_EQ(stateReports(seen, 5), 3) << seen;
}

// The first track's plug-in device loads the hanging test plug-in in a sandboxed host of its own,
// which never returns from the plug-in's third process call (in the device's first real-time
// slices); the other two play the halving plug-in in the shared host and in the engine's process.
// The render is asked for at once, while the host hangs: the real-time slices go on without the
// hung host's result (a slice waiting for it would hold up the engine's stop for the render), the
// render's first slice waits out the round-trip limit (10 s) without raising on the slice thread
// (which ends the engine with exit 70 under the slice trap), the host is killed and its device
// reported "crashed" once; the render ends with every file whole, the hung device silent, the
// other tracks sounding, and the engine exits 0.
TEST(EnginePlugins, AHungHostIsKilledAtTheRoundTripLimitAndTheRenderGoesOn)
{
    std::string seen;
    const std::vector<std::vector<float>> tracks = renderTracks(
        TENVOL_TESTPLUGIN_DIR "/tvt-half.so", seen, {Hosting::sandboxed, Hosting::shared, Hosting::inProcess},
        true, TENVOL_TESTPLUGIN_DIR "/tvt-hang.so", 0, 1);
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(tracks[t].size(), 2u * 88200u) << seen;
        float peak = 0;
        for (float v : tracks[t])
            peak = std::max(peak, std::abs(v));
        if (t == 0)
            EXPECT_EQ(peak, 0.0f);
        else
            EXPECT_GT(peak, 0.01f);
    }
    EXPECT_EQ(stateReports(seen, 5), 1) << seen;
}

// What /dev/shm holds of the plug-in audio sections named for the engine `pid`.
std::vector<std::string> pluginSectionsOf(int pid)
{
    std::vector<std::string> found = sharedObjectsOf(pid);
    std::erase_if(found, [](const std::string& name) { return name.rfind("tenvol-plugin-host-", 0) != 0; });
    return found;
}

// The first track's plug-in device loads a plug-in stuck in its creation in a sandboxed host of its
// own; the other two load the halving plug-in in the shared host and in the engine's process.
// Stuck in effMainsChanged (its audio section made): while the engine waits the device is
// "loading", and the application dropping the engine ends it (the device lets go of its
// unanswered creation before its document goes, and the host's shut-down, which releases the
// creation, holds no lock meanwhile), the stuck host killed and its section removed. Stuck in effOpen: at the
// round-trip limit (10 s) the host is killed and the device reports "could_not_load_plugin" with the hang
// named; the engine then ends as ever.
TEST(EnginePlugins, APluginStuckInItsCreationIsGivenUpAndNeverHoldsTheEngine)
{
    for (const bool waitForTheLimit : {false, true}) {
        SCOPED_TRACE(waitForTheLimit ? "stuck in effOpen past the limit" : "stuck in effMainsChanged");
        Folder folder;
        ServedDocument run(folder,
                           threeTrackDocument(folder.path, TENVOL_TESTPLUGIN_DIR "/tvt-half.so",
                                              {Hosting::sandboxed, Hosting::shared, Hosting::inProcess}, true,
                                              waitForTheLimit ? TENVOL_TESTPLUGIN_DIR "/tvt-hangopen.so"
                                                              : TENVOL_TESTPLUGIN_DIR "/tvt-hangresume.so"));
        ASSERT_TRUE(run.connect(60000)) << run.seen << run.engine.standardError();
        ASSERT_TRUE(eventually(
            [&] {
                run.seen += receivedOn(*run.server.process, "7", 50);
                // A machine slow enough to reach the limit first has given the plug-in up already.
                const bool stuck = pluginHostsOf(run.engine.pid()).size() == 2 &&
                                   (waitForTheLimit || pluginSectionsOf(run.engine.pid()).size() == 1);
                return stateReports(run.seen) >= 2 && (stuck || stateReports(run.seen, 4) == 1);
            },
            60000))
            << run.seen << run.engine.standardError();
        const std::map<std::string, std::string> hosts = pluginHostsOf(run.engine.pid());
        if (waitForTheLimit) {
            EXPECT_TRUE(eventually(
                [&] {
                    run.seen += receivedOn(*run.server.process, "7", 50);
                    return stateReports(run.seen, 4) == 1;
                },
                60000))
                << run.seen;
            const std::vector<std::string> errors = reportedValues(run.seen, 3146);
            EXPECT_NE(
                std::find(errors.begin(), errors.end(),
                          "\"Plugin host died: Plugin host did not answer within the round-trip limit\""),
                errors.end())
                << run.seen;
            EXPECT_EQ(pluginHostsOf(run.engine.pid()).size(), 1u) << "the stuck host was killed";
        }
        // The stuck host gets up to its answer's round-trip limit to end on its own, the rest of
        // the engine's end takes its usual time: a minute holds on a loaded machine, a deadlock
        // never ends.
        run.server.process->serviceCommand("engine_configuration", "drop");
        EXPECT_EQ(run.engine.wait(60000), 0) << run.engine.standardError();
        for (const auto& [pid, started] : hosts)
            EXPECT_FALSE(stillRuns(pid, started)) << "host " << pid;
        EXPECT_EQ(pluginSectionsOf(run.engine.pid()), std::vector<std::string>{});
    }
}

// The shared host, holding two of the plug-ins, and the sandboxed host of the third killed by their
// process ids while the engine's slices run: the console names each host and its signal once, each
// device reports "crashed" with its error message left empty (the cause is the console's), no audio
// section is left in /dev/shm, and the render then ends with every file whole.
TEST(EnginePlugins, HostsKilledWhileTheEngineRunsAreReportedWithTheirSignal)
{
    Folder folder;
    std::string seen;
    int pid = 0;
    const std::vector<std::vector<float>> tracks =
        renderServed(folder,
                     threeTrackDocument(folder.path, TENVOL_TESTPLUGIN_DIR "/tvt-half.so",
                                        {Hosting::shared, Hosting::shared, Hosting::sandboxed}, true),
                     3, 3, seen, 0, 0, [&](ServedDocument& run) {
                         pid = run.engine.pid();
                         const std::map<std::string, std::string> hosts = pluginHostsOf(pid);
                         ASSERT_EQ(hosts.size(), 2u) << "the shared host and the sandboxed one";
                         for (const auto& [host, started] : hosts)
                             ASSERT_EQ(kill(std::stoi(host), SIGKILL), 0);
                         EXPECT_TRUE(eventually(
                             [&] {
                                 run.seen += receivedOn(*run.server.process, "7", 50);
                                 return stateReports(run.seen, 5) == 3;
                             },
                             60000))
                             << run.seen;
                         EXPECT_TRUE(eventually([&] { return pluginSectionsOf(pid).empty(); }, 60000))
                             << pluginSectionsOf(pid).front();
                     });
    for (std::size_t t = 0; t < 3; ++t)
        EXPECT_EQ(tracks[t].size(), 2u * 88200u) << seen;
    // Loaded with an empty error message, crashed with one: the application hears no text.
    for (const std::string& error : reportedValues(seen, 3146))
        EXPECT_EQ(error, "\"\"") << seen;
    for (const char* line :
         {"The shared 64-bit plug-in host died: the host process was ended by signal 9 (SIGKILL)\n",
          "A sandboxed 64-bit plug-in host died: the host process was ended by signal 9 (SIGKILL)\n"}) {
        const std::size_t at = seen.find(line);
        EXPECT_NE(at, std::string::npos) << line << seen;
        EXPECT_EQ(seen.find(line, at + 1), std::string::npos) << line << seen;
    }
}

// A shared host that dies while it creates an instance leaves nothing in /dev/shm: the audio section
// it made goes with it, whether it was killed while its plug-in is stuck in effMainsChanged or
// ended by the engine because its answer tells more channels than a host may. The device reports
// the death, the other two plug-ins (in the engine's process) play on, and the engine exits 0.
TEST(EnginePlugins, ASharedHostDyingInACreationLeavesNoSectionBehind)
{
    for (const char* first :
         {TENVOL_TESTPLUGIN_DIR "/tvt-hangresume.so", TENVOL_TESTPLUGIN_DIR "/tvt-wide.so"}) {
        SCOPED_TRACE(first);
        const bool stuck = std::string(first).find("hangresume") != std::string::npos;
        Folder folder;
        ServedDocument run(folder,
                           threeTrackDocument(folder.path, TENVOL_TESTPLUGIN_DIR "/tvt-half.so",
                                              {Hosting::shared, Hosting::inProcess, Hosting::inProcess}, true,
                                              first));
        ASSERT_TRUE(run.connect(60000)) << run.seen << run.engine.standardError();
        ASSERT_TRUE(eventually(
            [&] {
                run.seen += receivedOn(*run.server.process, "7", 50);
                return stateReports(run.seen) >= 2 &&
                       (stuck ? pluginSectionsOf(run.engine.pid()).size() == 1
                              : stateReports(run.seen, 4) + stateReports(run.seen, 5) > 0);
            },
            60000))
            << run.seen << run.engine.standardError();
        if (stuck) {
            const std::map<std::string, std::string> hosts = pluginHostsOf(run.engine.pid());
            ASSERT_EQ(hosts.size(), 1u);
            ASSERT_EQ(kill(std::stoi(hosts.begin()->first), SIGKILL), 0);
            EXPECT_TRUE(eventually(
                [&] {
                    run.seen += receivedOn(*run.server.process, "7", 50);
                    return stateReports(run.seen, 4) + stateReports(run.seen, 5) > 0;
                },
                60000))
                << run.seen;
        }
        EXPECT_TRUE(eventually([&] { return pluginSectionsOf(run.engine.pid()).empty(); }, 60000))
            << pluginSectionsOf(run.engine.pid()).front();
        EXPECT_EQ(pluginHostsOf(run.engine.pid()).size(), 0u);
        EXPECT_EQ(run.stop(), 0) << run.engine.standardError();
        EXPECT_EQ(pluginSectionsOf(run.engine.pid()), std::vector<std::string>{});
    }
}

// Each track's plug-in device loads a plug-in whose every output sample is a NaN, in the engine's
// process, in the shared host and in a sandboxed host: the render ends with every file whole and
// silent, and each device tells the application once, as its error message, with one console line.
TEST(EnginePlugins, NonFinitePluginOutputIsSilencedAndReportedOncePerDevice)
{
    std::string seen;
    const std::vector<std::vector<float>> tracks =
        renderTracks(TENVOL_TESTPLUGIN_DIR "/tvt-nan.so", seen, everyHosting, true);
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(tracks[t].size(), 2u * 88200u) << seen;
        EXPECT_EQ(*std::max_element(tracks[t].begin(), tracks[t].end()), 0.0f);
        EXPECT_EQ(*std::min_element(tracks[t].begin(), tracks[t].end()), 0.0f);
    }
    const std::vector<std::string> errors = reportedValues(seen, 3146);
    EXPECT_EQ(std::count(errors.begin(), errors.end(),
                         "\"The plug-in's output held a NaN or an infinity; it is silenced\""),
              3)
        << seen;
    const std::string line = "tvt-nan.so: The plug-in's output held a NaN or an infinity; it is silenced";
    std::size_t lines = 0;
    for (std::size_t at = seen.find(line); at != std::string::npos; at = seen.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << seen;
}

// The document of every engine class (atoms, drum pads, nested chains and slots, a plug-in device
// whose plug-in no host runs, automation, note expressions, launcher slots, an audio clip, the
// document's lists) served and rendered track by track: the engine builds a node for each, every
// processor is built (none reports what it cannot do), the device of every atom runs its components
// in its execution order under the slice trap, and every sample loads (the audio clips'
// file is written here), renders both tracks whole with finite samples, the first track's
// instrument sounds, no plug-in is reported loaded or crashed, and the engine exits 0.
TEST(EnginePlugins, TheEveryClassDocumentRenders)
{
    Folder folder;
    model::test::RenderTaskSpec task;
    task.endBeat = 4;
    task.bitDepth = 2; // float32
    for (int t = 0; t < 2; ++t)
        task.subTasks.push_back({folder.path + "/track-" + std::to_string(t) + ".wav", 0, false, true});
    const base::core::SmartPtr<kvl::core::KavelDocument> document =
        model::test::renderDocument({.tracks = 2,
                                     .clips = 2,
                                     .notes = 8,
                                     .instrument = true,
                                     .instrumentOnEveryTrack = true,
                                     .everyClass = true},
                                    {task});
    const std::string sample = folder.path + "/loop.wav";
    writeSine(sample, 2);
    for (olvest::core::ModelObject* object : model::test::graphObjects(document.get()))
        if (auto* note = dynamic_cast<kvl::core::AudioNoteEvent*>(object))
            note->applyLocalPlaybackPath(base::core::String(sample.c_str()));
    // The document's own lists hold a render task too (rendered first); this one is the last.
    const std::int32_t tasks = document->queuedRenderingTasksCount();
    kvl::core::RenderingTask* rendering = document->queuedRenderingTaskAt(tasks - 1);
    for (int t = 0; t < 2; ++t)
        model::test::setWeakTarget(rendering->subTaskAt(t), "source_object",
                                   document->getTrackGroup()->ownedMainTrackAt(t));
    model::test::numberObjects(document.get());
    ServedDocument run(
        folder, olvest::json_io::writeObjectToText(document.get(), olvest::core::allPropertiesWriteOptions())
                    .toUtf8());
    ASSERT_TRUE(run.connect(60000)) << run.seen << run.engine.standardError();
    ASSERT_EQ(run.send(invokeOnDocument(processRenderQueue)), "ok");
    EXPECT_TRUE(eventually(
        [&] {
            return invocations(run.seen += receivedOn(*run.server.process, "7", 50), finishedRendering) ==
                   tasks;
        },
        120000));
    EXPECT_EQ(run.stop(), 0) << run.engine.standardError();
    const std::string said = run.engine.standardError();
    for (const char* fault : {"No engine node", "Not implemented", "Could not load sample"})
        EXPECT_EQ(said.find(fault), std::string::npos) << fault << "\n" << said;
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        SF_INFO info{};
        const std::vector<float> frames =
            readFrames(folder.path + "/track-" + std::to_string(t) + ".wav", info);
        ASSERT_EQ(frames.size(), 2u * 88200u) << run.seen << said;
        float peak = 0;
        for (float v : frames) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::abs(v));
        }
        if (t == 0) {
            EXPECT_GT(peak, 0.01f);
        }
    }
    EXPECT_EQ(stateReports(run.seen, 3) + stateReports(run.seen, 5), 0) << run.seen;
}

} // namespace
