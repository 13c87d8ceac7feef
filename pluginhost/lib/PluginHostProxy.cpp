/*
 * Turns engine calls on a plug-in host into request objects and brings the in-process host's
 * answers back to the caller. Each operation passes its request to the virtual sendRequest; the
 * local proxy posts it to the host, and answers return through the handler into deliverReply or
 * deliverError. An asynchronous request that expects an answer waits in a pending list, while a
 * synchronous one blocks its caller. Pending list, listener map and synchronous answer each have
 * their own mutex, since callers and the host thread share them. Instances with an audio thread
 * still inside are parked in the handler and closed later.
 */
#include "pluginhost/lib/PluginHostProxy.h"

#include "pluginhost/lib/LocalPluginAudioContext.h"
#include "pluginhost/lib/PluginException.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/PluginInstance.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <string>

namespace pluginhost {

using base::core::SmartPtr;
using base::core::String;

namespace {

// Builds a request with the handler as its first constructor argument and returns it as the base
// type that sendRequest takes.
template <class Request, class... Arguments>
SmartPtr<PluginHostRequest> make(const SmartPtr<PluginHostProxyHandler>& handler, Arguments&&... arguments)
{
    return SmartPtr<PluginHostRequest>::fromNew(new Request(handler, std::forward<Arguments>(arguments)...));
}

} // namespace

std::int32_t PluginHostProxy::createPluginInstance(const String& path, std::int32_t shellPluginId,
                                                   const String& fileToLoad, ReplyHandler replyHandler,
                                                   PluginHostNotificationListener* listener)
{
    // The number is used up before the send, so a throwing sendRequest still consumes it: if the
    // first call fails with id 1, the next one gets 2.
    const std::int32_t id = nextInstanceId_++;
    // Kept as the concrete type instead of going through make, because setListener is called on it
    // before it is sent.
    auto request = SmartPtr<CreatePluginInstanceRequest>::fromNew(
        new CreatePluginInstanceRequest(handler_, id, path, shellPluginId, fileToLoad));
    request->setListener(listener);
    sendRequest(request, std::move(replyHandler));
    return id;
}

void PluginHostProxy::destroyPluginInstance(std::int32_t instanceId)
{
    // Cancelling comes first, so answers still on their way find no pending request and the
    // listener is forgotten before the destroy request goes out. If the send then throws, the
    // cancelling has already happened.
    cancelRequestsFor(instanceId);
    sendRequest(make<DestroyPluginInstanceRequest>(handler_, instanceId), nullptr);
}

void PluginHostProxy::openGui(std::int32_t instanceId, std::int64_t parentWindow, bool activate,
                              const String& title)
{
    sendRequest(make<OpenGUIRequest>(handler_, instanceId, parentWindow, activate, title), nullptr);
}

void PluginHostProxy::closeGui(std::int32_t instanceId)
{
    sendRequest(make<CloseGUIRequest>(handler_, instanceId), nullptr);
}

void PluginHostProxy::updateIo(std::int32_t instanceId, ReplyHandler replyHandler)
{
    sendRequest(make<UpdateIORequest>(handler_, instanceId), std::move(replyHandler));
}

void PluginHostProxy::showAllGuis()
{
    sendRequest(make<ShowAllGUIsRequest>(handler_), nullptr);
}

void PluginHostProxy::hideAllGuis()
{
    sendRequest(make<HideAllGUIsRequest>(handler_), nullptr);
}

void PluginHostProxy::activateAppGui()
{
    sendRequest(make<ActivateAppGUIRequest>(handler_), nullptr);
}

void PluginHostProxy::deactivateAppGui()
{
    sendRequest(make<DeactivateAppGUIRequest>(handler_), nullptr);
}

void PluginHostProxy::loadPreset(std::int32_t instanceId, const String& path, ReplyHandler replyHandler)
{
    sendRequest(make<LoadPresetRequest>(handler_, instanceId, path), std::move(replyHandler));
}

void PluginHostProxy::savePreset(std::int32_t instanceId, const String& path, ReplyHandler replyHandler)
{
    sendRequest(make<SavePresetRequest>(handler_, instanceId, path), std::move(replyHandler));
}

void PluginHostProxy::setCurrentProgram(std::int32_t instanceId, std::int32_t program)
{
    sendRequest(make<SetCurrentProgramRequest>(handler_, instanceId, program), nullptr);
}

void PluginHostProxy::announceBlockSize(std::int32_t blockSize)
{
    // The last announced size starts at 0, so the first positive size is always sent. Announcing
    // 512, 512, 256 sends two requests: 512 and 256.
    if (blockSize <= 0 || blockSize == announcedBlockSize_)
        return;
    sendRequest(make<SetBlockSizeRequest>(handler_, blockSize), nullptr);
    // Recorded only after the send returned; if it throws, the same size is sent again at the next
    // call.
    announcedBlockSize_ = blockSize;
}

void PluginHostProxy::shutdown()
{
    try {
        sendRequest(make<ShutdownRequest>(handler_), nullptr);
    } catch (const base::core::IOException&) {
    }
}

SmartPtr<PluginHostReply> PluginHostProxy::ping()
{
    return sendRequest(make<PingRequest>(handler_), nullptr);
}

void LocalPluginHostProxyHandler::sendReply(PluginHostRequest& request,
                                            const SmartPtr<PluginHostReply>& reply)
{
    if (LocalPluginHostProxy* proxy = proxy_.load(std::memory_order_acquire))
        proxy->deliverReply(request, reply);
}

void LocalPluginHostProxyHandler::sendSuccess(PluginHostRequest& request)
{
    // A bare success travels as a null reply, so an asynchronous caller's onReply must accept
    // null.
    if (LocalPluginHostProxy* proxy = proxy_.load(std::memory_order_acquire))
        proxy->deliverReply(request, nullptr);
}

void LocalPluginHostProxyHandler::sendError(PluginHostRequest& request, const String& message)
{
    if (LocalPluginHostProxy* proxy = proxy_.load(std::memory_order_acquire))
        proxy->deliverError(request, message);
}

void LocalPluginHostProxyHandler::sendNotification(PluginHostNotification& notification)
{
    if (LocalPluginHostProxy* proxy = proxy_.load(std::memory_order_acquire))
        proxy->deliverNotification(notification);
}

void LocalPluginHostProxyHandler::shutdown()
{
    host()->quit();
}

// The context made here is the concrete type that instanceClosing looks for and closeLeftOpen
// casts to.
void LocalPluginHostProxyHandler::createAudioContext(PluginInstance& instance)
{
    instance.setAudioContext(SmartPtr<PluginAudioContext>::fromNew(new LocalPluginAudioContext(instance)));
}

LocalPluginHostProxyHandler::~LocalPluginHostProxyHandler()
{
    closeLeftOpen();
    // A thread still inside one of them runs the plug-in's code: neither it nor its context may
    // go, so the pair is given up as it is.
    for (SmartPtr<PluginInstance>& instance : leftOpen_)
        static_cast<void>(instance.detach());
}

bool LocalPluginHostProxyHandler::instanceClosing(PluginInstance& instance)
{
    // Each destroy is also the occasion to retry the instances parked by earlier ones.
    closeLeftOpen();
    // An instance without a context, or with one of another type, has nothing to shut here and may
    // be closed at once.
    auto* context = dynamic_cast<LocalPluginAudioContext*>(instance.audioContext().get());
    if (!context || context->shut(closeLimit_))
        return true;
    leftOpen_.emplace_back(&instance);
    return false;
}

void LocalPluginHostProxyHandler::closeLeftOpen() noexcept
{
    // Only instances that passed the dynamic_cast in instanceClosing get into the list, which is
    // what makes the static_cast valid.
    std::erase_if(leftOpen_, [](const SmartPtr<PluginInstance>& instance) {
        auto* context = static_cast<LocalPluginAudioContext*>(instance->audioContext().get());
        if (context->callsInside() != 0)
            return false;
        // A plug-in that fails to close is still dropped from the list; the exception must not
        // leave this noexcept function, which the destructor also calls.
        try {
            instance->close();
        } catch (const base::core::Exception&) {
        }
        // The context is released only after close, and only once no call is inside it.
        instance->releaseAudioContext();
        return true;
    });
}

LocalPluginHostProxy::LocalPluginHostProxy(SmartPtr<PluginHost> host, std::chrono::milliseconds pingLimit,
                                           std::chrono::milliseconds closeLimit)
    : host_(std::move(host)), pingLimit_(pingLimit)
{
    // The handler needs this proxy's address, so the base starts with a null handler and gets the
    // real one here. The host is given a plain pointer, while the base's SmartPtr holds the
    // handler.
    auto handler = SmartPtr<LocalPluginHostProxyHandler>::fromNew(
        new LocalPluginHostProxyHandler(host_, this, closeLimit));
    host_->setProxyHandler(handler.get());
    setHandler(std::move(handler));
}

LocalPluginHostProxy::~LocalPluginHostProxy()
{
    // Requests still in the host's ring hold the handler; their answers must not reach a proxy
    // that is gone.
    static_cast<LocalPluginHostProxyHandler*>(handler().get())->detach();
    // Another proxy may have registered its own handler with the same host since; only our own
    // registration is withdrawn.
    if (host_->proxyHandler() == handler().get())
        host_->setProxyHandler(nullptr);
}

SmartPtr<PluginHostReply> LocalPluginHostProxy::sendRequest(const SmartPtr<PluginHostRequest>& request,
                                                            ReplyHandler replyHandler)
{
    // The two flags give three paths: asynchronous with an answer goes into the pending list,
    // synchronous with an answer blocks below, and a request without an answer is just posted, its
    // replyHandler unused.
    const bool expectsReply = request->expectsReply();
    const bool asynchronous = request->isAsynchronous();
    if (expectsReply && asynchronous) {
        // Registered before it is posted: no answer can come for a request the list does not hold.
        request->setReplyHandler(std::move(replyHandler));
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(request);
    }
    if (expectsReply && !asynchronous) {
        // The host thread would wait for itself.
        if (host_->isHostThread())
            throw PluginException(
                String::fromUtf8("A synchronous plug-in host request on the host's own thread"));
        // An answer that came after an earlier wait gave up belongs to nobody.
        std::lock_guard lock(replyMutex_);
        replyArrived_ = false;
        replyIsError_ = false;
        reply_ = nullptr;
    }
    // All bookkeeping is done by now, because the host thread may answer before postAction even
    // returns.
    if (!host_->postAction(request)) {
        // A request that was never queued gets no answer, so its entry is taken back. The caller
        // learns of the failure from the exception, not through the reply handler.
        if (expectsReply && asynchronous) {
            std::lock_guard lock(pendingMutex_);
            std::erase(pending_, request);
        }
        throw PluginException(String::fromUtf8("The plug-in host's request queue is full"));
    }
    if (expectsReply && !asynchronous)
        return waitForReply();
    return nullptr;
}

// Matches by address, not by content. Answering and cancelling both remove the entry under
// pendingMutex_, so whichever comes first decides whether the handler gets an answer or cancel.
// The returned pointer keeps the request alive after its entry is erased.
SmartPtr<PluginHostRequest> LocalPluginHostProxy::takePending(PluginHostRequest& request)
{
    std::lock_guard lock(pendingMutex_);
    auto found = std::find_if(pending_.begin(), pending_.end(),
                              [&](const SmartPtr<PluginHostRequest>& p) { return p.get() == &request; });
    if (found == pending_.end())
        return nullptr;
    SmartPtr<PluginHostRequest> taken = std::move(*found);
    pending_.erase(found);
    return taken;
}

void LocalPluginHostProxy::deliverReply(PluginHostRequest& request, const SmartPtr<PluginHostReply>& reply)
{
    if (!request.isAsynchronous()) {
        deliverSynchronous(reply, nullptr);
        return;
    }
    SmartPtr<PluginHostRequest> taken = takePending(request);
    if (!taken)
        return;
    // A creation answer is completed before the caller sees it: it gets the instance's audio
    // context directly, as host and engine share a process, and the listener is registered. After
    // an error neither happens, so a failed creation leaves no listener behind.
    if (reply && reply->getReplyType() == PluginHostReply::createPluginInstance) {
        auto& created = static_cast<CreatePluginInstanceReply&>(*reply);
        if (PluginInstance* instance = host_->findInstance(reply->instanceId()))
            created.setAudioContext(instance->audioContext());
        auto& creation = static_cast<CreatePluginInstanceRequest&>(*taken);
        if (creation.listener()) {
            std::lock_guard lock(listenerMutex_);
            listeners_[reply->instanceId()] = creation.listener();
        }
    }
    // Called with no mutex held, so the handler may send further requests from onReply.
    if (taken->replyHandler())
        taken->replyHandler()->onReply(reply);
}

void LocalPluginHostProxy::deliverError(PluginHostRequest& request, const String& message)
{
    if (!request.isAsynchronous()) {
        deliverSynchronous(nullptr, &message);
        return;
    }
    SmartPtr<PluginHostRequest> taken = takePending(request);
    if (taken && taken->replyHandler())
        taken->replyHandler()->onError(message);
}

void LocalPluginHostProxy::deliverSynchronous(const SmartPtr<PluginHostReply>& reply, const String* error)
{
    {
        std::lock_guard lock(replyMutex_);
        replyArrived_ = true;
        // A non-null error pointer marks the answer as an error; its text is copied because the
        // waiter reads it after this call has returned. With both arguments null the answer is a
        // bare success.
        replyIsError_ = error != nullptr;
        if (error)
            errorMessage_ = *error;
        reply_ = reply;
    }
    replyArrivedCondition_.notify_all();
}

SmartPtr<PluginHostReply> LocalPluginHostProxy::waitForReply()
{
    std::unique_lock lock(replyMutex_);
    // The predicate is checked before sleeping, so an answer stored before the wait began is not
    // missed, and spurious wake-ups do not end it. With the default limit the text reads "did not
    // answer within 10000 ms".
    if (!replyArrivedCondition_.wait_for(lock, pingLimit_, [this] { return replyArrived_; }))
        throw PluginException(String::fromUtf8(
            ("The plug-in host did not answer within " + std::to_string(pingLimit_.count()) + " ms")
                .c_str()));
    replyArrived_ = false;
    if (replyIsError_) {
        replyIsError_ = false;
        throw PluginException(errorMessage_);
    }
    return std::move(reply_);
}

void LocalPluginHostProxy::deliverNotification(PluginHostNotification& notification)
{
    // The pointer is copied out under the lock and used after it, so a listener may call
    // cancelRequestsFor, which takes the same mutex. A notification for an instance without a
    // listener is dropped.
    PluginHostNotificationListener* listener = nullptr;
    {
        std::lock_guard lock(listenerMutex_);
        auto found = listeners_.find(notification.instanceId());
        if (found != listeners_.end())
            listener = found->second;
    }
    if (listener)
        notification.dispatchTo(*listener);
}

void LocalPluginHostProxy::cancelRequestsFor(std::int32_t instanceId)
{
    if (instanceId < 0)
        return;
    {
        // cancel runs while pendingMutex_ is held, and that mutex is not recursive: a handler's
        // cancel must not call back into anything that locks it, such as pendingCount or an
        // asynchronous sendRequest. The lock is released before listenerMutex_ is taken, so the
        // two are never nested here.
        std::lock_guard lock(pendingMutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if ((*it)->isForInstance(instanceId)) {
                if ((*it)->replyHandler())
                    (*it)->replyHandler()->cancel();
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::lock_guard lock(listenerMutex_);
    listeners_.erase(instanceId);
}

std::size_t LocalPluginHostProxy::pendingCount() const
{
    std::lock_guard lock(pendingMutex_);
    return pending_.size();
}

bool LocalPluginHostProxy::hasListener(std::int32_t instanceId) const
{
    std::lock_guard lock(listenerMutex_);
    return listeners_.count(instanceId) != 0;
}

} // namespace pluginhost
