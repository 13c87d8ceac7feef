// A plug-in device's contents served by the stand-in application over loopback: what the
// application receives, in order, when the host defines the plug-in and reports its parameters.
// The host is a double whose answers the test gives, as the host's reply thread would.

#include "EngineTestModel.h"
#include "PluginHostDoubles.h"
#include "SyntheticDocument.h"

#include "kavel_core/AudioPort.h"
#include "kavel_core/DecimalValueAtom.h"
#include "kavel_core/DecimalValueType.h"
#include "kavel_core/Device.h"
#include "kavel_core/DeviceEnabledValueAtom.h"
#include "kavel_core/DeviceMacro.h"
#include "kavel_core/DeviceModulationMapping.h"
#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/ModulationSourceAtom.h"
#include "kavel_core/PluginDeviceContents.h"
#include "kavel_core/PluginDeviceParameterAtom.h"
#include "kavel_core/TrackRecorder.h"
#include "kavel_core/Transport.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/plugins/PluginManager.h"
#include "engine/mirror/transport/TransportNode.h"
#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/testing/FunctionAction.h"
#include "testsupport/appserver/DocumentSession.h"

#include "pluginhost/lib/PluginAudioContext.h"
#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/PluginHostReplies.h"
#include "pluginhost/lib/PluginHostRequests.h"
#include "pluginhost/lib/RemotePluginHostProxy.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace model::test {
namespace {

using base::core::SmartPtr;
using base::core::String;
using kvl::core::PluginDeviceContents;

// Keeps the handlers and the listener of the requests it is sent.
class LoopbackHostProxy final : public pluginhost::PluginHostProxy
{
public:
    void cancelRequestsFor(std::int32_t) override {}
    SmartPtr<pluginhost::PluginHostReply> sendRequest(const SmartPtr<pluginhost::PluginHostRequest>& request,
                                                      ReplyHandler handler) override
    {
        std::lock_guard lock(mutex);
        if (auto* create = dynamic_cast<pluginhost::CreatePluginInstanceRequest*>(request.get())) {
            listener = create->listener();
            created = handler;
        }
        return nullptr;
    }
    // What waited for an answer is forgotten, as a real proxy forgets it.
    void shutdown() override
    {
        ReplyHandler forgotten;
        std::lock_guard lock(mutex);
        forgotten = std::move(created);
    }
    std::mutex mutex;
    ReplyHandler created;
    pluginhost::PluginHostNotificationListener* listener = nullptr;
};

// Ties each outermost change transaction to one command batch while an engine queue is attached,
// as the engine's document manager does.
class LoopbackManager final : public olvest::core::DefaultObjectManager,
                              public kvl::mirror::EngineContextSource
{
public:
    void beginChanges() override
    {
        if (depth_++ == 0 && context_.queue())
            context_.queue()->beginBatch();
        DefaultObjectManager::beginChanges();
    }
    void endChanges() override
    {
        DefaultObjectManager::endChanges();
        if (--depth_ == 0 && context_.queue())
            context_.queue()->commitBatch();
    }
    kvl::mirror::EngineContext& engineContext() override { return context_; }

private:
    kvl::mirror::EngineContext context_;
    int depth_ = 0;
};

class LoopbackClient final : public testsupport::DocumentClient
{
public:
    LoopbackClient(const SmartPtr<olvest::protocol::ServerConnection>& connection,
                   kvl::mirror::PluginManager& plugins)
        : DocumentClient(connection, engineModel(), 20000), plugins_(plugins)
    {
    }
    SmartPtr<olvest::core::ObjectManager> createObjectManager(olvest::core::ModelObject* root,
                                                              olvest::core::User* user) override
    {
        SmartPtr<LoopbackManager> manager(new LoopbackManager());
        manager->engineContext().setPluginManager(&plugins_);
        manager->setRoot(root);
        manager->addUser(user);
        return manager;
    }

private:
    kvl::mirror::PluginManager& plugins_;
};

// Writes `document` to `path`, has the stand-in application serve it from there and connects a
// client of it here whose objects reach `plugins`; logged in when this returns.
void serve(olvest::core::ModelObject* document, const std::filesystem::path& path,
           kvl::mirror::PluginManager& plugins, std::unique_ptr<testsupport::AppServerProcess>& server,
           SmartPtr<LoopbackClient>& client)
{
    std::ofstream(path)
        << olvest::json_io::writeObjectToText(document, olvest::core::allPropertiesWriteOptions()).toUtf8();
    server = std::make_unique<testsupport::AppServerProcess>(
        TENVOL_APPSERVER, "kavel", testsupport::appServerConfiguration,
        std::vector<std::string>{"--document",
                                 std::to_string(testsupport::documentService) + "=" + path.string(),
                                 "--no-midi", "--no-meter-memory"});
    SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(server->port());
    socket->registerConnection(testsupport::documentService);
    client = SmartPtr<LoopbackClient>(
        new LoopbackClient(testsupport::DocumentConnection::create(socket), plugins));
    client->start();
    EXPECT_TRUE(testsupport::eventually([&] { return client->loggedIn.load(); }));
}

// What the application has received and not yet handed out.
std::string drainReceived(testsupport::AppServerProcess& server)
{
    std::string all;
    for (std::string text; (text = server.serviceCommand(std::to_string(testsupport::documentService),
                                                         "received 1000")) != "none";)
        all += text;
    return all;
}

// Operation ids of the contents and of the parameter atom.
constexpr int setParameterValue = 2949, beginParameterEdit = 2959, endParameterEdit = 2960,
              updateValueFromPlugin = 5341;

std::vector<int> operationsIn(const std::string& received)
{
    std::vector<int> operations;
    const std::string mark = "\"operation_id(81)\" : ";
    for (std::size_t at = received.find(mark); at != std::string::npos; at = received.find(mark, at + 1))
        operations.push_back(std::stoi(received.substr(at + mark.size())));
    return operations;
}

SmartPtr<pluginhost::PluginInstanceState> twoInputsOneOutputThreeParameters()
{
    auto state = SmartPtr<pluginhost::PluginInstanceState>(new pluginhost::PluginInstanceState());
    state->inputNames = {String("In L"), String("In R")};
    state->inputStereo = {false, false};
    state->outputNames = {String("Out")};
    state->outputStereo = {true};
    for (const char* name : {"Cutoff", "Resonance", "Drive"}) {
        auto parameter = SmartPtr<pluginhost::ParameterInfo>(new pluginhost::ParameterInfo());
        parameter->name = String(name);
        state->parameters.push_back(parameter);
    }
    state->latency = 12;
    return state;
}

class PluginDeviceLoopback : public testing::Test
{
protected:
    PluginDeviceLoopback() : PluginDeviceLoopback(nullptr) {}
    // `hostedPlugin`: the library the device loads in the shared host process of the real host
    // program; none: a library the recording stand-in pretends to load.
    explicit PluginDeviceLoopback(const char* hostedPlugin)
        : plugins(
              environment, nullptr,
              hostedPlugin ? kvl::mirror::hostProgramProxies()
                           : [this](kvl::mirror::RemotePluginHostProxyManager&, const String&, std::int32_t,
                                    std::int32_t,
                                    std::int32_t) { return SmartPtr<pluginhost::PluginHostProxy>(host); }),
          path_(std::filesystem::temp_directory_path() /
                ("tenvol-plugin-loopback-" + std::to_string(getpid()) + ".txt"))
    {
        engineModel();
        ObjectMaker maker;
        SmartPtr<PluginDeviceContents> served = maker.make<PluginDeviceContents>();
        served->applyShouldRunInEngineProcess(false);
        served->applyShouldRunInSeparateHostProcess(false);
        served->applyIs64Bit(true);
        served->applyPluginLocation(String::fromUtf8(hostedPlugin ? hostedPlugin : "/plugins/filter.so"));
        served->insertParameter(maker.make<kvl::core::PluginDeviceParameterAtom>().get(), 0);
        maker.link();
        numberObjects(served.get());
        serve(served.get(), path_, plugins, server, client);
        plugins.setHostPaths(String::fromUtf8(testsupport::pluginHostExecutable32().c_str()),
                             String::fromUtf8(testsupport::pluginHostExecutable64().c_str()));
        onModelThread([&] { contents()->loadPlugin(); });
        std::lock_guard lock(host->mutex);
        EXPECT_EQ(host->listener != nullptr, !hostedPlugin);
    }
    ~PluginDeviceLoopback() override
    {
        // The hosts end first: a pending reply must not reach the document's manager once it is gone.
        plugins.shutdownProxy();
        // A death a reply thread queued meanwhile is dropped here, under the queue's lock.
        environment.takeDeaths();
        client.reset();
        server.reset();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    PluginDeviceContents* contents()
    {
        return static_cast<PluginDeviceContents*>(client->getObjectManager()->getRoot());
    }
    void onModelThread(const std::function<void()>& body)
    {
        olvest::core::test::runOnManagerThread(*client->getObjectManager(), body);
    }
    // What the application received once the model thread has run what waits for it.
    std::string received()
    {
        onModelThread([&] { client->flushChanges(nullptr); });
        return drainReceived(*server);
    }
    pluginhost::PluginHostNotificationListener& listener() { return *host->listener; }

    QueuingPluginEnvironment environment;
    SmartPtr<LoopbackHostProxy> host{new LoopbackHostProxy()};
    kvl::mirror::PluginManager plugins;
    std::filesystem::path path_;
    std::unique_ptr<testsupport::AppServerProcess> server;
    SmartPtr<LoopbackClient> client;
};

TEST_F(PluginDeviceLoopback, TheDefinitionSequenceArrivesInOrderAndAlone)
{
    received();
    pluginhost::UpdateAllParametersNotification all(nullptr, 1, nullptr, twoInputsOneOutputThreeParameters());
    listener().updateAllParameters(all);
    // begin_define_io, two input buses, one output bus, end_define_io, begin_define_parameters,
    // three parameters, end_define_parameters, begin and end_define_programs, set_key_names,
    // set_plugin_latency.
    const std::vector<int> expected = {5350, 4998, 4998, 4999, 5351, 2945, 2974,
                                       2974, 2974, 4956, 3110, 4957, 4920, 3018};
    std::vector<int> operations;
    ASSERT_TRUE(testsupport::eventually([&] {
        const std::vector<int> more = operationsIn(received());
        operations.insert(operations.end(), more.begin(), more.end());
        return operations.size() >= expected.size();
    }));
    EXPECT_EQ(operations, expected);
}

TEST_F(PluginDeviceLoopback, KeyNamesArriveAs128TabbedNames)
{
    auto state = twoInputsOneOutputThreeParameters();
    state->hasKeyNames = true;
    state->keyNames[60] = String("C3\tMiddle");
    pluginhost::UpdateAllParametersNotification all(nullptr, 1, nullptr, state);
    listener().updateAllParameters(all);
    std::string text;
    ASSERT_TRUE(testsupport::eventually([&] {
        text += received();
        return text.find("\"operation_id(81)\" : 4920,") != std::string::npos;
    }));
    const std::size_t at = text.find("\"operation_id(81)\" : 4920,");
    const std::size_t end = text.find("\"operation_id(81)\"", at + 1);
    const std::string request = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::size_t tabs = 0;
    for (std::size_t t = request.find("\\t"); t != std::string::npos; t = request.find("\\t", t + 2))
        ++tabs;
    EXPECT_EQ(tabs, 128u) << request;
    EXPECT_NE(request.find("C3 Middle"), std::string::npos) << request;
}

// -1.0 and NaN send nothing; an index outside the atoms reaches the application as
// set_parameter_value, one inside reaches its atom; an edit of an index without an atom still
// sends begin and end.
TEST_F(PluginDeviceLoopback, ParameterReportsReachTheApplicationOrTheAtom)
{
    received();
    for (auto [index, value] : std::vector<std::pair<int, float>>{
             {0, -1.0f}, {0, std::numeric_limits<float>::quiet_NaN()}, {-1, 0.5f}, {1, 0.5f}, {0, 0.5f}}) {
        pluginhost::UpdateParameterNotification update(nullptr, 1, nullptr, index, value);
        listener().updateParameter(update);
    }
    pluginhost::BeginOrEndEditParameterNotification begin(nullptr, 1, 9, true), end(nullptr, 1, 9, false);
    listener().beginOrEndEditParameter(begin);
    listener().beginOrEndEditParameter(end);
    // The atom's report is reducible: its buffer sends it after the ordered invocations of the
    // same flush, so only its count is fixed.
    const std::vector<int> expected = {setParameterValue, setParameterValue, beginParameterEdit,
                                       endParameterEdit};
    std::vector<int> operations;
    ASSERT_TRUE(testsupport::eventually([&] {
        const std::vector<int> more = operationsIn(received());
        operations.insert(operations.end(), more.begin(), more.end());
        return operations.size() >= expected.size() + 1;
    }));
    EXPECT_EQ(std::erase(operations, updateValueFromPlugin), 1u);
    EXPECT_EQ(operations, expected);
}

// Three reports of the plug-in in one transaction: the model follows the last, and the application
// hears one "update_value_from_plugin" with it and nothing else (no change of a property).
TEST_F(PluginDeviceLoopback, ThreeReportsInOneTransactionMakeOneInvocation)
{
    received();
    kvl::core::PluginDeviceParameterAtom* atom = nullptr;
    onModelThread([&] {
        atom = contents()->parameterAt(0);
        for (float value : {0.2f, 0.4f, 0.6f})
            atom->updateValueFromPlugin(value);
    });
    ASSERT_NE(atom, nullptr);
    std::string text;
    std::vector<int> operations;
    ASSERT_TRUE(testsupport::eventually([&] {
        const std::string more = received();
        text += more;
        const std::vector<int> found = operationsIn(more);
        operations.insert(operations.end(), found.begin(), found.end());
        return !operations.empty();
    }));
    EXPECT_EQ(operations, std::vector<int>{updateValueFromPlugin}) << text;
    EXPECT_NE(text.find("0.6"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"property_id(82)\""), std::string::npos) << text;
    onModelThread([&] {
        EXPECT_FLOAT_EQ(float(atom->getPluginValue()), 0.6f);
        EXPECT_FLOAT_EQ(float(atom->getGuiValue()), 0.6f);
    });
}

// An instance whose plug-in does nothing: each process call keeps what the engine handed it, the
// parameter changes of the slice and the sample position of the time record it was given. Slice
// thread (the test's own here).
class WatchedContext final : public pluginhost::PluginAudioContext
{
public:
    WatchedContext() : PluginAudioContext(1024, 2, 2, 1)
    {
        layOutBuffers();
        std::memset(block(), 0, blockSize());
        writeGuards();
    }
    ~WatchedContext() override { ::operator delete(memory_, std::align_val_t(16)); }
    std::uint8_t* allocate(std::uint64_t size) override
    {
        memory_ = ::operator new(size, std::align_val_t(16));
        return static_cast<std::uint8_t*>(memory_);
    }
    void startProcessing() override {}
    std::int32_t process(std::int32_t, bool, bool) override
    {
        ++calls;
        changes += parameterChangesUsed();
        for (std::int32_t i = 0; i < parameterChangesUsed() && sent.size() < sent.capacity(); ++i) {
            float value = 0;
            std::memcpy(&value, parameterChangeRecords() + 8 * i, sizeof value);
            sent.push_back(value);
        }
        std::memcpy(&seenPosition, timeInformation() + 72, sizeof seenPosition);
        return 1;
    }
    void stopProcessing() override {}

