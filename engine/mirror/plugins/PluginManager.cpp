/*
 * Gives plug-in devices the proxy of a host in the engine process, of a host shared by one
 * architecture, or of a host of their own, and follows those hosts until they are shut down or
 * die. To start a host program, a provider calls PluginManager::startHost, which calls the
 * factory. A death travels back from the proxy through the provider's Manager to queueDeath, and
 * the queued ProxyDiedAction later calls the provider's onProxyDied. There the proxy is matched by
 * address, so a death that comes after a detach, or twice, changes nothing. The environment must
 * outlive the PluginManager, which keeps only a reference to it.
 */
#include "engine/mirror/plugins/PluginManager.h"

#include "engine/core/runtime/Engine.h"

#include "base/core/Assertion.h"
#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"
#include "base/core/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace kvl::mirror {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using pluginhost::PluginHostProxy;

namespace {

// A death reported by a proxy, whatever its thread, runs later on the "Object Manager" thread as
// one transaction. A death met while a device sends a request is queued too: no device changes
// state inside its own operation. Without an engine to queue with, the death goes nowhere.
void queueDeath(PluginManager& owner, PluginHostProxyProvider* provider, PluginHostProxy* proxy,
                const String& reason)
{
    // The provider is null once forget() has run: nobody is left to tell.
    if (!provider || !proxy)
        return;
    owner.environment().queueAction(std::make_unique<ProxyDiedAction>(
        SmartPtr<PluginHostProxyProvider>(provider), SmartPtr<PluginHostProxy>(proxy), reason));
}

// The console line of a host's death: "The shared 64-bit plug-in host died: the host process was
// ended by signal 9 (SIGKILL)".
void printDeath(const String& host, const String& reason)
{
    StringBuilder line(host);
    line << " died: " << reason;
    base::core::standardError->writeLine(line.toString());
}

// `kind` brings its own article: "The shared" with hostType64 gives "The shared 64-bit plug-in
// host". Any other type is named 32-bit.
String hostOfType(const char* kind, std::int32_t hostType)
{
    StringBuilder name(kind);
    name << (hostType == PluginManager::hostType64 ? " 64-bit" : " 32-bit") << " plug-in host";
    return name.toString();
}

} // namespace

// The remote and sandboxed providers' managers: a plain pointer to the provider that owns them,
// cleared when the provider goes, since a proxy may outlive it.
class RemotePluginHostProxyProvider::Manager final : public RemotePluginHostProxyManager
{
public:
    // The provider holds this object, so holding the provider in return would make a cycle that
    // never frees either.
    Manager(PluginManager& owner, PluginHostProxyProvider* provider) noexcept
        : owner_(owner), provider_(provider)
    {
    }
    void onProxyDied(PluginHostProxy* proxy, const String& reason, bool) override
    {
        // The pointer is atomic because a proxy may report from its reply thread or an audio
        // thread while forget() clears it on another.
        queueDeath(owner_, provider_.load(std::memory_order_acquire), proxy, reason);
    }
    // The index must be below the worker count the host was started with; sharedHostWorkerCount()
    // is sized for that.
    std::int32_t currentWorkerIndex() override { return owner_.environment().currentWorkerIndex(); }
    void forget() noexcept { provider_.store(nullptr, std::memory_order_release); }

private:
    PluginManager& owner_;
    std::atomic<PluginHostProxyProvider*> provider_;
};

// Reports deaths as the shared provider's manager does; only the worker index differs. A sandboxed
// host is started with one pipe, so 0 is the one index it has, whichever thread asks.
class SandboxedPluginHostProxyProvider::Manager final : public RemotePluginHostProxyManager
{
public:
    Manager(PluginManager& owner, PluginHostProxyProvider* provider) noexcept
        : owner_(owner), provider_(provider)
    {
    }
    void onProxyDied(PluginHostProxy* proxy, const String& reason, bool) override
    {
        queueDeath(owner_, provider_.load(std::memory_order_acquire), proxy, reason);
    }
    // A sandboxed host has one worker.
    std::int32_t currentWorkerIndex() override { return 0; }
    void forget() noexcept { provider_.store(nullptr, std::memory_order_release); }

private:
    PluginManager& owner_;
    std::atomic<PluginHostProxyProvider*> provider_;
};

