// A plug-in device's contents against a host that records what it is asked and answers when the
// test says: the load states, what the application hears, the window and program requests, and
// the contents leaving the document.

#include "EngineTestModel.h"
#include "HookBench.h"
#include "PluginHostDoubles.h"
#include "RecordedOperations.h"

#include "kavel_core/AutoSuspendMode.h"
#include "kavel_core/EngineDeviceMidiNoteDestination.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/PluginDeviceContents.h"
#include "kavel_core/PluginDeviceParameterAtom.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/plugins/PluginManager.h"
#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/types/EnumValue.h"

#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/PluginHostReplies.h"
#include "pluginhost/lib/PluginHostRequests.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using base::core::String;
using kvl::core::PluginDeviceContents;
using pluginhost::PluginHostProxy;

// The host's side: every request as "<type> <instance>", the handlers and listener kept so that
// the test answers as the reply thread would.
class ScriptedHostProxy final : public PluginHostProxy
{
public:
    // The block size only sets the host's; these tests follow the requests of instances.
    void announceBlockSize(std::int32_t) override {}
    void cancelRequestsFor(std::int32_t instanceId) override
    {
        sent.push_back("cancel " + std::to_string(instanceId));
    }
    SmartPtr<pluginhost::PluginHostReply> sendRequest(const SmartPtr<pluginhost::PluginHostRequest>& request,
                                                      ReplyHandler handler) override
    {
        if (broken)
            throw base::core::IOException("Broken pipe");
        std::string line = std::to_string(int(request->getRequestType()));
        if (auto* forInstance = dynamic_cast<pluginhost::PluginInstanceRequest*>(request.get()))
            line += " " + std::to_string(forInstance->instanceId());
        if (auto* open = dynamic_cast<pluginhost::OpenGUIRequest*>(request.get()))
            line += " " + std::to_string(open->parentWindow()) +
                    (open->activate() ? " active " : " passive ") + open->title().toUtf8();
        if (auto* create = dynamic_cast<pluginhost::CreatePluginInstanceRequest*>(request.get()))
            listener = create->listener();
        sent.push_back(line);
        handlers.push_back(handler);
        return nullptr;
    }
    // The host's end: what waited for an answer is forgotten, as a real proxy forgets it.
    void shutdown() override
    {
        sent.push_back("shutdown");
        handlers.clear();
    }

    bool broken = false;
    std::vector<std::string> sent;
    std::vector<ReplyHandler> handlers;
    pluginhost::PluginHostNotificationListener* listener = nullptr;
};

// Request type numbers as ScriptedHostProxy writes them.
const std::string create = "0", destroy = "1", openGui = "2", closeGui = "3", updateIo = "4",
                  loadPreset = "5", savePreset = "6", program = "7";

// Two stereo inputs named "L/R" and "Side", one output, three parameters, no programs or key names,
// latency 64.
SmartPtr<pluginhost::PluginInstanceState> twoInOneOutState()
{
    auto state = SmartPtr<pluginhost::PluginInstanceState>(new pluginhost::PluginInstanceState());
    state->inputNames = {String("L/R"), String("Side")};
    state->inputStereo = {true, false};
    state->outputNames = {String("Out")};
    state->outputStereo = {true};
    for (const char* name : {"Gain", "Mix", "Mode"}) {
        auto parameter = SmartPtr<pluginhost::ParameterInfo>(new pluginhost::ParameterInfo());
        parameter->name = String(name);
        parameter->value = 0.25f;
        parameter->display = String("-12");
        parameter->unit = String("dB");
        state->parameters.push_back(parameter);
    }
    state->latency = 64;
    state->supportsMpe = true;
    return state;
}

