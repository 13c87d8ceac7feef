#pragma once

#include "pluginhost/lib/Plugin.h"
#include "pluginhost/lib/PluginHostActionRing.h"
#include "pluginhost/lib/PluginInstance.h"

#include "base/core/EditorWindows.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/ThreadMessageQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pluginhost {

class PluginHostProxyHandler;

// The plug-in host of one thread: owns the loaded plug-in libraries and the instances, keyed by
// instance id, and runs the thread's message loop. The host thread is the thread that constructed
// it; instances are created, requests executed, editors served and instances idled (every 40 ms)
// only there. Other threads hand work over as actions through the lock-free ring and the wake
// message of the thread's queue (postAction).
//
// The loop serves one loop host at a time, chosen by the thread messages setLoopHostMessage; it
// belongs to the thread's queue, so several hosts (and several engines) live side by side in one
// process, each on its own thread, and there is no process-wide current host.
class PluginHost : public base::core::Object
{
public:
    // Thread messages of the loop.
    static constexpr std::uint32_t actionsWaitingMessage = 0x8008;
    // wParam: the host to serve, or 0 for none.
    static constexpr std::uint32_t setLoopHostMessage = 0x8009;
    // wParam: a host being destroyed; the loop stops serving it when it is the loop host.
    static constexpr std::uint32_t forgetLoopHostMessage = 0x800A;
    static constexpr std::uint64_t loopTimerId = 1;
    static constexpr std::uint32_t idlePeriodMillis = 40;

    // Makes the loop's library objects for a path (a VST 2 plug-in in the programs).
    using PluginFactory =
        std::function<base::core::SmartPtr<Plugin>(const base::core::String& path, PluginHost& host)>;

    // The engine's form: rate and block size are set when the engine starts its device.
    PluginHost();
    // On the thread that will run the loop. Posts the message that makes this host the loop host.
    PluginHost(std::int32_t sampleRate, std::int32_t blockSize);
    // Waiting actions are released without running; then the instances, then the libraries.
    ~PluginHost() override;

    // Finds or loads the library, creates, opens and registers an instance under the id. Library
    // failures pass on unchanged (the library is then not remembered); PluginException "Couldn't
    // instantiate VST plug-in: " and the path when the library yields no instance. Host thread.
    base::core::SmartPtr<PluginInstance>
    createVst2Instance(std::int32_t instanceId, const base::core::String& path, std::int32_t shellPluginId);
    // The registered instance, or null.
    PluginInstance* findInstance(std::int32_t instanceId) const;
    // Takes the instance out of the map; the map's reference goes.
    void removeInstance(std::int32_t instanceId);
    // The first library loaded for exactly this path (code point for code point), or null.
    Plugin* findLoadedPlugin(const base::core::String& path) const;
    // The first instance, in ascending id order, whose editor window is window.
    PluginInstance* findInstanceByEditorWindow(base::core::WindowHandle window) const;
    // idle on every instance in ascending id order.
    void idleAllInstances();
    const std::map<std::int32_t, base::core::SmartPtr<PluginInstance>>& instances() const noexcept
    {
        return instances_;
    }

    virtual bool isHostThread() const noexcept;
    // Queues the action for the host thread and wakes it; any thread, lock-free, no allocation.
    // False when the ring is full: the action is not queued (and not run), and the refusal counted.
    bool postAction(const base::core::SmartPtr<PluginHostAction>& action) noexcept;
    // On the host thread runs the action at once; elsewhere postAction.
    bool performAction(const base::core::SmartPtr<PluginHostAction>& action);
    // Tells the proxy handler, when there is one, that the user closed the instance's editor.
    void notifyPluginWindowClosed(PluginInstance& instance);

    // Runs the calling thread's messages until the quit message, serving the loop host. An
    // exception from an action ends the loop and passes on; the loop has ended either way for quit.
    void runMessageLoop();
    // Ends the loop: no loop host from here on, then the quit message. Off the host thread it waits
    // until the loop has returned; on it, returns at once. Not while the host thread waits for the
    // caller.
    void quit();

    // The window side of the host thread's queue (the editors' window system); null for none.
    // Host thread.
    void setWindowEvents(base::core::WindowEvents* events) noexcept { queue_->setWindowEvents(events); }
    // For the space bar, or any key while caps lock is on, in an instance's editor window or a
    // direct child of it: posts the message to the window that holds the editor. True when posted.
    bool forwardKeyToHostWindow(const base::core::ThreadMessage& message);
    // The editors' windows of this host, opened at the first call and from then on the window side
    // of the host thread's queue. Null with why set when there is no window system (no libX11, no
    // display); a later call tries again. Host thread.
    base::core::EditorWindows* editorWindows(std::string& why);

    // How library objects are made: VST 2 libraries (Vst2Plugin::create) unless a test sets its
    // own; none makes every creation fail as an instantiation failure. Host thread, before the
    // first creation.
    void setPluginFactory(PluginFactory factory) { pluginFactory_ = std::move(factory); }

    PluginHostProxyHandler* proxyHandler() const noexcept { return proxyHandler_; }
    void setProxyHandler(PluginHostProxyHandler* handler) noexcept { proxyHandler_ = handler; }

    // Written by the thread that starts the engine's device, read on the host thread when
    // instances are opened. The block size is what the instances are told (the most frames of a
    // process call); an instance opened earlier hears a new one when it next starts processing.
    std::int32_t sampleRate() const noexcept { return sampleRate_.load(std::memory_order_relaxed); }
    std::int32_t blockSize() const noexcept { return blockSize_.load(std::memory_order_relaxed); }
    void setProcessingFormat(std::int32_t sampleRate, std::int32_t blockSize) noexcept;
    // The frames an audio context made now holds: fixed by the host program's command line (the
    // engine sizes its shared sections by it), else the block size.
    std::int32_t frameCapacity() const noexcept { return fixedCapacity_ > 0 ? fixedCapacity_ : blockSize(); }
    // The block size the engine announces to a host program: kept within a fixed frame capacity,
    // and at least 1. Any thread.
    void announceBlockSize(std::int32_t blockSize) noexcept;

    // The ring, for the loop and for tests.
    PluginHostActionRing& actionRing() noexcept { return ring_; }
    base::core::ThreadMessageQueue& messageQueue() const noexcept { return *queue_; }

private:
    // First, so that it outlives the instances whose editors it holds.
    std::unique_ptr<base::core::EditorWindows> editorWindows_;
    PluginHostProxyHandler* proxyHandler_ = nullptr;
    std::vector<base::core::SmartPtr<Plugin>> loadedPlugins_;
    std::map<std::int32_t, base::core::SmartPtr<PluginInstance>> instances_;
    std::atomic<std::int32_t> sampleRate_{0};
    std::atomic<std::int32_t> blockSize_{0};
    std::int32_t fixedCapacity_ = 0;
    PluginHostActionRing ring_;
    std::thread::id threadId_;
    std::shared_ptr<base::core::ThreadMessageQueue> queue_;
    PluginFactory pluginFactory_;
};

} // namespace pluginhost