// Leads the host library's callback to the overload the providers' managers implement. The cast
// picks that overload: without it the call would resolve to this function again and never end.
void RemotePluginHostProxyManager::onProxyDied(pluginhost::RemotePluginHostProxy& proxy, const String& reason,
                                               bool direct)
{
    onProxyDied(static_cast<PluginHostProxy*>(&proxy), reason, direct);
}

RemoteProxyFactory hostProgramProxies()
{
    // The lambda captures nothing, so the factory may be copied and kept freely; each call asks
    // for one new host.
    return [](RemotePluginHostProxyManager& manager, const String& hostPath, std::int32_t sampleRate,
              std::int32_t blockSize, std::int32_t workerCount) -> SmartPtr<PluginHostProxy> {
        return pluginhost::RemotePluginHostProxy::create(&manager, hostPath, sampleRate, blockSize,
                                                         workerCount);
    };
}

// MultiDevicePluginHostProxyProvider

SmartPtr<PluginHostProxy> MultiDevicePluginHostProxyProvider::attachDevice(PluginHostDevice* device)
{
    // The proxy is made before the device is entered, so when createProxy() throws, neither member
    // has changed. Later devices find the proxy and share it.
    if (!proxy_)
        proxy_ = createProxy();
    devices_.insert(device);
    return proxy_;
}

// With a and b attached, detaching a leaves one device and the host runs on; detaching b empties
// the set and ends it, unless the provider keeps its proxy. A device that detaches after its
// host's death finds an empty set and no proxy, and nothing happens.
void MultiDevicePluginHostProxyProvider::detachDevice(PluginHostDevice* device)
{
    devices_.erase(device);
    if (devices_.empty() && !keepsProxyWhenUnused() && proxy_) {
        // Held here while it shuts down: what the shut-down lets go of may detach devices again.
        const SmartPtr<PluginHostProxy> proxy = std::move(proxy_);
        proxy->shutdown();
    }
}

void MultiDevicePluginHostProxyProvider::shutdownProxy()
{
    // The member is emptied first, so a device detaching during the shut-down finds no proxy to
    // shut down again. The device set stays as it is; the next attach makes a new proxy.
    if (const SmartPtr<PluginHostProxy> proxy = std::move(proxy_))
        proxy->shutdown();
}

void MultiDevicePluginHostProxyProvider::showAllGuis()
{
    // A window call never starts a host: without a proxy it does nothing. The same holds for the
    // three methods below.
    if (proxy_)
        proxy_->showAllGuis();
}

void MultiDevicePluginHostProxyProvider::hideAllGuis()
{
    if (proxy_)
        proxy_->hideAllGuis();
}

void MultiDevicePluginHostProxyProvider::activateAppGui()
{
    if (proxy_)
        proxy_->activateAppGui();
}

void MultiDevicePluginHostProxyProvider::deactivateAppGui()
{
    if (proxy_)
        proxy_->deactivateAppGui();
}

void MultiDevicePluginHostProxyProvider::onProxyDied(PluginHostProxy* proxy, const String& reason)
{
    // Only the address is compared. If host 1 died and a device has since been given host 2, a
    // late death of host 1 stops here and host 2 keeps running.
    if (!proxy || proxy != proxy_.get())
        return;
    printDeath(hostName(), reason);
    // The devices drop the proxy as they hear of it; the set is emptied before they are told, so
    // that a device attaching again meanwhile gets a new host.
    const SmartPtr<PluginHostProxy> dead = std::move(proxy_);
    // A copy, because a device may attach or detach inside hostDied, which would change the set
    // while it is being walked.
    const std::vector<PluginHostDevice*> told(devices_.begin(), devices_.end());
    devices_.clear();
    for (PluginHostDevice* device : told)
        device->hostDied(dead.get(), reason);
    // Comes last: `dead` keeps the proxy alive while the devices let go of theirs.
    dead->shutdown();
}

