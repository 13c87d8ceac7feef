#pragma once

#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginHostProxy.h"
#include "pluginhost/lib/RemotePluginHostProxy.h"

#include "olvest/core/managers/ObjectManagerAction.h"

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <unordered_map>

namespace base::core {
class ThreadPool;
}

namespace kvl::mirror {

// What a provider knows of a plug-in device: the device is told, on the "Object Manager" thread,
// that the host process behind the proxy it was given has died, and why ("the host process was
// ended by signal 9 (SIGKILL)").
class PluginHostDevice
{
public:
    virtual void hostDied(pluginhost::PluginHostProxy* proxy, const base::core::String& reason) = 0;

protected:
    ~PluginHostDevice() = default;
};

// What the plug-in manager asks of the engine that owns it. The engine program answers with its
// document's engine and object manager; tests answer with their own.
class PluginHostEnvironment
{
public:
    // The engine's sample rate in Hz; what a host process is started with.
    virtual double sampleRate() const = 0;
    // The most worker threads the engine's slices can run on, whether or not it processes on its
    // workers now (mostPoolWorkers): a shared host gets a worker pipe for each and one for the
    // slice's own thread, so that switching multi-core processing on, or a larger pool, finds a
    // pipe for every thread.
    virtual std::int32_t mostWorkerThreads() const = 0;
    // The worker pipe of the calling thread: that of poolWorkerPipe, or 0 on every thread while the
    // engine does not process on its workers. Audio and worker threads: no lock.
    virtual std::int32_t currentWorkerIndex() const = 0;
    // Hands the action to the document's object manager, which runs it as one change transaction
    // on the "Object Manager" thread. Without an engine or a document the action is dropped:
    // false. Any thread.
    virtual bool queueAction(std::unique_ptr<olvest::core::ObjectManagerAction> action) = 0;

protected:
    ~PluginHostEnvironment() = default;
};

// The worker pipe of the calling thread for an engine whose slices run on `pool`: worker k of the
// pool uses pipe k, and the thread that runs a batch beside the workers the pipe after theirs (its
// worker index while it runs one, base::core::ThreadPool::BatchCaller), so that no two threads
// that run entries of one batch share a pipe; the engine's slice thread outside a batch, and any
// thread of no pool, pipe 0. A thread of another pool (another engine's worker or slice thread)
// gets noPipe, which no host has: its plug-in slices are silent and reported, never written on
// a pipe that a thread of this engine uses. Any thread; no lock.
std::int32_t poolWorkerPipe(const base::core::ThreadPool& pool) noexcept;
// The pipe index of a thread that may use none.
inline constexpr std::int32_t noPipe = std::numeric_limits<std::int32_t>::max();
// The most workers an engine whose slices run on `pool` has: what its start gives the pool
// (engine::Engine::deviceWorkerCount), or the pool's size when that is larger. Controlling thread.
std::int32_t mostPoolWorkers(const base::core::ThreadPool& pool) noexcept;

// The owner of a host process's proxy: the proxy reports through it that its host died, and asks
// it which worker pipe the calling thread uses. A host program's proxy reaches it through the
// host library's interface.
class RemotePluginHostProxyManager : public base::core::Object,
                                     public pluginhost::RemotePluginHostProxyManager
{
public:
    // `direct`: the death was met while a request was sent (on the "Object Manager" thread),
    // else on the reply thread or an audio thread. The reason goes with the death to the provider.
    virtual void onProxyDied(pluginhost::PluginHostProxy* proxy, const base::core::String& reason,
                             bool direct) = 0;
    void onProxyDied(pluginhost::RemotePluginHostProxy& proxy, const base::core::String& reason,
                     bool direct) final;
};

// Starts a plug-in host process and connects a proxy to it: the manager to report to, the host
// program's path, the sample rate (Hz), the block size (frames) and the number of worker pipes.
// Throws base::core::IOException when the program cannot be started or reached.
using RemoteProxyFactory = std::function<base::core::SmartPtr<pluginhost::PluginHostProxy>(
    RemotePluginHostProxyManager& manager, const base::core::String& hostPath, std::int32_t sampleRate,
    std::int32_t blockSize, std::int32_t workerCount)>;

// Launches the host program itself (RemotePluginHostProxy): what the engine program starts its
// hosts with.
RemoteProxyFactory hostProgramProxies();

// Hands plug-in devices the proxy they must use and follows the host processes behind the proxies.
// "Object Manager" thread only; a death seen elsewhere comes here as a queued action.
class PluginHostProxyProvider : public base::core::Object
{
public:
    // The proxy `device` must use; IOException (nothing changed) when no host can be reached.
    virtual base::core::SmartPtr<pluginhost::PluginHostProxy> attachDevice(PluginHostDevice* device) = 0;
    virtual void detachDevice(PluginHostDevice* device) = 0;
    // Shuts every proxy of this provider down; the devices are not told.
    virtual void shutdownProxy() = 0;
    virtual void showAllGuis() = 0;
    virtual void hideAllGuis() = 0;
    virtual void activateAppGui() = 0;
    virtual void deactivateAppGui() = 0;
    // The host of `proxy` is gone: one line on standard error names the host and the reason, its
    // devices are told, and the proxy is shut down. A proxy this provider no longer uses changes
    // nothing.
    virtual void onProxyDied(pluginhost::PluginHostProxy* proxy, const base::core::String& reason) = 0;
};

// One proxy shared by every attached device, made at the first attach.
class MultiDevicePluginHostProxyProvider : public PluginHostProxyProvider
{
public:
    base::core::SmartPtr<pluginhost::PluginHostProxy> attachDevice(PluginHostDevice* device) override;
    // The last device gone: the proxy is shut down unless the provider keeps it.
    void detachDevice(PluginHostDevice* device) override;
    void shutdownProxy() override;
    void showAllGuis() override;
    void hideAllGuis() override;
    void activateAppGui() override;
    void deactivateAppGui() override;
    // Every attached device, in address order, hears of the death; then none is attached and the
    // next attach makes a new proxy.
    void onProxyDied(pluginhost::PluginHostProxy* proxy, const base::core::String& reason) override;