class PluginContents : public testing::Test
{
public:
    PluginContents()
        : plugins(environment, nullptr,
                  [this](kvl::mirror::RemotePluginHostProxyManager& owner, const String&, std::int32_t,
                         std::int32_t, std::int32_t) {
                      if (!hostStarts)
                          throw base::core::IOException("cannot start");
                      proxies.push_back(SmartPtr<ScriptedHostProxy>(new ScriptedHostProxy()));
                      owners.push_back(&owner);
                      return SmartPtr<PluginHostProxy>(proxies.back());
                  })
    {
        engineModel();
        context.setPluginManager(&plugins);
        contents = PluginDeviceContents::newInstance();
        contents->setEngineContext(&context);
        contents->applyShouldRunInEngineProcess(false);
        contents->applyShouldRunInSeparateHostProcess(false);
        contents->applyIs64Bit(true);
        contents->applyPluginLocation(String("/plugins/small.so"));
        manager = SmartPtr<QueuedActionsManager>(new QueuedActionsManager());
        manager->setRoot(contents.get());
    }
    ~PluginContents() override { plugins.shutdownProxy(); }

    std::string state() const { return contents->getPluginDeviceState()->getName().toUtf8(); }
    std::string error() const { return contents->getErrorMessage().toUtf8(); }
    ScriptedHostProxy& proxy() { return *proxies.back(); }
    // The answer to the request at `index` of the proxy's list, as the reply thread gives it.
    void reply(std::size_t index, SmartPtr<pluginhost::PluginHostReply> answer)
    {
        proxy().handlers.at(index)->onReply(answer);
    }
    void created(std::size_t index,
                 SmartPtr<pluginhost::PluginInstanceState> instanceState = twoInOneOutState())
    {
        reply(index, SmartPtr<pluginhost::PluginHostReply>(new pluginhost::CreatePluginInstanceReply(
                         contents->currentInstanceId(), true, 2, 1, 64, std::move(instanceState))));
    }
    void runActions()
    {
        manager->processPendingActions();
        for (auto& death : environment.takeDeaths()) {
            death->setManager(manager.get());
            death->run();
        }
    }
    // What the application heard since the last call.
    std::vector<std::string> heard()
    {
        std::vector<std::string> all = recorder.sent();
        std::vector<std::string> since(all.begin() + std::ptrdiff_t(seen), all.end());
        seen = all.size();
        return since;
    }

    RecordedOperations recorder{RecordedOperations::Detail::kinds};
    std::size_t seen = 0;
    QueuingPluginEnvironment environment;
    bool hostStarts = true;
    std::vector<SmartPtr<ScriptedHostProxy>> proxies;
    std::vector<kvl::mirror::RemotePluginHostProxyManager*> owners;
    kvl::mirror::PluginManager plugins;
    kvl::mirror::EngineContext context;
    SmartPtr<PluginDeviceContents> contents;
    SmartPtr<QueuedActionsManager> manager;
};

TEST_F(PluginContents, WithoutAHostTheLoadEndsCrashed)
{
    hostStarts = false;
    contents->loadPlugin();
    EXPECT_EQ(state(), "crashed");
    EXPECT_EQ(error(), "Couldn't aquire proxy.");
    EXPECT_EQ(contents->proxy(), nullptr);
}

// The states the engine writes, through one device's life: loading, loaded, a failed reload,
// a new load and the host's death; a death while no host is held changes nothing.
TEST_F(PluginContents, LoadStatesFollowTheHostsAnswers)
{
    contents->loadPlugin();
    EXPECT_EQ(state(), "loading");
    EXPECT_EQ(error(), "");
    ASSERT_EQ(proxy().sent, std::vector<std::string>{create + " 1"});
    created(0);
    EXPECT_EQ(state(), "loading") << "nothing changes off the model thread";
    runActions();
    EXPECT_EQ(state(), "loaded");
    EXPECT_TRUE(contents->getSupportsMpe());

    contents->askEngineToReloadPlugin();
    EXPECT_EQ(proxy().sent,
              (std::vector<std::string>{create + " 1", "cancel 1", destroy + " 1", create + " 2"}))
        << "the live instance goes before the next is asked for";
    proxy().handlers.back()->onError(String("No VST entry point"));
    runActions();
    EXPECT_EQ(state(), "could_not_load_plugin");
    EXPECT_EQ(error(), "No VST entry point");
    EXPECT_EQ(proxy().sent.back(), "shutdown") << "the only device left the shared host";
    EXPECT_EQ(contents->currentInstanceId(), -1);

    owners.back()->onProxyDied(proxies.back().get(), String("gone"), false);
    runActions();
    EXPECT_EQ(state(), "could_not_load_plugin");

    contents->loadPlugin();
    ASSERT_EQ(proxies.size(), 2u);
    owners.back()->onProxyDied(proxies.back().get(), String("gone"), true);
    EXPECT_EQ(state(), "loading") << "a death met inside an operation waits for the model thread";
    runActions();
    EXPECT_EQ(state(), "crashed");
    EXPECT_EQ(error(), "") << "how the host ended is the console's";
    EXPECT_EQ(contents->proxy(), nullptr);
}

