#include "pluginhost/lib/LocalPluginAudioContext.h"
#include "pluginhost/lib/PluginException.h"
#include "pluginhost/lib/PluginHostProxy.h"
#include "pluginhost/lib/Vst2PluginInstance.h"
#include "pluginhost/lib/testsupport/HalvingInstance.h"
#include "pluginhost/lib/testsupport/RecordingReplies.h"
#include "pluginhost/testplugins/TestPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pluginhost {
namespace {

using base::core::SmartPtr;
using base::core::String;
using testing::CountingListener;
using testing::HalvingInstance;
using testing::RecordingReplies;
using namespace std::chrono_literals;
using namespace vst2;

// A library of halving instances; the path "missing" yields none.
class HalvingPlugin final : public Plugin
{
public:
    HalvingPlugin(String path, PluginHost& host, std::atomic<int>& alive)
        : path_(std::move(path)), host_(host), alive_(alive)
    {
    }
    void load() override {}
    bool isLoaded() override { return true; }
    const String& getPath() const override { return path_; }
    SmartPtr<PluginInstance> createInstance(std::int32_t instanceId, std::int32_t) override
    {
        if (path_.toUtf8() == "missing")
            return nullptr;
        auto instance = SmartPtr<HalvingInstance>::fromNew(new HalvingInstance(host_, instanceId, &alive_));
        instance->parameters.resize(2);
        return instance;
    }

private:
    String path_;
    PluginHost& host_;
    std::atomic<int>& alive_;
};

// Runs a function on the host thread.
class Call final : public PluginHostAction
{
public:
    explicit Call(std::function<void()> f) : f_(std::move(f)) {}
    void run() override { f_(); }

private:
    std::function<void()> f_;
};

// The host's loop on a thread of its own, as the engine's main thread runs it, with its proxy.
struct ProxyFixture : ::testing::Test
{
    // fakes: libraries of halving instances; otherwise the host's own VST 2 libraries. closeLimit:
    // how long a destroy waits for an audio thread inside the instance.
    explicit ProxyFixture(bool fakes = true,
                          std::chrono::milliseconds closeLimit = LocalPluginHostProxy::defaultCloseLimit)
    {
        std::atomic<LocalPluginHostProxy*> published{nullptr};
        hostThread = std::thread([&, this] {
            auto host = SmartPtr<PluginHost>::fromNew(new PluginHost(44100, 32));
            if (fakes)
                host->setPluginFactory([this](const String& path, PluginHost& h) -> SmartPtr<Plugin> {
                    return SmartPtr<Plugin>::fromNew(new HalvingPlugin(path, h, alive));
                });
            // Made and released on the host thread, which the host belongs to.
            auto local =
                SmartPtr<LocalPluginHostProxy>::fromNew(new LocalPluginHostProxy(host, 3s, closeLimit));
            published = local.get();
            host->runMessageLoop();
        });
        while (!(proxy = published.load()))
            std::this_thread::yield();
    }
    ~ProxyFixture() override { endHost(); }

    void endHost()
    {
        if (!hostThread.joinable())
            return;
        proxy->shutdown();
        hostThread.join();
        proxy = nullptr;
    }

    void onHostThread(std::function<void()> f)
    {
        ASSERT_TRUE(proxy->host()->postAction(SmartPtr<PluginHostAction>::fromNew(new Call(std::move(f)))));
    }
    // Holds the host thread until release(): what is sent meanwhile waits in the ring.
    void block()
    {
        {
            std::lock_guard lock(gateMutex);
            blocked = released = false;
        }
        onHostThread([this] {
            std::unique_lock lock(gateMutex);
            blocked = true;
            gate.notify_all();
            gate.wait(lock, [this] { return released; });
        });
        std::unique_lock lock(gateMutex);
        gate.wait(lock, [this] { return blocked; });
    }
    void release()
    {
        {
            std::lock_guard lock(gateMutex);
            released = true;
        }
        gate.notify_all();
    }

    std::int32_t create(const char* path, const SmartPtr<RecordingReplies>& replies)
    {
        const std::int32_t id = proxy->createPluginInstance(path, 0, {}, replies, &listener);
        replies->waitFor(1);
        return id;
    }