// LocalPluginHostProxyProvider

String LocalPluginHostProxyProvider::hostName() const
{
    return String("The engine's own plug-in host");
}

SmartPtr<PluginHostProxy> LocalPluginHostProxyProvider::createProxy()
{
    // Checked at the first attach, not at construction, so an engine without its own host can
    // still use the other providers.
    if (!host_)
        throw base::core::IOException("The engine has no plug-in host of its own");
    // Only the proxy is new. An attach after a shut-down gets another proxy to the same host
    // object.
    return SmartPtr<PluginHostProxy>(new pluginhost::LocalPluginHostProxy(host_));
}

// RemotePluginHostProxyProvider

RemotePluginHostProxyProvider::RemotePluginHostProxyProvider(PluginManager& owner, std::int32_t hostType)
    : owner_(owner), hostType_(hostType), manager_(SmartPtr<Manager>::fromNew(new Manager(owner, this)))
{
}

RemotePluginHostProxyProvider::~RemotePluginHostProxyProvider()
{
    manager_->forget();
}

String RemotePluginHostProxyProvider::hostName() const
{
    return hostOfType("The shared", hostType_);
}

SmartPtr<PluginHostProxy> RemotePluginHostProxyProvider::createProxy()
{
    return owner_.startHost(*manager_, hostType_, owner_.sharedHostWorkerCount());
}

// SandboxedPluginHostProxyProvider

SandboxedPluginHostProxyProvider::SandboxedPluginHostProxyProvider(PluginManager& owner,
                                                                   std::int32_t hostType)
    : owner_(owner), hostType_(hostType), manager_(SmartPtr<Manager>::fromNew(new Manager(owner, this)))
{
}

SandboxedPluginHostProxyProvider::~SandboxedPluginHostProxyProvider()
{
    manager_->forget();
}

SmartPtr<PluginHostProxy> SandboxedPluginHostProxyProvider::attachDevice(PluginHostDevice* device)
{
    // The new host is started before the old one is touched: if this throws, a device that was
    // already attached keeps the host it had.
    SmartPtr<PluginHostProxy> proxy = owner_.startHost(*manager_, hostType_, 1);
    // A device attaching twice gets a replacement, not a second host: its earlier proxy leaves
    // both maps and is shut down.
    if (auto earlier = proxies_.find(device); earlier != proxies_.end()) {
        devices_.erase(earlier->second.get());
        earlier->second->shutdown();
        proxies_.erase(earlier);
    }
    // The two maps mirror each other and must change together. This one holds the proxy, which
    // keeps the address used as key in devices_ valid; devices_ leads from a death back to its
    // device.
    proxies_.emplace(device, proxy);
    devices_.emplace(proxy.get(), device);
    return proxy;
}

void SandboxedPluginHostProxyProvider::detachDevice(PluginHostDevice* device)
{
    auto found = proxies_.find(device);
    // A device that was told of its host's death has already been removed, so its own detach ends
    // here.
    if (found == proxies_.end())
        return;
    // Takes over the map's hold, so that the proxy survives the erasing and is shut down only when
    // both maps have forgotten it.
    const SmartPtr<PluginHostProxy> proxy = std::move(found->second);
    proxies_.erase(found);
    devices_.erase(proxy.get());
    proxy->shutdown();
}

void SandboxedPluginHostProxyProvider::shutdownProxy()
{
    // A host's shut-down lets go of its unanswered requests, and with them perhaps of the last hold
    // on a device, which detaches itself here: the lists are emptied before any host is shut down.
    const auto proxies = std::move(proxies_);
    // A moved-from map is valid but not guaranteed to be empty, hence the explicit clear.
    proxies_.clear();
    devices_.clear();
    for (const auto& [device, proxy] : proxies)
        proxy->shutdown();
}