    std::int32_t calls = 0;
    std::int32_t changes = 0; // parameter changes since the test last cleared them
    std::vector<float> sent;  // their values, up to the room the test reserved
    std::int64_t seenPosition = -1;

private:
    void* memory_ = nullptr;
};

// A playing track whose chain ends in a plug-in device with one automatable parameter, served by
// the stand-in application; the document's nodes run here slice by slice, with this test as their
// audio thread, and the double host's instance is a WatchedContext. The transport writes arranger
// automation, so that a parameter change the engine records reaches the application as
// "start_recording_track_automation_for_param".
class PluginParameterLoopback : public testing::Test
{
protected:
    // `modulated`: the device's first macro modulates the parameter by the whole of its knob.
    explicit PluginParameterLoopback(bool modulated = false)
        : plugins(environment, nullptr,
                  [this](kvl::mirror::RemotePluginHostProxyManager&, const String&, std::int32_t,
                         std::int32_t, std::int32_t) { return SmartPtr<pluginhost::PluginHostProxy>(host); }),
          path_(std::filesystem::temp_directory_path() /
                ("tenvol-plugin-parameter-loopback-" + std::to_string(getpid()) + ".txt"))
    {
        SmartPtr<kvl::core::KavelDocument> document =
            renderDocument({.tracks = 1, .clips = 1, .notes = 8, .instrument = true}, {});
        document->getTransport()->applyWriteArrangerAutomation(true);
        auto& track = *static_cast<kvl::core::Track*>(document->getTrackGroup()->ownedMainTrackAt(0));
        kvl::core::DeviceChain& chain = *track.getDeviceChain();
        ObjectMaker maker;
        maker.addPluginDevice(chain);
        maker.link();
        kvl::core::Device& device = *chain.deviceAt(chain.devicesCount() - 1);
        device.applyEffectiveActive(true);
        device.applyHasAudioInput(true);
        device.applyHasAudioOutput(true);
        if (kvl::core::DeviceEnabledValueAtom* enabled = device.getEnabled())
            enabled->applyValue(true);
        auto& served = *static_cast<PluginDeviceContents*>(device.getDeviceContents());
        served.applyPluginLocation(String("/plugins/filter.so"));
        served.applyShouldRunInEngineProcess(false);
        served.applyShouldRunInSeparateHostProcess(false);
        served.applyIs64Bit(true);
        served.parameterAt(0)->applyCanBeAutomated(true);
        if (modulated) {
            // The maker gives the device its eight macros, each with a knob and a source.
            kvl::core::DeviceMacro& macro = *device.macroAt(0);
            auto* type = static_cast<kvl::core::DecimalValueType*>(macro.getAmount()->getValueType());
            type->applyMin(0);
            type->applyMax(1);
            type->applyParameterSmoothing(false);
            // A mono port in and out, through which the source passes its knob on.
            for (bool in : {true, false}) {
                auto port = maker.make<kvl::core::AudioPort>();
                port->applyChannelCount(&kvl::core::ChannelCount::values[2]); // mono
                if (in)
                    macro.getSource()->insertInPort(port.get(), 0);
                else
                    macro.getSource()->insertOutPort(port.get(), 0);
            }
            auto mapping = maker.make<kvl::core::DeviceModulationMapping>();
            mapping->applyAmount(1);
            macro.getSource()->insertMapping(mapping.get(), 0);
            setWeakTarget(mapping.get(), "source", macro.getSource());
            served.parameterAt(0)->insertModulationMapping(mapping.get(), 0);
            maker.link();
        }
        numberObjects(document.get());
        serve(document.get(), path_, plugins, server, client);
        onModelThread([&] {
            auto& root = *static_cast<kvl::core::KavelDocument*>(client->getObjectManager()->getRoot());
            static_cast<LoopbackManager*>(client->getObjectManager())->engineContext().attach(&queue);
            nodeModel = std::make_unique<kvl::core::DocumentNodeModel>(root);
            rootNode = std::make_unique<kvl::mirror::KavelDocumentNode>(&root, *nodeModel);
            rootNode->installRunOrders();
            auto& playing = *static_cast<kvl::core::Track*>(root.getTrackGroup()->ownedMainTrackAt(0));
            kvl::core::DeviceChain& devices = *playing.getDeviceChain();
            kvl::core::Device& plugin = *devices.deviceAt(devices.devicesCount() - 1);
            contents = static_cast<PluginDeviceContents*>(plugin.getDeviceContents());
            atom = contents->parameterAt(0);
            recorderId = playing.getTrackRecorder()->getObjectId();
            atomId = atom->getObjectId();
            if (plugin.macrosCount() > 0)
                knob = plugin.macroAt(0)->getAmount();
        });
        // The double host answers the creation with the watched instance.
        pluginhost::PluginHostProxy::ReplyHandler created;
        {
            std::lock_guard lock(host->mutex);
            created = host->created;
        }
        EXPECT_TRUE(created);
        if (created) {
            auto state = SmartPtr<pluginhost::PluginInstanceState>(new pluginhost::PluginInstanceState());
            state->inputNames = {String("In L"), String("In R")};
            state->outputNames = {String("Out L"), String("Out R")};
            state->inputStereo = {false, false};
            state->outputStereo = {false, false};
            auto reply = SmartPtr<pluginhost::CreatePluginInstanceReply>::fromNew(
                new pluginhost::CreatePluginInstanceReply(1, false, 2, 2, 0, state));
            reply->setAudioContext(context);
            created->onReply(reply);
        }
        rootNode->transport()->startPlayback();
        EXPECT_TRUE(testsupport::eventually([&] {
            slice();
            return context->calls > 0;
        }));
    }
    // As an engine ends with its document: the node tree and the queue go first, then the document
    // (a modulated parameter's mapping still in it).
    ~PluginParameterLoopback() override
    {
        onModelThread([&] {
            rootNode.reset();
            nodeModel.reset();
            static_cast<LoopbackManager*>(client->getObjectManager())->engineContext().detach(&queue);
        });
        plugins.shutdownProxy();
        environment.takeDeaths();
        client.reset();
        server.reset();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    void onModelThread(const std::function<void()>& body)
    {
        olvest::core::test::runOnManagerThread(*client->getObjectManager(), body);
    }
    // One slice of 32 frames at 48 kHz: the committed batches first, as the engine does.
    void slice()
    {
        engine::BlockContext block;
        block.frames = 32;
        block.sampleRate = 48000;
        block.rateReciprocal = 1.0 / 48000;
        queue.drainBatches();
        rootNode->processBlock(block);
    }
    // The model thread's update: the nodes' actions run, the recorded changes go to the application.
    // What the application received then.
    std::string update()
    {
        onModelThread([&] {
            queue.runModelActions();
            client->flushChanges(nullptr);
        });
        return drainReceived(*server);
    }
    // The plug-in reports parameter 0 at `value`, as the host's reply thread hands it on; returns
    // once the model follows it.
    void report(float value)
    {
        pluginhost::UpdateParameterNotification update(nullptr, 1, nullptr, 0, value);
        host->listener->updateParameter(update);
        ASSERT_TRUE(testsupport::eventually([&] {
            bool moved = false;
            onModelThread([&] { moved = float(atom->getPluginValue()) == value; });
            return moved;
        }));
    }
    void gesture(bool begin)
    {
        pluginhost::BeginOrEndEditParameterNotification edit(nullptr, 1, 0, begin);
        host->listener->beginOrEndEditParameter(edit);
    }

    QueuingPluginEnvironment environment;
    SmartPtr<LoopbackHostProxy> host{new LoopbackHostProxy()};
    kvl::mirror::PluginManager plugins;
    SmartPtr<WatchedContext> context{new WatchedContext()};
    std::filesystem::path path_;
    std::unique_ptr<testsupport::AppServerProcess> server;
    kvl::mirror::EngineCommandQueue queue; // outlives the client, whose objects post to it
    SmartPtr<LoopbackClient> client;
    std::unique_ptr<kvl::core::DocumentNodeModel> nodeModel;
    std::unique_ptr<kvl::mirror::KavelDocumentNode> rootNode;
    PluginDeviceContents* contents = nullptr;
    kvl::core::PluginDeviceParameterAtom* atom = nullptr;
    std::int32_t recorderId = 0;
    std::int32_t atomId = 0;
    kvl::core::DecimalValueAtom* knob = nullptr;
};

constexpr int startRecordingTrackAutomation = 5626;

// A report outside an edit gesture moves the model and reaches the application as
// "update_value_from_plugin", is not recorded although the transport writes automation, and is not
// sent back to the plug-in; the same report inside a gesture is recorded (and still not sent back).
TEST_F(PluginParameterLoopback, AReportIsRecordedOnlyInsideAnEditGestureAndNeverSentBack)
{
    for (int i = 0; i < 8; ++i)
        slice();
    update();
    context->changes = 0;

    report(0.3f);
    for (int i = 0; i < 8; ++i)
        slice();
    std::string received = update();
    std::vector<int> operations = operationsIn(received);
    EXPECT_EQ(std::count(operations.begin(), operations.end(), updateValueFromPlugin), 1) << received;
    EXPECT_EQ(std::count(operations.begin(), operations.end(), startRecordingTrackAutomation), 0) << received;
    EXPECT_EQ(context->changes, 0);
    onModelThread([&] { EXPECT_FLOAT_EQ(float(atom->getGuiValue()), 0.3f); });

    gesture(true);
    report(0.7f);
    for (int i = 0; i < 8; ++i)
        slice();
    received = update();
    operations = operationsIn(received);
    EXPECT_EQ(std::count(operations.begin(), operations.end(), updateValueFromPlugin), 1) << received;
    EXPECT_EQ(std::count(operations.begin(), operations.end(), startRecordingTrackAutomation), 1) << received;
    // The track's recorder starts recording the atom.
    const std::regex started("\"object_id\\(29\\)\" : " + std::to_string(recorderId) +
                             ",\\s*\"operation_id\\(81\\)\" : 5626,[^}]*\"pointer_id\\(70\\)\" : " +
                             std::to_string(atomId) + "\\b");
    EXPECT_TRUE(std::regex_search(received, started)) << received;
    EXPECT_EQ(context->changes, 0);
    gesture(false);
}

// The application's "transport_time_alignment_delay" of d frames: the plug-in is handed the time
// record of the slice that started d frames before its own (32-frame slices; 0: its own).
TEST_F(PluginParameterLoopback, ADelayOfDFramesShowsTheRecordDFramesOld)
{
    std::int32_t contentsId = 0;
    onModelThread([&] { contentsId = contents->getObjectId(); });
    slice();
    // Without a delay the plug-in sees the slice's own position; playing, it moves 32 a slice.
    std::int64_t own = context->seenPosition;
    for (std::int32_t delay : {64, 96, 0}) {
        SCOPED_TRACE(delay);
        ASSERT_EQ(
            server->serviceCommand(
                std::to_string(testsupport::documentService),
                R"(send { class : "olvest_protocol.int32_value_change_request", data : { object_id : )" +
                    std::to_string(contentsId) + ", property_id : 4953, value : " + std::to_string(delay) +
                    " } }"),
            "ok");
        ASSERT_TRUE(testsupport::eventually([&] {
            std::int32_t applied = -1;
            onModelThread([&] { applied = contents->getTransportTimeAlignmentDelay(); });
            return applied == delay;
        }));
        for (int i = 0; i < 8; ++i) {
            slice();
            own += 32;
        }
        // Within a frame: the position is the song time's, rounded down.
        EXPECT_NEAR(double(context->seenPosition), double(own - delay), 1.0);
    }
}

class PluginParameterModulated : public PluginParameterLoopback
{
protected:
    PluginParameterModulated() : PluginParameterLoopback(true) {}