    std::atomic<int> alive{0};
    std::thread hostThread;
    LocalPluginHostProxy* proxy = nullptr;
    CountingListener listener;
    std::mutex gateMutex;
    std::condition_variable gate;
    bool blocked = false, released = false;
};

using LocalPluginHostProxyThreads = ProxyFixture;

TEST_F(LocalPluginHostProxyThreads, AnInstanceLivesFromCreationToDestruction)
{
    auto replies = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    const std::int32_t id = create("halving", replies);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(replies->events(), std::vector<std::string>{"reply:0"});
    EXPECT_TRUE(replies->contextBeforeReply);
    EXPECT_TRUE(proxy->hasListener(id));

    // The audio thread works in the context the reply brought, straight into the instance.
    SmartPtr<PluginAudioContext> context =
        static_cast<CreatePluginInstanceReply&>(*replies->lastReply()).audioContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->frameCapacity(), 32);
    EXPECT_EQ(context->outputCount(), 2);
    for (std::int32_t f = 0; f < 32; ++f)
        context->inputs()[f] = float(f) * 0.37f - 3.0f;
    context->startProcessing();
    EXPECT_EQ(context->process(32, true, true), PluginInstance::active);
    context->stopProcessing();
    for (std::int32_t o = 0; o < 2; ++o)
        for (std::int32_t f = 0; f < 32; ++f)
            ASSERT_EQ(context->outputs()[o * context->channelStride() + f], (float(f) * 0.37f - 3.0f) * 0.5f);

    // Notifications reach the instance's listener.
    onHostThread([this, id] { proxy->host()->findInstance(id)->sendUpdateParameter(1, 0.25f); });
    EXPECT_EQ(proxy->ping(), nullptr);
    EXPECT_EQ(listener.parameter.load(), 1);

    const std::string preset = ::testing::TempDir() + "proxy-presets/a.fxp";
    auto saved = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    proxy->savePreset(id, String::fromUtf8(preset.c_str()), saved);
    proxy->loadPreset(id, String::fromUtf8(preset.c_str()), saved);
    EXPECT_EQ(saved->waitFor(2),
              (std::vector<std::string>{"reply:" + std::to_string(int(PluginHostReply::savePreset)),
                                        "reply:" + std::to_string(int(PluginHostReply::loadPreset))}));

    proxy->destroyPluginInstance(id);
    EXPECT_EQ(proxy->ping(), nullptr);
    EXPECT_FALSE(proxy->hasListener(id));
    EXPECT_EQ(proxy->host()->findInstance(id), nullptr);
    // The context's holders go: instance and context are freed together.
    context = nullptr;
    replies = nullptr;
    EXPECT_EQ(alive.load(), 0);
    EXPECT_EQ(proxy->pendingCount(), 0u);
}

TEST_F(LocalPluginHostProxyThreads, InstancesLeftWhenTheHostEndsAreFreedWithTheirContexts)
{
    auto kept = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    auto dropped = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    create("halving", kept);
    create("halving", dropped);
    SmartPtr<PluginAudioContext> context =
        static_cast<CreatePluginInstanceReply&>(*kept->lastReply()).audioContext();
    kept = nullptr;
    dropped = nullptr;
    ASSERT_EQ(alive.load(), 2);

    // Neither instance is destroyed before the host goes.
    endHost();
    EXPECT_EQ(alive.load(), 1) << "the instance whose context nobody holds is freed with the host";
    context = nullptr;
    EXPECT_EQ(alive.load(), 0) << "the other goes with the last holder of its context";
}

TEST_F(LocalPluginHostProxyThreads, AFailedCreationAnswersAnErrorAndRegistersNoListener)
{
    auto replies = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    EXPECT_EQ(create("missing", replies), 1);
    EXPECT_EQ(replies->events(), std::vector<std::string>{"error:Couldn't instantiate VST plug-in: missing"});
    EXPECT_FALSE(proxy->hasListener(1));
    // Ids go on counting past a failure.
    auto second = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    EXPECT_EQ(create("halving", second), 2);
    EXPECT_TRUE(proxy->hasListener(2));
    proxy->destroyPluginInstance(2);
    proxy->ping();
}

// Requests held in the ring while the host thread is busy, then cancelled in the three ways.
TEST_F(LocalPluginHostProxyThreads, CancelledRequestsHearNothingMore)
{
    auto created = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    const std::int32_t id = create("halving", created);
    auto cancelled = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    auto kept = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    auto destroyed = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    const String path = String::fromUtf8((::testing::TempDir() + "proxy-presets/b.fxp").c_str());

    block();
    proxy->loadPreset(id, path, kept);
    proxy->cancelRequestsFor(-1); // cancels nothing, forgets no listener
    EXPECT_TRUE(proxy->hasListener(id));
    release();
    EXPECT_EQ(proxy->ping(), nullptr);
    EXPECT_EQ(kept->events(),
              std::vector<std::string>{"reply:" + std::to_string(int(PluginHostReply::loadPreset))});

    block();
    proxy->loadPreset(id, path, cancelled);
    proxy->cancelRequestsFor(id); // its reply will come and must call nothing
    EXPECT_FALSE(proxy->hasListener(id));
    release();
    EXPECT_EQ(proxy->ping(), nullptr);
    EXPECT_EQ(cancelled->events(), std::vector<std::string>{"cancel"});

    block();
    proxy->savePreset(id, path, destroyed);
    proxy->updateIo(id, destroyed);
    proxy->destroyPluginInstance(id);
    EXPECT_EQ(destroyed->events(), (std::vector<std::string>{"cancel", "cancel"}));
    release();
    onHostThread([this, id] {
        // Nothing of the instance is left to notify; had it been, no listener would hear it.
        EXPECT_EQ(proxy->host()->findInstance(id), nullptr);
    });
    EXPECT_EQ(proxy->ping(), nullptr);
    EXPECT_EQ(destroyed->events(), (std::vector<std::string>{"cancel", "cancel"}));
    EXPECT_EQ(proxy->pendingCount(), 0u);
}

