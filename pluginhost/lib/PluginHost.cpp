/*
 * Loads plug-ins, keeps their instances by id and runs the message loop of the thread they live
 * on. Other threads hand work over through postAction, which puts an action in the ring and wakes
 * the loop; the loop drains the ring on that message and on each timer tick, when it also idles
 * the instances. The loop belongs to the thread's queue rather than to a host, and learns which
 * host to serve from messages the constructor, the destructor and quit post. A host must therefore
 * be constructed on the thread that will run its loop.
 */
#include "pluginhost/lib/PluginHost.h"

#include "pluginhost/lib/PluginException.h"
#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/PluginHostProxyHandler.h"
#include "pluginhost/lib/Vst2Plugin.h"

#include "base/core/StringBuilder.h"

#include <algorithm>

namespace pluginhost {

using base::core::SmartPtr;
using base::core::String;
using base::core::ThreadMessage;
namespace messages = base::core::messages;

// A block size of 0 leaves fixedCapacity_ at 0, so announceBlockSize applies no upper limit.
PluginHost::PluginHost() : PluginHost(0, 0) {}

PluginHost::PluginHost(std::int32_t sampleRate, std::int32_t blockSize)
    : sampleRate_(sampleRate), blockSize_(blockSize), fixedCapacity_(std::max(blockSize, 0)),
      threadId_(std::this_thread::get_id()), queue_(base::core::ThreadMessageQueue::forCurrentThread()),
      pluginFactory_(&Vst2Plugin::create)
{
    queue_->setWakeMessage(actionsWaitingMessage);
    // Takes effect when the loop reads it. With several hosts on one thread, the one whose message
    // is read last is served.
    queue_->post({0, setLoopHostMessage, std::uint64_t(reinterpret_cast<std::uintptr_t>(this)), 0});
}

PluginHost::~PluginHost()
{
    // The loop must not serve a host that is gone; the message comes out before any later tick.
    queue_->post({0, forgetLoopHostMessage, std::uint64_t(reinterpret_cast<std::uintptr_t>(this)), 0});
    // An in-process context and its instance hold each other: instances still registered let go of
    // their contexts, so that whoever holds a context last frees both.
    for (const auto& [id, instance] : instances_)
        instance->releaseAudioContext();
    // The queue may have been given another host's window events meanwhile; those are left in
    // place.
    if (editorWindows_ && queue_->windowEvents() == editorWindows_.get())
        queue_->setWindowEvents(nullptr);
}

// Opened on first use, so a host that shows no editor needs no display. A failure fills in the
// reason and is not remembered: the next call tries again.
base::core::EditorWindows* PluginHost::editorWindows(std::string& why)
{
    if (!editorWindows_) {
        try {
            editorWindows_ = base::core::EditorWindows::open();
        } catch (const base::core::Exception& error) {
            why = error.getMessage().toUtf8();
            return nullptr;
        }
        queue_->setWindowEvents(editorWindows_.get());
    }
    return editorWindows_.get();
}

// The two values are stored separately, so a reader on another thread may briefly see the new rate
// with the old block size.
void PluginHost::setProcessingFormat(std::int32_t sampleRate, std::int32_t blockSize) noexcept
{
    sampleRate_.store(sampleRate, std::memory_order_relaxed);
    blockSize_.store(blockSize, std::memory_order_relaxed);
}

void PluginHost::announceBlockSize(std::int32_t blockSize) noexcept
{
    // With a capacity of 256, an announced 512 becomes 256 and 0 becomes 1. Without a capacity 512
    // stays 512.
    blockSize_.store(std::max(1, fixedCapacity_ > 0 ? std::min(blockSize, fixedCapacity_) : blockSize),
                     std::memory_order_relaxed);
}

SmartPtr<PluginInstance> PluginHost::createVst2Instance(std::int32_t instanceId, const String& path,
                                                        std::int32_t shellPluginId)
{
    // A library is loaded once per path and shared by its instances.
    Plugin* plugin = findLoadedPlugin(path);
    if (!plugin && pluginFactory_) {
        SmartPtr<Plugin> loaded = pluginFactory_(path, *this);
        if (loaded) {
            // The plug-in is listed only after load has returned, so one whose load throws is not
            // found by a later call.
            loaded->load();
            loadedPlugins_.push_back(loaded);
            plugin = loaded.get();
        }
    }
    if (plugin && plugin->isLoaded()) {
        if (SmartPtr<PluginInstance> instance = plugin->createInstance(instanceId, shellPluginId)) {
            // Opened before it is registered: if open throws, the map is unchanged. An instance
            // already registered under this id is replaced.
            instance->open();
            instances_[instanceId] = instance;
            return instance;
        }
    }
    base::core::StringBuilder message("Couldn't instantiate VST plug-in: ");
    message << path;
    throw PluginException(message.toString());
}

// The pointer is not counted and holds only while the instance stays registered.
PluginInstance* PluginHost::findInstance(std::int32_t instanceId) const
{
    const auto found = instances_.find(instanceId);
    return found == instances_.end() ? nullptr : found->second.get();
}

// Drops the host's reference without closing the instance. An unknown id does nothing.
void PluginHost::removeInstance(std::int32_t instanceId)
{
    instances_.erase(instanceId);
}

Plugin* PluginHost::findLoadedPlugin(const String& path) const
{
    // Paths are compared as text, so two spellings of one file load as two plug-ins.
    for (const auto& plugin : loadedPlugins_)
        if (plugin->getPath().compareTo(path) == 0)
            return plugin.get();
    return nullptr;
}

// Pass a real window: an instance without an open editor reports 0 and would match a 0.
PluginInstance* PluginHost::findInstanceByEditorWindow(base::core::WindowHandle window) const
{
    for (const auto& [id, instance] : instances_)
        if (instance->getEditorWindow() == window)
            return instance.get();
    return nullptr;
}

void PluginHost::idleAllInstances()
{
    // An instance's idle may run actions that change the map (a notification reaching an
    // in-process proxy): walk a copy.
    std::vector<SmartPtr<PluginInstance>> current;
    current.reserve(instances_.size());
    for (const auto& entry : instances_)
        current.push_back(entry.second);
    // The counted copies keep an instance alive that is removed during the walk; it is still idled
    // this once.
    for (const auto& instance : current)
        instance->idle();
}

bool PluginHost::isHostThread() const noexcept
{
    return std::this_thread::get_id() == threadId_;
}

bool PluginHost::postAction(const SmartPtr<PluginHostAction>& action) noexcept
{
    // The action goes in before the wake, so the woken loop finds it. When the ring does not take
    // it, the action will not run and the caller must deal with that.
    if (!ring_.push(action))
        return false;
    queue_->wake();
    return true;
}

bool PluginHost::performAction(const SmartPtr<PluginHostAction>& action)
{
    // On the host thread the action runs at once, ahead of those waiting in the ring. From other
    // threads true means only that it was queued.
    if (isHostThread()) {
        action->run();
        return true;
    }
    return postAction(action);
}

void PluginHost::notifyPluginWindowClosed(PluginInstance& instance)
{
    if (!proxyHandler_)
        return;
    // Counted, so that a handler may keep it.
    const SmartPtr<PluginWindowClosedNotification> notification =
        SmartPtr<PluginWindowClosedNotification>::fromNew(
            new PluginWindowClosedNotification(proxyHandler_, instance.instanceId()));
    proxyHandler_->sendNotification(*notification);
}

namespace {

// Counts the loop's end for quit's waiter however the loop ends.
class LoopEnd
{
public:
    // An end counted for an earlier loop would otherwise release the next quit before this loop
    // has ended.
    explicit LoopEnd(base::core::ThreadMessageQueue& queue) : queue_(queue) { queue_.forgetEndedLoops(); }
    ~LoopEnd() { queue_.loopEnded(); }
    LoopEnd(const LoopEnd&) = delete;
    LoopEnd& operator=(const LoopEnd&) = delete;

private:
    base::core::ThreadMessageQueue& queue_;
};

} // namespace

void PluginHost::runMessageLoop()
{
    base::core::ThreadMessageQueue& queue = *base::core::ThreadMessageQueue::forCurrentThread();
    LoopEnd end(queue);
    queue.startTimer(loopTimerId, idlePeriodMillis);
    // The loop host outlives a run of the loop, as the thread's queue does.
    std::uintptr_t& loopHostWord = queue.loopState();
    ThreadMessage message;
    // take returns false once the quit message is reached, which ends the loop.
    while (queue.take(message)) {
        const bool threadMessage = message.window == 0;
        if (threadMessage && message.message == setLoopHostMessage) {
            loopHostWord = std::uintptr_t(message.wParam);
            continue;
        }
        if (threadMessage && message.message == forgetLoopHostMessage) {
            // Only the host being served is forgotten; if another has taken over the loop, it
            // stays.
            if (loopHostWord == std::uintptr_t(message.wParam))
                loopHostWord = 0;
            continue;
        }
        // Null after quit or the host's destruction. Ticks and wakes are then passed over, while
        // window messages are still dispatched.
        PluginHost* loopHost = reinterpret_cast<PluginHost*>(loopHostWord);
        if (loopHost && threadMessage) {
            if (message.message == messages::timer && message.wParam == loopTimerId) {
                loopHost->idleAllInstances();
                loopHost->ring_.drain();
                continue;
            }
            if (message.message == actionsWaitingMessage) {
                loopHost->ring_.drain();
                continue;
            }
        }
        // A forwarded key is not dispatched as well, so the editor does not see it.
        if (loopHost && (message.message == messages::keyDown || message.message == messages::keyUp) &&
            loopHost->forwardKeyToHostWindow(message))
            continue;
        if (!threadMessage)
            if (base::core::WindowEvents* windows = queue.windowEvents())
                windows->dispatch(message);
    }
}

void PluginHost::quit()
{
    // Once the loop has ended the host thread may destroy this host: nothing of it is touched
    // after the posts.
    const std::shared_ptr<base::core::ThreadMessageQueue> queue = queue_;
    const bool onHostThread = isHostThread();
    // Posted ahead of the quit, so the loop lets go of this host before it ends.
    queue->post({0, setLoopHostMessage, 0, 0});
    queue->postQuit();
    // On the host thread this wait would never end, since the loop can only finish after quit
    // returns.
    if (!onHostThread)
        queue->waitForLoopEnd();
}

bool PluginHost::forwardKeyToHostWindow(const ThreadMessage& message)
{
    base::core::WindowEvents* windows = queue_->windowEvents();
    if (!windows)
        return false;
    constexpr std::uint32_t spaceKey = 0x20;
    // The space bar is forwarded whatever the state of caps lock, other keys only while it is on.
    // False leaves the message to the normal dispatch.
    if (std::uint32_t(message.wParam) != spaceKey && !windows->capsLockToggled())
        return false;
    for (const auto& [id, instance] : instances_) {
        const base::core::WindowHandle editor = instance->getEditorWindow();
        if (editor == 0)
            continue;
        // The key may be addressed to the editor window or to a direct child of it, such as a
        // window the plug-in made; deeper ones do not match.
        if (editor != message.window && editor != windows->parentOf(message.window))
            continue;
        // A parent of 0xFFFF is the design's message-only parent: nothing to forward to.
        const base::core::WindowHandle parent = windows->parentOf(editor);
        if (parent != 0 && parent != 0xFFFF) {
            windows->postToWindow(parent, message);
            return true;
        }
    }
    return false;
}

} // namespace pluginhost