    virtual bool keepsProxyWhenUnused() const = 0;
    // What the console line of a death calls the host: "The shared 64-bit plug-in host".
    virtual base::core::String hostName() const = 0;
    virtual base::core::SmartPtr<pluginhost::PluginHostProxy> createProxy() = 0;

    // For tests.
    pluginhost::PluginHostProxy* proxy() const noexcept { return proxy_.get(); }
    std::size_t deviceCount() const noexcept { return devices_.size(); }

private:
    base::core::SmartPtr<pluginhost::PluginHostProxy> proxy_;
    std::set<PluginHostDevice*> devices_;
};

// The engine's own host, whose loop runs on the program's main thread: one proxy from the first
// in-process device until the shutdown.
class LocalPluginHostProxyProvider final : public MultiDevicePluginHostProxyProvider
{
public:
    explicit LocalPluginHostProxyProvider(base::core::SmartPtr<pluginhost::PluginHost> host) noexcept
        : host_(std::move(host))
    {
    }
    bool keepsProxyWhenUnused() const override { return true; }
    base::core::String hostName() const override;
    // IOException when the engine has no host of its own.
    base::core::SmartPtr<pluginhost::PluginHostProxy> createProxy() override;

private:
    base::core::SmartPtr<pluginhost::PluginHost> host_;
};

class PluginManager;

// One shared host process of one architecture, started at the first attach and ended with the
// last detach.
class RemotePluginHostProxyProvider final : public MultiDevicePluginHostProxyProvider
{
public:
    RemotePluginHostProxyProvider(PluginManager& owner, std::int32_t hostType);
    ~RemotePluginHostProxyProvider() override;
    bool keepsProxyWhenUnused() const override { return false; }
    base::core::String hostName() const override;
    base::core::SmartPtr<pluginhost::PluginHostProxy> createProxy() override;

private:
    class Manager;
    PluginManager& owner_;
    std::int32_t hostType_;
    base::core::SmartPtr<Manager> manager_;
};

// A host process of its own for every attached device, with one worker.
class SandboxedPluginHostProxyProvider final : public PluginHostProxyProvider
{
public:
    SandboxedPluginHostProxyProvider(PluginManager& owner, std::int32_t hostType);
    ~SandboxedPluginHostProxyProvider() override;

    base::core::SmartPtr<pluginhost::PluginHostProxy> attachDevice(PluginHostDevice* device) override;
    void detachDevice(PluginHostDevice* device) override;
    void shutdownProxy() override;
    void showAllGuis() override;
    void hideAllGuis() override;
    void activateAppGui() override;
    void deactivateAppGui() override;
    void onProxyDied(pluginhost::PluginHostProxy* proxy, const base::core::String& reason) override;

    // For tests.
    std::size_t proxyCount() const noexcept { return proxies_.size(); }

private:
    class Manager;
    template <class Call> void forEachProxy(Call call);

