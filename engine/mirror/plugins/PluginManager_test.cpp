// The plug-in manager's choice of provider and the providers' lifecycles, on proxies that record
// what they are asked and hosts that die when a test says so.

#include "engine/mirror/plugins/PluginManager.h"

#include "pluginhost/lib/PluginHostRequests.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kvl::mirror {
namespace {

using base::core::SmartPtr;
using base::core::String;
using pluginhost::PluginHostProxy;

class RecordingHostProxy final : public PluginHostProxy
{
public:
    RecordingHostProxy(RemotePluginHostProxyManager& manager, std::int32_t workers)
        : manager(&manager), workers(workers)
    {
    }
    void cancelRequestsFor(std::int32_t) override {}
    SmartPtr<pluginhost::PluginHostReply> sendRequest(const SmartPtr<pluginhost::PluginHostRequest>&,
                                                      ReplyHandler) override
    {
        return nullptr;
    }
    void shutdown() override
    {
        ++shutdowns;
        if (onShutdown)
            onShutdown();
    }
    // The host process dies; the proxy tells its manager as its reply thread would.
    void die() { manager->onProxyDied(this, String("killed"), false); }

    SmartPtr<RemotePluginHostProxyManager> manager;
    std::int32_t workers;
    int shutdowns = 0;
    // What the shut-down lets go of (a device whose last hold was an unanswered request).
    std::function<void()> onShutdown;
};

class ProviderTestEnvironment final : public PluginHostEnvironment
{
public:
    double sampleRate() const override { return 48000.7; }
    std::int32_t mostWorkerThreads() const override { return 6; }
    std::int32_t currentWorkerIndex() const override { return 3; }
    bool queueAction(std::unique_ptr<olvest::core::ObjectManagerAction> action) override
    {
        queued.push_back(std::move(action));
        return true;
    }
    // Runs what was queued, each action as the manager's thread would.
    void runQueued()
    {
        auto actions = std::move(queued);
        for (auto& action : actions)
            action->run(nullptr);
    }

    std::vector<std::unique_ptr<olvest::core::ObjectManagerAction>> queued;
};

struct ListeningDevice final : PluginHostDevice
{
    void hostDied(PluginHostProxy* proxy, const String& reason) override
    {
        deaths.push_back(proxy);
        reasons.push_back(reason.toUtf8());
    }
    std::vector<PluginHostProxy*> deaths;
    std::vector<std::string> reasons;
};

struct StartedHost
{
    String path;
    std::int32_t sampleRate, blockSize, workers;
};

class Providers : public testing::Test
{
protected:
    Providers()
        : manager(environment, nullptr,
                  [this](RemotePluginHostProxyManager& owner, const String& path, std::int32_t rate,
                         std::int32_t block, std::int32_t workers) {
                      if (refuseStart)
                          throw base::core::IOException("cannot start");
                      started.push_back({path, rate, block, workers});
                      auto proxy = SmartPtr<RecordingHostProxy>(new RecordingHostProxy(owner, workers));
                      proxies.push_back(proxy);
                      return SmartPtr<PluginHostProxy>(proxy);
                  })
    {
        manager.setHostPaths(String("/host32"), String("/host64"));
    }
    RecordingHostProxy& attach(PluginHostProxyProvider& provider, ListeningDevice& device)
    {
        return static_cast<RecordingHostProxy&>(*provider.attachDevice(&device));
    }