    // The application moves the macro's knob; returns once the model has applied it.
    void turnKnob(double value)
    {
        std::int32_t id = 0;
        onModelThread([&] { id = knob->getObjectId(); });
        ASSERT_EQ(
            server->serviceCommand(
                std::to_string(testsupport::documentService),
                R"(send { class : "olvest_protocol.double_value_change_request", data : { object_id : )" +
                    std::to_string(id) + ", property_id : 712, value : " + std::to_string(value) + " } }"),
            "ok");
        ASSERT_TRUE(testsupport::eventually([&] {
            bool applied = false;
            onModelThread([&] { applied = knob->getValue() == value; });
            return applied;
        }));
    }
};

// The parameter (0.4 in the document) plus the whole of the knob reaches the plug-in once for each
// new sum, limited to 0..1, and nothing goes out while the sum stays.
TEST_F(PluginParameterModulated, ModulationSendsOnlyChangedSumsWithinTheUnitRange)
{
    ASSERT_NE(knob, nullptr);
    context->sent.reserve(64);
    onModelThread([&] { atom->applyGuiValue(0.4); });
    // Turning the knob to where it is changes no sum.
    for (double value : {0.0, 0.3, 0.3, 0.9, 0.5}) {
        turnKnob(value);
        for (int i = 0; i < 8; ++i)
            slice();
    }
    const std::vector<float> expected = {0.4f, 0.7f, 1.0f, 0.9f};
    ASSERT_EQ(context->sent.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(context->sent[i], expected[i], 1e-6) << i;
}

// Whether the received text sets the device's plugin_device_state (929) to the value of that id
// (3 "loaded", 5 "crashed").
bool reportsState(const std::string& text, int valueId)
{
    const std::regex change(
        "\"property_id\\(82\\)\" : 929,\\s*\"enum_value_id\\(56\\)\" : " + std::to_string(valueId) + "\\b");
    return std::regex_search(text, change);
}

class PluginDeviceInHostProgram : public PluginDeviceLoopback
{
protected:
    PluginDeviceInHostProgram() : PluginDeviceLoopback(TENVOL_TESTPLUGIN_DIR "/tvt-gain.so") {}
};

// The gain test plug-in in the shared 64-bit host: the application hears "loaded"; kill -9 of the
// host reaches the device as one queued death, after which the application hears "crashed".
TEST_F(PluginDeviceInHostProgram, ASharedHostLoadsThePluginAndItsKillReportsCrashed)
{
    std::string text;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            text += received();
            return reportsState(text, 3);
        },
        std::chrono::seconds(60)))
        << text;
    auto& shared = static_cast<kvl::mirror::MultiDevicePluginHostProxyProvider&>(plugins.remoteProvider(1));
    auto* proxy = dynamic_cast<pluginhost::RemotePluginHostProxy*>(shared.proxy());
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(::kill(proxy->hostProcessId(), SIGKILL), 0);
    ASSERT_TRUE(environment.waitForDeaths(1));
    onModelThread([&] {
        for (auto& death : environment.takeDeaths())
            death->run(client->getObjectManager());
    });
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            text += received();
            return reportsState(text, 5);
        },
        std::chrono::seconds(60)))
        << text;
    EXPECT_EQ(shared.proxy(), nullptr);
}