// An update of all parameters that a plug-in sends from its own thread waits in the ring behind a
// destroy of its instance: when it runs, the instance is out of the host and nothing is read of
// it or sent; it held the instance until then, which goes with it.
TEST_F(LocalPluginHostProxyThreads, AnUpdateOfAllParametersAfterTheDestroySendsNothing)
{
    auto replies = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    const std::int32_t id = create("halving", replies);
    SmartPtr<PluginInstance> instance;
    onHostThread([&] { instance = SmartPtr<PluginInstance>(proxy->host()->findInstance(id)); });
    EXPECT_EQ(proxy->ping(), nullptr);
    ASSERT_TRUE(instance);
    replies = nullptr; // and with it the reply's context

    block();
    proxy->destroyPluginInstance(id);
    instance->sendUpdateAllParameters();
    instance = nullptr;
    release();
    EXPECT_EQ(proxy->ping(), nullptr);
    EXPECT_EQ(listener.all.load(), 0);
    EXPECT_EQ(alive.load(), 0) << "the instance went with the notification";
}

struct TestPluginFixture : ProxyFixture
{
    explicit TestPluginFixture(std::chrono::milliseconds closeLimit = LocalPluginHostProxy::defaultCloseLimit)
        : ProxyFixture(false, closeLimit)
    {
    }

    // The probe of instance `id`'s plug-in (read on the host thread; the ping orders it).
    tenvol::testplugins::Probe* probeOf(std::int32_t id)
    {
        tenvol::testplugins::Probe* probe = nullptr;
        onHostThread([&] {
            probe = &tenvol::testplugins::probeOf(
                static_cast<Vst2PluginInstance*>(proxy->host()->findInstance(id))->effect());
        });
        proxy->ping();
        return probe;
    }

    // The hang plug-in's instance, its context, and an "audio" thread that runs two process calls
    // and is then inside the third, which holds until letGo.
    void hangInProcess()
    {
        auto replies = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
        id = create(TENVOL_TESTPLUGIN_DIR "/tvt-hang.so", replies);
        ASSERT_EQ(replies->events(), std::vector<std::string>{"reply:0"});
        context = static_cast<CreatePluginInstanceReply&>(*replies->lastReply()).audioContext();
        local = dynamic_cast<LocalPluginAudioContext*>(context.get());
        ASSERT_NE(local, nullptr);
        probe = probeOf(id);
        context->startProcessing();
        audio = std::thread([this] {
            for (int i = 0; i < 2; ++i)
                context->process(32, true, true);
            inThirdCall = true;
            hungCallResult = context->process(32, true, true);
        });
        while (!inThirdCall || local->callsInside() == 0)
            std::this_thread::sleep_for(1ms);
    }
    void letGo()
    {
        __atomic_store_n(&probe->settings.faultAtProcessCall, 0, __ATOMIC_RELAXED);
        __atomic_store_n(&probe->settings.faultHangs, false, __ATOMIC_RELEASE);
    }
    ~TestPluginFixture() override
    {
        if (audio.joinable()) {
            letGo();
            audio.join();
        }
    }

    std::int32_t id = 0;
    SmartPtr<PluginAudioContext> context;
    LocalPluginAudioContext* local = nullptr;
    tenvol::testplugins::Probe* probe = nullptr;
    std::thread audio;
    std::atomic<bool> inThirdCall{false};
    std::atomic<std::int32_t> hungCallResult{-100};
};

using LocalPluginHostProxyTestPlugins = TestPluginFixture;

