// A plug-in device's contents served by the stand-in application over loopback: what the
// application receives, in order, when the host defines the plug-in and reports its parameters.
// The host is a double whose answers the test gives, as the host's reply thread would.

#include "EngineTestModel.h"
#include "PluginHostDoubles.h"
#include "SyntheticDocument.h"

#include "kavel_core/PluginDeviceContents.h"
#include "kavel_core/PluginDeviceParameterAtom.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/plugins/PluginManager.h"
#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/testing/FunctionAction.h"
#include "testsupport/appserver/DocumentSession.h"

#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/PluginHostReplies.h"
#include "pluginhost/lib/PluginHostRequests.h"
#include "pluginhost/lib/RemotePluginHostProxy.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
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

class LoopbackManager final : public olvest::core::DefaultObjectManager, public kvl::core::EngineContextSource
{
public:
    kvl::core::EngineContext& engineContext() override { return context_; }

private:
    kvl::core::EngineContext context_;
};

class LoopbackClient final : public testsupport::DocumentClient
{
public:
    LoopbackClient(const SmartPtr<olvest::protocol::ServerConnection>& connection,
                   kvl::core::PluginManager& plugins)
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
    kvl::core::PluginManager& plugins_;
};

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
              hostedPlugin ? kvl::core::hostProgramProxies()
                           : [this](kvl::core::RemotePluginHostProxyManager&, const String&, std::int32_t,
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
        std::ofstream(path_) << olvest::json_io::writeObjectToText(served.get(),
                                                                   olvest::core::allPropertiesWriteOptions())
                                    .toUtf8();
        server = std::make_unique<testsupport::AppServerProcess>(
            TENVOL_APPSERVER, "kavel", testsupport::appServerConfiguration,
            std::vector<std::string>{"--document",
                                     std::to_string(testsupport::documentService) + "=" + path_.string(),
                                     "--no-midi", "--no-meter-memory"});
        SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(server->port());
        socket->registerConnection(testsupport::documentService);
        client = SmartPtr<LoopbackClient>(
            new LoopbackClient(testsupport::DocumentConnection::create(socket), plugins));
        client->start();
        EXPECT_TRUE(testsupport::eventually([&] { return client->loggedIn.load(); }));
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
        std::string all;
        for (std::string text; (text = server->serviceCommand(std::to_string(testsupport::documentService),
                                                              "received 1000")) != "none";)
            all += text;
        return all;
    }
    pluginhost::PluginHostNotificationListener& listener() { return *host->listener; }

    QueuingPluginEnvironment environment;
    SmartPtr<LoopbackHostProxy> host{new LoopbackHostProxy()};
    kvl::core::PluginManager plugins;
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
    auto& shared = static_cast<kvl::core::MultiDevicePluginHostProxyProvider&>(plugins.remoteProvider(1));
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