// Debian's amsynth (package amsynth), a synthesizer with presets.
constexpr const char* amsynth = "/usr/lib/vst/amsynth_vst.so";

class AmsynthInHostProgram : public PluginDeviceLoopback
{
protected:
#if defined(__SANITIZE_THREAD__)
    // The test skips: no host is started for it.
    AmsynthInHostProgram() : PluginDeviceLoopback(nullptr) {}
#else
    AmsynthInHostProgram() : PluginDeviceLoopback(amsynth) {}
#endif
};

// The synthesizer in the shared host (slow to load its preset banks under the sanitizers, hence the
// long limit) defines its parameters and its programs at the application:
// parameters between begin_define_parameters (2945) and end_define_parameters (4956), programs
// between begin_define_programs (3110) and end_define_programs (4957).
TEST_F(AmsynthInHostProgram, ItsParametersAndProgramsReachTheApplication)
{
#if defined(__SANITIZE_THREAD__)
    // The synthesizer loads too slowly in a host built for the sanitizer: its host misses the
    // round-trip limit and is killed.
    GTEST_SKIP() << "amsynth is too slow in a ThreadSanitizer host";
#endif
    if (!std::filesystem::exists(amsynth))
        GTEST_SKIP() << "amsynth not installed";
    std::vector<int> operations;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            const std::vector<int> more = operationsIn(received());
            operations.insert(operations.end(), more.begin(), more.end());
            return std::find(operations.begin(), operations.end(), 4957) != operations.end();
        },
        std::chrono::seconds(300)));
    const auto at = [&](int operation) {
        return std::find(operations.begin(), operations.end(), operation) - operations.begin();
    };
    EXPECT_GT(std::count(operations.begin() + at(2945), operations.begin() + at(4956), 2974), 10);
    EXPECT_GT(at(4957) - at(3110), 1);
}

} // namespace
} // namespace model::test