    ProviderTestEnvironment environment;
    PluginManager manager;
    bool refuseStart = false;
    std::vector<StartedHost> started;
    std::vector<SmartPtr<RecordingHostProxy>> proxies;
};

TEST_F(Providers, SettingsChooseTheProviderAndA32BitPluginNeverRunsInTheEngine)
{
    struct Case
    {
        bool inEngine, separate, is64;
        PluginHostProxyProvider* expected;
    };
    const Case cases[] = {
        {true, true, true, &manager.localProvider()},
        {true, false, true, &manager.localProvider()},
        {true, false, false, &manager.remoteProvider(0)},
        {true, true, false, &manager.sandboxedProvider(0)},
        {false, true, true, &manager.sandboxedProvider(1)},
        {false, false, true, &manager.remoteProvider(1)},
        {false, false, false, &manager.remoteProvider(0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(&manager.providerFor(c.inEngine, c.separate, c.is64), c.expected)
            << c.inEngine << c.separate << c.is64;
}

TEST_F(Providers, SharedHostLivesWhileADeviceIsAttached)
{
    PluginHostProxyProvider& shared = manager.remoteProvider(PluginManager::hostType64);
    ListeningDevice a, b, c;
    RecordingHostProxy& first = attach(shared, a);
    EXPECT_EQ(&attach(shared, b), &first);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].path, String("/host64"));
    EXPECT_EQ(started[0].sampleRate, 48000);
    EXPECT_EQ(started[0].blockSize, 1024);
    EXPECT_EQ(started[0].workers, 7) << "a pipe per worker and one for the slice's own thread";

    shared.detachDevice(&a);
    EXPECT_EQ(first.shutdowns, 0);
    shared.detachDevice(&b);
    EXPECT_EQ(first.shutdowns, 1);
    EXPECT_NE(&attach(shared, c), &first);
    EXPECT_EQ(started.size(), 2u);
}

TEST_F(Providers, SandboxedDevicesGetAHostEachWithOneWorker)
{
    PluginHostProxyProvider& sandboxed = manager.sandboxedProvider(PluginManager::hostType32);
    ListeningDevice a, b;
    RecordingHostProxy& first = attach(sandboxed, a);
    RecordingHostProxy& second = attach(sandboxed, b);
    EXPECT_NE(&first, &second);
    EXPECT_EQ(started[0].path, String("/host32"));
    EXPECT_EQ(first.workers, 1);
    sandboxed.detachDevice(&a);
    EXPECT_EQ(first.shutdowns, 1);
    EXPECT_EQ(second.shutdowns, 0);
    EXPECT_EQ(first.manager->currentWorkerIndex(), 0);
}

TEST_F(Providers, AHostThatCannotStartLeavesTheProviderUnchanged)
{
    refuseStart = true;
    ListeningDevice a;
    EXPECT_THROW(manager.remoteProvider(1).attachDevice(&a), base::core::IOException);
    EXPECT_THROW(manager.sandboxedProvider(1).attachDevice(&a), base::core::IOException);
    refuseStart = false;
    attach(manager.remoteProvider(1), a);
    EXPECT_EQ(started.size(), 1u);
}

// A death waits for the model thread; then every device of the shared host hears of it in the
// one action, the sandboxed device of the same architecture not at all, and a later attach starts
// a new host. A death of a proxy no longer in use changes nothing.
// A host's death reaches every device of that host in one queued action, with its reason and one
// console line naming the host, and its proxy is shut down; a late death changes nothing.
TEST_F(Providers, ASharedHostsDeathReachesItsDevicesInOneActionAndALateDeathNothing)
{
    PluginHostProxyProvider& shared = manager.remoteProvider(1);
    ListeningDevice a, b, alone;
    RecordingHostProxy& host = attach(shared, a);
    attach(shared, b);
    RecordingHostProxy& own = attach(manager.sandboxedProvider(1), alone);

    host.die();
    EXPECT_TRUE(a.deaths.empty());
    ASSERT_EQ(environment.queued.size(), 1u);
    testing::internal::CaptureStderr();
    environment.runQueued();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The shared 64-bit plug-in host died: killed\n");
    EXPECT_EQ(a.deaths, std::vector<PluginHostProxy*>{&host});
    EXPECT_EQ(b.deaths, std::vector<PluginHostProxy*>{&host});
    EXPECT_EQ(b.reasons, std::vector<std::string>{"killed"});
    EXPECT_TRUE(alone.deaths.empty());
    EXPECT_EQ(host.shutdowns, 1) << "the dead host's proxy is shut down";

    RecordingHostProxy& next = attach(shared, a);
    EXPECT_NE(&next, &host);
    host.die();
    testing::internal::CaptureStderr();
    environment.runQueued();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a late death is not told";
    EXPECT_EQ(a.deaths.size(), 1u);
    EXPECT_EQ(host.shutdowns, 1);

    own.die();
    testing::internal::CaptureStderr();
    environment.runQueued();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "A sandboxed 64-bit plug-in host died: killed\n");
    EXPECT_EQ(alone.deaths, std::vector<PluginHostProxy*>{&own});
    EXPECT_EQ(alone.reasons, std::vector<std::string>{"killed"});
    EXPECT_EQ(own.shutdowns, 1);
    EXPECT_EQ(manager.sandboxedProvider(1).attachDevice(&alone).get() == &own, false);
}

TEST_F(Providers, ShutdownEndsEveryHostAndTheWindowCallsReachThem)
{
    ListeningDevice a, b;
    RecordingHostProxy& shared = attach(manager.remoteProvider(0), a);
    RecordingHostProxy& own = attach(manager.sandboxedProvider(1), b);
    manager.shutdownProxy();
    EXPECT_EQ(shared.shutdowns, 1);
    EXPECT_EQ(own.shutdowns, 1);
}

// A host's shut-down releases its unanswered requests, and with them perhaps the last hold on a
// device, which detaches itself from its provider while the provider shuts its hosts down: every
// host is shut down once, and the provider is left empty.
TEST_F(Providers, DevicesDetachingWhileTheirHostsShutDownLeaveTheProvidersSound)
{
    ListeningDevice a, b, c, d;
    PluginHostProxyProvider& sandboxed = manager.sandboxedProvider(1);
    PluginHostProxyProvider& shared = manager.remoteProvider(1);
    RecordingHostProxy& first = attach(sandboxed, a);
    RecordingHostProxy& second = attach(sandboxed, b);
    RecordingHostProxy& common = attach(shared, c);
    attach(shared, d);
    for (RecordingHostProxy* proxy : {&first, &second})
        proxy->onShutdown = [&] {
            sandboxed.detachDevice(&a);
            sandboxed.detachDevice(&b);
        };
    common.onShutdown = [&] {
        shared.detachDevice(&c);
        shared.detachDevice(&d);
    };
    manager.shutdownProxy();
    EXPECT_EQ(first.shutdowns, 1);
    EXPECT_EQ(second.shutdowns, 1);
    EXPECT_EQ(common.shutdowns, 1);
    EXPECT_EQ(static_cast<SandboxedPluginHostProxyProvider&>(sandboxed).proxyCount(), 0u);
    EXPECT_EQ(static_cast<MultiDevicePluginHostProxyProvider&>(shared).proxy(), nullptr);
}

TEST_F(Providers, InProcessDevicesShareOneProxyKeptAfterBothGo)
{
    auto host = SmartPtr<pluginhost::PluginHost>::fromNew(new pluginhost::PluginHost());
    PluginManager local(environment, host);
    ListeningDevice a, b;
    PluginHostProxyProvider& provider = local.localProvider();
    SmartPtr<PluginHostProxy> first = provider.attachDevice(&a);
    EXPECT_EQ(provider.attachDevice(&b), first);
    provider.detachDevice(&a);
    provider.detachDevice(&b);
    EXPECT_EQ(static_cast<MultiDevicePluginHostProxyProvider&>(provider).proxy(), first.get());
    EXPECT_EQ(provider.attachDevice(&a), first);
    provider.detachDevice(&a);
    // Without a host loop to answer it, the shutdown request only waits in the host's ring.
    static_cast<MultiDevicePluginHostProxyProvider&>(provider).shutdownProxy();
    EXPECT_EQ(static_cast<MultiDevicePluginHostProxyProvider&>(provider).proxy(), nullptr);
}

TEST(PluginManagerDeathTest, AnUnknownHostTypeIsFatal)
{
    struct : PluginHostEnvironment
    {
        double sampleRate() const override { return 44100; }
        std::int32_t mostWorkerThreads() const override { return 0; }
        std::int32_t currentWorkerIndex() const override { return 0; }
        bool queueAction(std::unique_ptr<olvest::core::ObjectManagerAction>) override { return false; }
    } environment;
    PluginManager manager(environment, nullptr);
    EXPECT_DEATH(manager.hostPath(2), "Illegal state: Unknow plugin host type");
}

} // namespace
} // namespace kvl::mirror