// What the application hears when the instance exists: the editor and latency, then the
// definitions in order, each bracket complete.
TEST_F(PluginContents, ACreatedInstanceIsDefinedToTheApplicationInOrder)
{
    contents->loadPlugin();
    heard();
    created(0);
    runActions();
    const std::vector<std::string> expected = {
        "set_has_editor(true)",
        "set_plugin_latency(I32:64)",
        "begin_define_io(I32:2, I32:1)",
        "define_audio_input_bus(L/R, I32:0, true)",
        "define_audio_input_bus(Side, I32:1, false)",
        "define_audio_output_bus(Out, true)",
        "end_define_io()",
        "begin_define_parameters(I32:3)",
        "define_parameter(I32:0, Gain, F32:0.250000, -12, dB, false, I32:0, , , false, false, I32:0, I32:0)",
        "define_parameter(I32:1, Mix, F32:0.250000, -12, dB, false, I32:0, , , false, false, I32:0, I32:0)",
        "define_parameter(I32:2, Mode, F32:0.250000, -12, dB, false, I32:0, , , false, false, I32:0, I32:0)",
        "end_define_parameters()",
        "begin_define_programs(I32:0)",
        "end_define_programs()",
        "set_key_names(false, )",
        "set_plugin_latency(I32:64)",
    };
    EXPECT_EQ(heard(), expected);
}

// 128 names, each followed by one tab, an empty one by its tab alone; a tab inside a name does
// not make a field of its own.
TEST_F(PluginContents, KeyNamesAreAlways128TabbedFields)
{
    contents->loadPlugin();
    auto withKeys = twoInOneOutState();
    withKeys->hasKeyNames = true;
    withKeys->keyNames[0] = String("Kick");
    withKeys->keyNames[1] = String("Snare\tRim");
    created(0, withKeys);
    runActions();
    std::string names;
    for (const std::string& line : heard())
        if (line.rfind("set_key_names(true, ", 0) == 0)
            names = line.substr(20, line.size() - 21);
    EXPECT_EQ(std::count(names.begin(), names.end(), '\t'), 128);
    EXPECT_EQ(names.substr(0, 16), "Kick\tSnare Rim\t\t");
}

TEST_F(PluginContents, ParameterReportsReachTheAtomOrTheApplication)
{
    auto atom = kvl::core::PluginDeviceParameterAtom::newInstance();
    contents->insertParameter(atom.get(), 0);
    contents->loadPlugin();
    created(0);
    runActions();
    heard();
    using N = pluginhost::UpdateParameterNotification;
    for (auto [index, value] : std::vector<std::pair<int, float>>{
             {0, -1.0f}, {5, std::numeric_limits<float>::quiet_NaN()}, {-1, 0.5f}, {1, 0.75f}, {0, 0.25f}}) {
        N notification(nullptr, 1, nullptr, index, value);
        proxy().listener->updateParameter(notification);
    }
    pluginhost::BeginOrEndEditParameterNotification begin(nullptr, 1, 7, true), end(nullptr, 1, 7, false);
    proxy().listener->beginOrEndEditParameter(begin);
    proxy().listener->beginOrEndEditParameter(end);
    runActions();
    EXPECT_EQ(heard(),
              (std::vector<std::string>{"set_parameter_value(I32:-1, F32:0.500000)",
                                        "set_parameter_value(I32:1, F32:0.750000)",
                                        "update_value_from_plugin(F32:0.250000)",
                                        "begin_parameter_edit(I32:7)", "end_parameter_edit(I32:7)"}));
}