    PluginManager& owner_;
    std::int32_t hostType_;
    base::core::SmartPtr<Manager> manager_;
    std::unordered_map<PluginHostDevice*, base::core::SmartPtr<pluginhost::PluginHostProxy>> proxies_;
    std::unordered_map<pluginhost::PluginHostProxy*, PluginHostDevice*> devices_;
};

// A host's death and its reason, run on the "Object Manager" thread as one change transaction, so
// that the state changes of every device of that host reach the application together. It holds
// the provider and the proxy, so that a late death never meets a proxy made later at the same
// address.
class ProxyDiedAction final : public olvest::core::ObjectManagerAction
{
public:
    ProxyDiedAction(base::core::SmartPtr<PluginHostProxyProvider> provider,
                    base::core::SmartPtr<pluginhost::PluginHostProxy> proxy,
                    base::core::String reason) noexcept
        : provider_(std::move(provider)), proxy_(std::move(proxy)), reason_(std::move(reason))
    {
    }
    void run(olvest::core::ObjectManager* manager) override;

private:
    base::core::SmartPtr<PluginHostProxyProvider> provider_;
    base::core::SmartPtr<pluginhost::PluginHostProxy> proxy_;
    base::core::String reason_;
};

// The engine's owner of every plug-in host connection: the two host program paths and the five
// providers, created in this order: local, remote 32-bit, remote 64-bit, sandboxed 32-bit,
// sandboxed 64-bit. One per engine process (no process-wide manager); "Object Manager" thread.
class PluginManager
{
public:
    // Host types: the 32-bit host program and the 64-bit one.
    static constexpr std::int32_t hostType32 = 0;
    static constexpr std::int32_t hostType64 = 1;
    // Frames a host process is started with.
    static constexpr std::int32_t hostBlockSize = 1024;

    // `localHost`: the engine's own host (null: in-process devices get no proxy). `remoteProxies`
    // starts host processes (none: every remote attach fails with IOException).
    PluginManager(PluginHostEnvironment& environment, base::core::SmartPtr<pluginhost::PluginHost> localHost,
                  RemoteProxyFactory remoteProxies = {});
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;
    virtual ~PluginManager();

    void setHostPaths(base::core::String path32, base::core::String path64);
    // The program of a host type; any other type is a fatal state.
    const base::core::String& hostPath(std::int32_t hostType) const;

    PluginHostProxyProvider& localProvider() const noexcept { return *local_; }
    PluginHostProxyProvider& remoteProvider(std::int32_t hostType) const;
    PluginHostProxyProvider& sandboxedProvider(std::int32_t hostType) const;
    // Where a plug-in with these settings runs: in the engine process only when it is 64-bit and
    // allowed there; else in a process of its own when asked, else in the shared host of its
    // architecture.
    PluginHostProxyProvider& providerFor(bool runInEngineProcess, bool runInSeparateProcess,
                                         bool is64Bit) const;

    // The document's plug-in window operations, and the teardown: every provider, in the order of
    // creation.
    void showAllGuis();
    void hideAllGuis();
    void activateAppGui();
    void deactivateAppGui();
    void shutdownProxy();

    PluginHostEnvironment& environment() const noexcept { return environment_; }
    // Tests: a device that reports "loaded" holds its engine's command drains until the next
    // render ends (EngineCommandQueue::holdDrainsForTest), as a slice thread that stays late from
    // then until the render stops it would. The engine program sets it from the environment
    // variable TENVOL_TEST_LATE_SLICES_AFTER_LOAD.
    void setLateSlicesAfterLoad(bool on) noexcept { lateSlicesAfterLoad_ = on; }
    bool lateSlicesAfterLoad() const noexcept { return lateSlicesAfterLoad_; }
    // A host process for a remote or sandboxed provider.
    base::core::SmartPtr<pluginhost::PluginHostProxy>
    startHost(RemotePluginHostProxyManager& manager, std::int32_t hostType, std::int32_t workerCount) const;
    // The worker pipes of a shared host: one per worker the engine can have and one for the thread
    // that runs the slice beside them (poolWorkerPipe), whether or not the engine processes on its
    // workers when the host starts.
    std::int32_t sharedHostWorkerCount() const;

private:
    template <class Call> void forEachProvider(Call call);

    PluginHostEnvironment& environment_;
    RemoteProxyFactory remoteProxies_;
    base::core::String hostPath32_;
    base::core::String hostPath64_;
    base::core::SmartPtr<PluginHostProxyProvider> local_;
    base::core::SmartPtr<PluginHostProxyProvider> remote_[2];
    base::core::SmartPtr<PluginHostProxyProvider> sandboxed_[2];
    bool lateSlicesAfterLoad_ = false;
};

} // namespace kvl::mirror