// Walks the live map in no particular order, so `call` must not attach or detach a device: that
// could invalidate the iteration.
template <class Call> void SandboxedPluginHostProxyProvider::forEachProxy(Call call)
{
    for (auto& [device, proxy] : proxies_)
        call(*proxy);
}

void SandboxedPluginHostProxyProvider::showAllGuis()
{
    forEachProxy([](PluginHostProxy& proxy) { proxy.showAllGuis(); });
}

void SandboxedPluginHostProxyProvider::hideAllGuis()
{
    forEachProxy([](PluginHostProxy& proxy) { proxy.hideAllGuis(); });
}

void SandboxedPluginHostProxyProvider::activateAppGui()
{
    forEachProxy([](PluginHostProxy& proxy) { proxy.activateAppGui(); });
}

void SandboxedPluginHostProxyProvider::deactivateAppGui()
{
    forEachProxy([](PluginHostProxy& proxy) { proxy.deactivateAppGui(); });
}

void SandboxedPluginHostProxyProvider::onProxyDied(PluginHostProxy* proxy, const String& reason)
{
    // No entry means that the device has detached or been given another host since the death was
    // queued.
    auto found = devices_.find(proxy);
    if (found == devices_.end())
        return;
    printDeath(hostOfType("A sandboxed", hostType_), reason);
    PluginHostDevice* device = found->second;
    devices_.erase(found);
    // The entry exists because both maps change together. It is removed before the device is told:
    // a device that attaches again inside hostDied adds a new entry under the same key, and
    // erasing afterwards would drop the new host.
    const SmartPtr<PluginHostProxy> dead = std::move(proxies_[device]);
    proxies_.erase(device);
    device->hostDied(dead.get(), reason);
    dead->shutdown();
}

// ProxyDiedAction

void ProxyDiedAction::run(olvest::core::ObjectManager*)
{
    // Whether the death still matters is decided now, not when it was queued, since the device may
    // have detached in between.
    provider_->onProxyDied(proxy_.get(), reason_);
}

// PluginManager

PluginManager::PluginManager(PluginHostEnvironment& environment, SmartPtr<pluginhost::PluginHost> localHost,
                             RemoteProxyFactory remoteProxies)
    : environment_(environment), remoteProxies_(std::move(remoteProxies)),
      local_(new LocalPluginHostProxyProvider(std::move(localHost)))
{
    // The host types double as array indexes, 0 for 32-bit and 1 for 64-bit, so their values must
    // stay in step with the arrays. No host starts here; the providers just keep a reference to
    // this manager.
    for (std::int32_t type : {hostType32, hostType64}) {
        remote_[type] = SmartPtr<PluginHostProxyProvider>(new RemotePluginHostProxyProvider(*this, type));
        sandboxed_[type] =
            SmartPtr<PluginHostProxyProvider>(new SandboxedPluginHostProxyProvider(*this, type));
    }
}

// Calls no shutdown() on the proxies: that is the task of shutdownProxy(), to be called while the
// manager and its environment still exist.
PluginManager::~PluginManager() = default;

// The paths are read at each start, so a change affects only hosts started afterwards.
void PluginManager::setHostPaths(String path32, String path64)
{
    hostPath32_ = std::move(path32);
    hostPath64_ = std::move(path64);
}

const String& PluginManager::hostPath(std::int32_t hostType) const
{
    if (hostType == hostType32)
        return hostPath32_;
    if (hostType == hostType64)
        return hostPath64_;
    base::core::fatalAssertion("false", "Illegal state: Unknow plugin host type", __FILE__, __LINE__);
}

PluginHostProxyProvider& PluginManager::remoteProvider(std::int32_t hostType) const
{
    // Any type other than hostType64 selects entry 0, so the index stays within the array.
    return *remote_[hostType == hostType64 ? 1 : 0];
}