// A destroy while an audio thread is inside the plug-in's process call waits for the call to come
// back before it stops and closes the plug-in and lets go of the context's buffers; the engine may
// still call the context afterwards, and nothing enters the closed plug-in then.
TEST_F(LocalPluginHostProxyTestPlugins, ADestroyWaitsForTheAudioThreadInsideThePlugin)
{
    hangInProcess();
    const auto start = std::chrono::steady_clock::now();
    std::thread releaser([this] {
        std::this_thread::sleep_for(300ms);
        letGo();
    });
    proxy->destroyPluginInstance(id);
    EXPECT_EQ(proxy->ping(), nullptr);
    const auto waited = std::chrono::steady_clock::now() - start;
    releaser.join();
    audio.join();
    EXPECT_GE(waited, 300ms) << "the destroy answered before the call came back";
    EXPECT_GE(hungCallResult.load(), 0) << "the held call ran to its end";
    EXPECT_EQ(probe->count(effStopProcess), 1);
    EXPECT_EQ(probe->count(effClose), 1);
    EXPECT_EQ(proxy->host()->findInstance(id), nullptr);

    EXPECT_EQ(context->claimBlock(true), PluginAudioContext::hostLate);
    EXPECT_EQ(context->process(32, true, true), PluginAudioContext::hostLate);
    context->stopProcessing();
    context->startProcessing();
    EXPECT_EQ(probe->processCalls, 3) << "nothing entered the closed plug-in";
    EXPECT_EQ(probe->count(effStartProcess), 1);
}

struct ShortCloseLimit : TestPluginFixture
{
    ShortCloseLimit() : TestPluginFixture(100ms) {}
};

// A call that does not come back within the limit: the destroy answers, the instance is out of the
// host but stays open with its buffers, and it is closed at the next destroy once the call is back.
TEST_F(ShortCloseLimit, AnInstanceLeftInItsCallIsClosedOnceTheCallIsBack)
{
    hangInProcess();
    proxy->destroyPluginInstance(id);
    EXPECT_EQ(proxy->ping(), nullptr);
    EXPECT_EQ(proxy->host()->findInstance(id), nullptr);
    EXPECT_EQ(probe->count(effClose), 0) << "not closed under the call";
    EXPECT_EQ(local->callsInside(), 1);

    letGo();
    audio.join();
    EXPECT_EQ(context->process(32, true, true), PluginAudioContext::hostLate);
    EXPECT_EQ(probe->count(effClose), 0);

    auto replies = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    const std::int32_t other = create(TENVOL_TESTPLUGIN_DIR "/tvt-gain.so", replies);
    proxy->destroyPluginInstance(other);
    EXPECT_EQ(proxy->ping(), nullptr);
    EXPECT_EQ(probe->count(effClose), 1) << "closed with the next destroy";
    EXPECT_EQ(probe->processCalls, 3);
}

// The gain test plug-in in process: its gain parameter set to 0.25 (a gain of 0.5) through the
// context's change records, the output is exactly half the input.
TEST_F(LocalPluginHostProxyTestPlugins, TheGainPluginHalvesThroughItsContext)
{
    auto replies = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    const std::int32_t id = create(TENVOL_TESTPLUGIN_DIR "/tvt-gain.so", replies);
    ASSERT_EQ(replies->events(), std::vector<std::string>{"reply:0"});
    SmartPtr<PluginAudioContext> context =
        static_cast<CreatePluginInstanceReply&>(*replies->lastReply()).audioContext();
    ASSERT_TRUE(context);
    ASSERT_EQ(context->inputCount(), 2);
    const float value = 0.25f;
    const std::int16_t index = 0;
    const std::int32_t one = 1;
    std::memcpy(context->parameterChangeRecords(), &value, 4);
    std::memcpy(context->parameterChangeRecords() + 4, &index, 2);
    std::memcpy(context->parameterChangeCount(), &one, 4);
    for (std::int32_t c = 0; c < 2; ++c)
        for (std::int32_t f = 0; f < 32; ++f)
            context->inputs()[c * context->channelStride() + f] = float(f + 1) * (c ? -0.03f : 0.07f);
    context->startProcessing();
    context->process(32, true, true);
    context->stopProcessing();
    for (std::int32_t c = 0; c < 2; ++c)
        for (std::int32_t f = 0; f < 32; ++f)
            ASSERT_EQ(context->outputs()[c * context->channelStride() + f],
                      float(f + 1) * (c ? -0.03f : 0.07f) * 0.5f);
    proxy->destroyPluginInstance(id);
    EXPECT_EQ(proxy->ping(), nullptr);
}

TEST_F(LocalPluginHostProxyThreads, PingGivesUpWhenTheHostDoesNotAnswer)
{
    block();
    EXPECT_THROW(proxy->ping(), PluginException);
    release();
    EXPECT_EQ(proxy->ping(), nullptr);
}

} // namespace
} // namespace pluginhost
