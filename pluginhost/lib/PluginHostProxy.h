#pragma once

#include "pluginhost/lib/PluginHostProxyHandler.h"
#include "pluginhost/lib/PluginHostReplies.h"
#include "pluginhost/lib/PluginHostRequests.h"

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pluginhost {

class PluginHostNotification;
class PluginHostNotificationListener;

// The engine side of one plug-in host: every operation becomes a request, replies and
// notifications come back to the caller's reply handlers and listeners. The operations are the
// proxies' common part; sending and cancelling are each proxy's own.
//
// Called by the plug-in devices on one thread (the instance ids are not atomic).
class PluginHostProxy : public base::core::Object
{
public:
    using ReplyHandler = base::core::SmartPtr<PluginHostAsyncReplyHandler>;

    // Returns the new instance's id at once (1, 2, ... for this proxy, failures included); the
    // instance exists when the reply arrives. The listener stays registered for the instance until
    // cancelRequestsFor or destroyPluginInstance; the caller keeps it alive until then.
    std::int32_t createPluginInstance(const base::core::String& path, std::int32_t shellPluginId,
                                      const base::core::String& fileToLoad, ReplyHandler replyHandler,
                                      PluginHostNotificationListener* listener);
    // Cancels what waits for the instance, then destroys it.
    void destroyPluginInstance(std::int32_t instanceId);
    // Each waiting request of the instance gets cancel and is forgotten; the instance's listener
    // is forgotten too. A negative id cancels nothing.
    virtual void cancelRequestsFor(std::int32_t instanceId) = 0;
    void openGui(std::int32_t instanceId, std::int64_t parentWindow, bool activate,
                 const base::core::String& title);
    void closeGui(std::int32_t instanceId);
    void updateIo(std::int32_t instanceId, ReplyHandler replyHandler);
    void showAllGuis();
    void hideAllGuis();
    void activateAppGui();
    void deactivateAppGui();
    void loadPreset(std::int32_t instanceId, const base::core::String& path, ReplyHandler replyHandler);
    void savePreset(std::int32_t instanceId, const base::core::String& path, ReplyHandler replyHandler);
    void setCurrentProgram(std::int32_t instanceId, std::int32_t program);
    // Tells the host the most frames its instances will be called with (SetBlockSizeRequest); sent
    // only when it differs from what this proxy told it last. The engine's own host is told by the
    // engine's start instead: its proxy sends nothing.
    virtual void announceBlockSize(std::int32_t blockSize);
    // Asks the host to end; a failure to send is of no interest then.
    virtual void shutdown();
    // Waits for the host's answer: none for a bare success; PluginException with the host's text
    // for an error answer, or when no answer comes within the proxy's time limit. Never on the host
    // thread.
    base::core::SmartPtr<PluginHostReply> ping();
    // Sends one request; the synchronous reply, or none.
    virtual base::core::SmartPtr<PluginHostReply>
    sendRequest(const base::core::SmartPtr<PluginHostRequest>& request, ReplyHandler replyHandler) = 0;

protected:
    explicit PluginHostProxy(base::core::SmartPtr<PluginHostProxyHandler> handler = nullptr) noexcept
        : handler_(std::move(handler))
    {
    }
    const base::core::SmartPtr<PluginHostProxyHandler>& handler() const noexcept { return handler_; }
    void setHandler(base::core::SmartPtr<PluginHostProxyHandler> handler) noexcept
    {
        handler_ = std::move(handler);
    }

private:
    base::core::SmartPtr<PluginHostProxyHandler> handler_;
    std::int32_t nextInstanceId_ = 1;
    std::int32_t announcedBlockSize_ = 0;
};

class LocalPluginHostProxy;

// Hands every answer and notification of the in-process host straight to its proxy, and gives each
// new instance a heap audio context. Host thread.
class LocalPluginHostProxyHandler final : public PluginHostProxyHandler
{
public:
    LocalPluginHostProxyHandler(base::core::SmartPtr<PluginHost> host, LocalPluginHostProxy* proxy,
                                std::chrono::milliseconds closeLimit) noexcept
        : PluginHostProxyHandler(std::move(host)), proxy_(proxy), closeLimit_(closeLimit)
    {
    }
    // Closes the instances left open whose audio thread has left them since.
    ~LocalPluginHostProxyHandler() override;

    void sendReply(PluginHostRequest& request, const base::core::SmartPtr<PluginHostReply>& reply) override;
    void sendSuccess(PluginHostRequest& request) override;
    void sendError(PluginHostRequest& request, const base::core::String& message) override;
    void sendNotification(PluginHostNotification& notification) override;
    // Ends the host's message loop.
    void shutdown() override;
    void createAudioContext(PluginInstance& instance) override;
    // Shuts the instance's context to the audio threads and waits, up to the close limit, for a
    // call still inside the plug-in. An instance whose call has not come back by then stays open
    // with its context, held here: it is closed at a later destroy, or with this handler, once the
    // call has come back (never while it is inside; an instance still in its call when the handler
    // goes is left as it is).
    bool instanceClosing(PluginInstance& instance) override;

    // The proxy is going: answers that arrive later reach nobody.
    void detach() noexcept { proxy_.store(nullptr, std::memory_order_release); }
    // Instances destroyed while an audio thread was inside them, not closed yet.
    std::size_t instancesLeftOpen() const noexcept { return leftOpen_.size(); }

private:
    // Closes those of leftOpen_ that no call is inside any more.
    void closeLeftOpen() noexcept;

    std::atomic<LocalPluginHostProxy*> proxy_;
    std::chrono::milliseconds closeLimit_;
    std::vector<base::core::SmartPtr<PluginInstance>> leftOpen_;
};

// The proxy of the engine's own host, whose loop runs on the engine's main thread: requests go
// into the host's action ring and are answered on that thread.
class LocalPluginHostProxy final : public PluginHostProxy
{
public:
    // How long ping waits for the host.
    static constexpr std::chrono::milliseconds defaultPingLimit{10000};
    // How long the destroy of an instance waits for an audio thread inside it.
    static constexpr std::chrono::milliseconds defaultCloseLimit{2000};

    // Registers its handler as the host's proxy handler.
    explicit LocalPluginHostProxy(base::core::SmartPtr<PluginHost> host,
                                  std::chrono::milliseconds pingLimit = defaultPingLimit,
                                  std::chrono::milliseconds closeLimit = defaultCloseLimit);
    ~LocalPluginHostProxy() override;

    void cancelRequestsFor(std::int32_t instanceId) override;
    base::core::SmartPtr<PluginHostReply> sendRequest(const base::core::SmartPtr<PluginHostRequest>& request,
                                                      ReplyHandler replyHandler) override;
    void announceBlockSize(std::int32_t) override {}

    // Host thread, through the handler.
    void deliverReply(PluginHostRequest& request, const base::core::SmartPtr<PluginHostReply>& reply);
    void deliverError(PluginHostRequest& request, const base::core::String& message);
    void deliverNotification(PluginHostNotification& notification);

    PluginHost* host() const noexcept { return host_.get(); }
    // Requests that wait for an answer, and instances with a listener; for tests.
    std::size_t pendingCount() const;
    bool hasListener(std::int32_t instanceId) const;

private:
    // Takes the request out of the pending list; null when it was not there (cancelled).
    base::core::SmartPtr<PluginHostRequest> takePending(PluginHostRequest& request);
    // Stores a synchronous answer and wakes the waiter.
    void deliverSynchronous(const base::core::SmartPtr<PluginHostReply>& reply,
                            const base::core::String* error);
    base::core::SmartPtr<PluginHostReply> waitForReply();

    base::core::SmartPtr<PluginHost> host_;
    std::chrono::milliseconds pingLimit_;

    base::core::SmartPtr<PluginHostReply> reply_;
    bool replyArrived_ = false;
    bool replyIsError_ = false;
    base::core::String errorMessage_;
    std::condition_variable replyArrivedCondition_;
    std::mutex replyMutex_;

    std::vector<base::core::SmartPtr<PluginHostRequest>> pending_;
    mutable std::mutex pendingMutex_;

    std::unordered_map<std::int32_t, PluginHostNotificationListener*> listeners_;
    mutable std::mutex listenerMutex_;
};

} // namespace pluginhost