// A window asked for before the instance opens once it exists, activated, whatever the request
// said and although a hide came between; a handle of 0 never opens.
std::vector<std::string> opensAfterAnEarlyShow(PluginContents& test, std::int64_t handle)
{
    test.contents->askEngineToShowPluginWindow(handle, false, String("Small"));
    test.contents->askEngineToHidePluginWindow();
    test.contents->loadPlugin();
    test.created(0);
    test.runActions();
    std::vector<std::string> opens;
    for (const std::string& line : test.proxy().sent)
        if (line.rfind(openGui + " ", 0) == 0)
            opens.push_back(line);
    return opens;
}

TEST_F(PluginContents, AnEarlyWindowWithHandleZeroNeverOpens)
{
    EXPECT_TRUE(opensAfterAnEarlyShow(*this, 0).empty());
}

TEST_F(PluginContents, AnEarlyWindowOpensOnceActivatedWithTheInstance)
{
    EXPECT_EQ(opensAfterAnEarlyShow(*this, 42), std::vector<std::string>{openGui + " 1 42 active Small"});
    contents->askEngineToHidePluginWindow();
    EXPECT_EQ(proxy().sent.back(), closeGui + " 1");
}

TEST_F(PluginContents, AProgramChangeReachesTheInstanceOnlyWhenItDiffers)
{
    contents->applySelectedProgramIndex(3);
    contents->loadPlugin();
    contents->applySelectedProgramIndex(3);
    contents->applySelectedProgramIndex(5);
    proxy().broken = true;
    contents->applySelectedProgramIndex(6);
    EXPECT_EQ(contents->getSelectedProgramIndex(), 6) << "an I/O failure is no reason to refuse the value";
    EXPECT_EQ(proxy().sent, (std::vector<std::string>{create + " 1", program + " 1"}));
}

// Once the contents have left the document, queued answers do nothing; the instance is destroyed
// at deletion, under the id it was created with.
TEST_F(PluginContents, RemovedContentsIgnoreAnswersAndDestroyTheirInstanceAtDeletion)
{
    contents->loadPlugin();
    created(0);
    contents->disconnectFromDocument();
    runActions();
    EXPECT_EQ(state(), "loading");
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(proxy().sent.back(), "cancel 1");
    SmartPtr<ScriptedHostProxy> host = proxies.back();
    manager = nullptr;
    contents = nullptr;
    EXPECT_EQ(host->sent,
              (std::vector<std::string>{create + " 1", "cancel 1", "cancel 1", destroy + " 1", "shutdown"}));
}

// A preset loaded, the plug-in's state saved (once answered, once refused) and its I/O defined
// again, as the application asks for them of the live instance: each request reaches the host,
// and each answer comes back to the application as its report.
TEST_F(PluginContents, PresetStateAndIoRequestsReportTheirAnswers)
{
    contents->askEngineToLoadPluginPreset(String("/presets/early.fxp"));
    contents->loadPlugin();
    created(0);
    runActions();
    heard();
    contents->askEngineToLoadPluginPreset(String("/presets/a.fxp"));
    contents->askEngineToSavePluginState(String("/state/b.fxb"));
    contents->askEngineToSavePluginState(String("/state/c.fxb"));
    contents->askEngineToDefineIo();
    EXPECT_EQ(proxy().sent, (std::vector<std::string>{create + " 1", loadPreset + " 1", savePreset + " 1",
                                                      savePreset + " 1", updateIo + " 1"}))
        << "nothing is asked before the instance exists";

    reply(1, SmartPtr<pluginhost::PluginHostReply>(
                 new pluginhost::LoadPresetReply(1, String("/presets/a.fxp"))));
    reply(2,
          SmartPtr<pluginhost::PluginHostReply>(new pluginhost::SavePresetReply(1, String("/state/b.fxb"))));
    proxy().handlers.at(3)->onError(String("Disk full"));
    auto state = SmartPtr<pluginhost::PluginInstanceState>(new pluginhost::PluginInstanceState());
    state->inputNames = {String("In")};
    state->inputStereo = {true};
    state->outputNames = {String("A"), String("B")};
    state->outputStereo = {true, false};
    reply(4, SmartPtr<pluginhost::PluginHostReply>(new pluginhost::DefineIoReply(1, 1, 2, 32, state)));
    runActions();
    EXPECT_EQ(heard(), (std::vector<std::string>{
                           "engine_loaded_preset(/presets/a.fxp)",
                           "engine_saved_plugin_state(/state/b.fxb)",
                           "engine_failed_to_save_plugin_state(Disk full)",
                           "begin_define_io(I32:1, I32:2)",
                           "define_audio_input_bus(In, I32:0, true)",
                           "define_audio_output_bus(A, true)",
                           "define_audio_output_bus(B, false)",
                           "end_define_io()",
                           "set_plugin_latency(I32:32)",
                       }));
}