PluginHostProxyProvider& PluginManager::sandboxedProvider(std::int32_t hostType) const
{
    return *sandboxed_[hostType == hostType64 ? 1 : 0];
}

PluginHostProxyProvider& PluginManager::providerFor(bool runInEngineProcess, bool runInSeparateProcess,
                                                    bool is64Bit) const
{
    // The engine is a 64-bit process: a 32-bit plug-in never runs in it.
    if (runInEngineProcess && is64Bit)
        return *local_;
    // For example (false, true, true) gives the sandboxed 64-bit provider and (true, false, false)
    // the shared 32-bit one.
    const std::int32_t type = is64Bit ? hostType64 : hostType32;
    return runInSeparateProcess ? sandboxedProvider(type) : remoteProvider(type);
}

template <class Call> void PluginManager::forEachProvider(Call call)
{
    // All five are made in the constructor and never replaced, so none is null here.
    for (PluginHostProxyProvider* provider :
         {local_.get(), remote_[0].get(), remote_[1].get(), sandboxed_[0].get(), sandboxed_[1].get()})
        call(*provider);
}

void PluginManager::showAllGuis()
{
    forEachProvider([](PluginHostProxyProvider& provider) { provider.showAllGuis(); });
}

void PluginManager::hideAllGuis()
{
    forEachProvider([](PluginHostProxyProvider& provider) { provider.hideAllGuis(); });
}

void PluginManager::activateAppGui()
{
    forEachProvider([](PluginHostProxyProvider& provider) { provider.activateAppGui(); });
}

void PluginManager::deactivateAppGui()
{
    forEachProvider([](PluginHostProxyProvider& provider) { provider.deactivateAppGui(); });
}

// The local provider keeps its proxy when the last device detaches, so apart from a death this is
// where that proxy ends. The providers stay usable: a later attach makes a new proxy.
void PluginManager::shutdownProxy()
{
    forEachProvider([](PluginHostProxyProvider& provider) { provider.shutdownProxy(); });
}

SmartPtr<PluginHostProxy> PluginManager::startHost(RemotePluginHostProxyManager& manager,
                                                   std::int32_t hostType, std::int32_t workerCount) const
{
    // The factory is empty when the constructor's default argument was used. The exception passes
    // through the provider's attachDevice, which has changed nothing yet.
    if (!remoteProxies_)
        throw base::core::IOException("No plug-in host program can be started in this engine");
    // The rate is read at this moment, and the cast drops any fraction: 44100.5 would be passed as
    // 44100.
    return remoteProxies_(manager, hostPath(hostType), static_cast<std::int32_t>(environment_.sampleRate()),
                          hostBlockSize, workerCount);
}

std::int32_t PluginManager::sharedHostWorkerCount() const
{
    // With at most 8 workers the host gets 9 pipes, 0 to 8, the last for the thread that runs a
    // batch beside them. A count of 0 or below still gives one pipe.
    return std::max(environment_.mostWorkerThreads(), 0) + 1;
}

std::int32_t poolWorkerPipe(const base::core::ThreadPool& pool) noexcept
{
    const base::core::ThreadPool* current = base::core::ThreadPool::currentPool();
    if (!current)
        return 0;
    // In a pool of 4, workers 0 to 3 use pipes 0 to 3 and the thread running a batch beside them
    // pipe 4; a negative index becomes pipe 0. For another pool's thread, noPipe is the largest
    // 32-bit value and so lies beyond any host's pipes.
    return current == &pool ? std::max(0, base::core::ThreadPool::currentWorkerIndex()) : noPipe;
}

std::int32_t mostPoolWorkers(const base::core::ThreadPool& pool) noexcept
{
    // With 8 device workers, a pool of 3 gives 8 and a pool of 12 gives 12. Taking the pool's
    // present size alone could leave a host short of pipes once the engine's start enlarges it.
    return std::max(engine::Engine::deviceWorkerCount(), pool.workerCount());
}

} // namespace kvl::mirror
