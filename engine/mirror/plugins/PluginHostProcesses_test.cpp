// The shared and sandboxed providers with the real host programs: which devices share a process,
// when a process ends, and what a killed host reports.

#include "engine/mirror/plugins/PluginManager.h"

#include "engine/mirror/testsupport/QueuingPluginEnvironment.h"
#include "pluginhost/lib/RemotePluginHostProxy.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <signal.h>

namespace kvl::mirror {
namespace {

using base::core::SmartPtr;
using base::core::String;
using pluginhost::PluginHostProxy;
using pluginhost::RemotePluginHostProxy;

// Entry k of both vectors comes from the same call. The pointers are kept only to be compared with
// proxies the test still holds.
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

// The providers hand out the base type, while process id, worker count and exit status are asked
// of the remote proxy. A proxy of another kind makes the reference cast throw std::bad_cast, which
// fails the test.
RemotePluginHostProxy& remote(const SmartPtr<PluginHostProxy>& proxy)
{
    return dynamic_cast<RemotePluginHostProxy&>(*proxy);
}

class HostProcesses : public testing::Test
{
protected:
    // The environment is declared before the manager, so it exists when the manager takes its
    // reference and goes after it. The null local host means that an in-process attach would
    // throw.
    HostProcesses() : manager(environment, nullptr, hostProgramProxies())
    {
        // The path is read only when a 32-bit host is started, so the 64-bit tests run without
        // this variable.
        const char* host32 = std::getenv("TENVOL_PLUGIN_HOST32");
        manager.setHostPaths(String::fromUtf8(host32 ? host32 : ""), String(TENVOL_PLUGIN_HOST));
    }
    // Ends the hosts a test leaves attached. The test's devices are already destroyed by now, so
    // this relies on shutdownProxy() calling none of them.
    ~HostProcesses() override { manager.shutdownProxy(); }

    test::QueuingPluginEnvironment environment;
    PluginManager manager;
};

TEST_F(HostProcesses, PlainDevicesShareOneHostUntilTheLastGoesAndSandboxedOnesHaveTheirOwn)
{
    PluginHostProxyProvider& shared = manager.providerFor(false, false, true);
    PluginHostProxyProvider& sandboxed = manager.providerFor(false, true, true);
    ListeningDevice a, b, c, alone, other;

    SmartPtr<PluginHostProxy> first = shared.attachDevice(&a);
    EXPECT_EQ(shared.attachDevice(&b), first);
    EXPECT_EQ(first->ping(), nullptr);
    const SmartPtr<PluginHostProxy> own = sandboxed.attachDevice(&alone);
    const SmartPtr<PluginHostProxy> otherOwn = sandboxed.attachDevice(&other);
    EXPECT_NE(remote(own).hostProcessId(), remote(first).hostProcessId());
    EXPECT_NE(remote(own).hostProcessId(), remote(otherOwn).hostProcessId());
    EXPECT_EQ(remote(own).workerCount(), 1);
    EXPECT_EQ(own->ping(), nullptr);

    shared.detachDevice(&a);
    // One of two devices has gone: the set still holds b, so the host runs on and has no exit
    // status.
    EXPECT_FALSE(remote(first).hostExitStatus());
    shared.detachDevice(&b);
    // The last detach shuts the host down before it returns, so the status can be read at once.
    EXPECT_EQ(remote(first).hostExitStatus(), 0);
    const SmartPtr<PluginHostProxy> third = shared.attachDevice(&c);
    // `first` is still held here, so the new proxy cannot have been given the same address and the
    // comparison tells them apart.
    EXPECT_NE(third, first);
    EXPECT_EQ(third->ping(), nullptr);

    sandboxed.detachDevice(&alone);
    EXPECT_EQ(remote(own).hostExitStatus(), 0);
    EXPECT_FALSE(remote(otherOwn).hostExitStatus());
    EXPECT_TRUE(a.deaths.empty() && b.deaths.empty() && alone.deaths.empty());
}

// kill -9 of the shared host: its devices hear of it, with the signal, in one queued action, the
// sandboxed device not at all; the next attach starts a new host; the old proxy's death, run
// late, changes nothing.
TEST_F(HostProcesses, AKilledSharedHostReachesItsDevicesInOneActionOnly)
{
    PluginHostProxyProvider& shared = manager.providerFor(false, false, true);
    ListeningDevice a, b, alone;
    const SmartPtr<PluginHostProxy> host = shared.attachDevice(&a);
    shared.attachDevice(&b);
    const SmartPtr<PluginHostProxy> own = manager.providerFor(false, true, true).attachDevice(&alone);

    ASSERT_EQ(::kill(remote(host).hostProcessId(), SIGKILL), 0);
    // The death is noticed on another thread, so the test waits until its action is in the queue.
    ASSERT_TRUE(environment.waitForDeaths(1));
    // Queuing alone tells no device; that happens when the action runs.
    EXPECT_TRUE(a.deaths.empty());
    // The test plays the "Object Manager" thread. A null manager will do, because the action does
    // not use it.
    for (auto& death : environment.takeDeaths())
        death->run(nullptr);
    // The whole vector is compared, so a second report to the same device would fail here as well.
    EXPECT_EQ(a.deaths, std::vector<PluginHostProxy*>{host.get()});
    EXPECT_EQ(b.deaths, std::vector<PluginHostProxy*>{host.get()});
    EXPECT_EQ(b.reasons, std::vector<std::string>{"the host process was ended by signal 9 (SIGKILL)"});
    EXPECT_TRUE(alone.deaths.empty());
    EXPECT_EQ(own->ping(), nullptr);

    // a never detached, but the death emptied the provider's device set and its proxy, so this
    // attach starts a fresh host.
    const SmartPtr<PluginHostProxy> next = shared.attachDevice(&a);
    EXPECT_NE(next, host);
    EXPECT_EQ(next->ping(), nullptr);
    // The same death a second time: the provider now uses `next`, so `host` no longer matches and
    // a keeps its single entry.
    ProxyDiedAction(SmartPtr<PluginHostProxyProvider>(&shared), host, String("late")).run(nullptr);
    EXPECT_EQ(a.deaths.size(), 1u);
    EXPECT_EQ(environment.deathCount(), 0u);
}

// A 32-bit plug-in asking for the engine process gets the shared 32-bit host.
TEST_F(HostProcesses, A32BitDeviceAskingForTheEngineGetsThe32BitHost)
{
    const char* host32 = std::getenv("TENVOL_PLUGIN_HOST32");
    if (!host32 || !std::filesystem::exists(host32))
        GTEST_SKIP() << "no 32-bit plug-in host: TENVOL_PLUGIN_HOST32 names none";
    // Having the program is not enough, the machine must also be able to run it; a non-zero result
    // skips the test instead of failing it.
    if (std::system(TENVOL_SOURCE_DIR "/scripts/run32 --check") != 0)
        GTEST_SKIP() << "this machine cannot run 32-bit programs";
    // Engine process wanted, no separate process, not 64-bit: the engine is ruled out by the
    // architecture, which leaves the shared 32-bit provider.
    PluginHostProxyProvider& provider = manager.providerFor(true, false, false);
    EXPECT_EQ(&provider, &manager.remoteProvider(PluginManager::hostType32));
    ListeningDevice device;
    const SmartPtr<PluginHostProxy> proxy = provider.attachDevice(&device);
    EXPECT_EQ(proxy->ping(), nullptr);
    provider.detachDevice(&device);
    EXPECT_EQ(remote(proxy).hostExitStatus(), 0);
}

} // namespace
} // namespace kvl::mirror