// The document's four plug-in window and activation operations reach the host a device uses.
TEST_F(PluginContents, TheDocumentsWindowOperationsReachTheHost)
{
    contents->loadPlugin();
    auto document = kvl::core::KavelDocument::newInstance();
    document->setEngineContext(&context);
    document->askEngineToShowPluginWindows();
    document->askEngineToHidePluginWindows();
    document->applicationHasBecomeActive();
    document->applicationWillBecomeInactive();
    EXPECT_EQ(proxy().sent, (std::vector<std::string>{create + " 1", "8", "9", "10", "11"}));
}

// An answer and a notification that come after the document's manager has stopped and gone (the
// document closed while a request was on its way) are dropped: nothing reaches the manager that
// is gone, and the contents stay as they were.
TEST_F(PluginContents, AnswersAfterTheManagerHasGoneAreDropped)
{
    contents->loadPlugin();
    pluginhost::PluginHostNotificationListener* listener = proxy().listener;
    ASSERT_NE(listener, nullptr);
    manager->markStopped();
    manager = nullptr;
    created(0);
    pluginhost::UpdateParameterNotification notification(nullptr, 1, nullptr, 0, 0.5f);
    listener->updateParameter(notification);
    EXPECT_EQ(state(), "loading");
    EXPECT_TRUE(heard().empty());
}

// The settings the node reads: the delay, the MPE flags and the suspend mode in every case, the
// MIDI note destination's node (made and prepared here) or null, and the parameter atoms' nodes as
// children in step with the list.
TEST(PluginContentsHooks, SettingsAndParametersReachTheNode)
{
    HookBench bench;
    auto contents = bench.make<PluginDeviceContents>();
    bench.giveNode(*contents);
    auto destination = bench.makeWithNodeClass<kvl::core::EngineDeviceMidiNoteDestination>();
    using Rows = std::vector<Row>;
    const auto message = &HookBench::message;
    const HookCase cases[] = {
        {"alignment delay 256",
         [&] { contents->applyTransportTimeAlignmentDelay(256); },
         {message(*contents, 2, {256})}},
        {"supports mpe", [&] { contents->applySupportsMpe(true); }, {message(*contents, 4, {true})}},
        {"force mpe", [&] { contents->applyForceMpe(true); }, {message(*contents, 5, {true})}},
        {"auto suspend on",
         [&] { contents->applyAutoSuspend(&kvl::core::AutoSuspendMode::values[1]); },
         {message(*contents, 6, {1})}},
    };
    expectEachAppliedTwice(bench, cases);

    contents->setMidiNoteDestination(destination.get());
    EXPECT_EQ(bench.commit(),
              (Rows{message(*contents, 3, {static_cast<const void*>(destination->engineNodeIfCreated())})}));
    contents->setMidiNoteDestination(nullptr);
    const Rows cleared = bench.commit();
    ASSERT_FALSE(cleared.empty());
    EXPECT_EQ(cleared.back(), message(*contents, 3, {static_cast<const void*>(nullptr)}));

    auto first = bench.makeWithNodeClass<kvl::core::PluginDeviceParameterAtom>();
    auto second = bench.makeWithNodeClass<kvl::core::PluginDeviceParameterAtom>();
    contents->insertParameter(first.get(), 0);
    contents->insertParameter(second.get(), 1);
    contents->removeParameter(first.get(), 0);
    contents->clearParameters();
    std::vector<const void*> mirror;
    EXPECT_EQ(replayChildCommands(bench.commit(), contents.get(), mirror), "");
    EXPECT_TRUE(mirror.empty());
    EXPECT_EQ(bench.nodesMade, 3);
}

} // namespace
} // namespace model::test
