#pragma once

#include "pluginhost/lib/PluginHost.h"

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace pluginhost {

class PluginHostNotification;
class PluginHostReply;
class PluginHostRequest;
class PluginInstance;

// The way back from a plug-in host to the engine side of its connection: executing requests answer
// through it, notifications leave through it, and it gives every new instance its audio context.
// The in-process handler hands everything to its proxy; the host program's handler writes it to the
// pipes. Called on the host thread only.
class PluginHostProxyHandler : public base::core::Object
{
public:
    explicit PluginHostProxyHandler(base::core::SmartPtr<PluginHost> host) : host_(std::move(host)) {}

    // Answers a request with a reply body.
    virtual void sendReply(PluginHostRequest& request,
                           const base::core::SmartPtr<PluginHostReply>& reply) = 0;
    // Answers a request without a body.
    virtual void sendSuccess(PluginHostRequest& request) = 0;
    // Answers a request with an error text.
    virtual void sendError(PluginHostRequest& request, const base::core::String& message) = 0;
    virtual void sendNotification(PluginHostNotification& notification) = 0;
    // Ends the host.
    virtual void shutdown() = 0;
    // Makes the new instance's buffer set and binds it (PluginInstance::setAudioContext).
    virtual void createAudioContext(PluginInstance& instance) = 0;
    // The instance is about to be closed and taken out of the host: from here on no other thread
    // may call into it. The host program's handler waits here for a worker in the instance; the
    // in-process handler for an audio thread in it, within its limit. False when a thread is still
    // inside: the instance must then be taken out of the host without being closed, and its
    // context kept (the handler holds both until the thread has left).
    virtual bool instanceClosing(PluginInstance&) { return true; }

    PluginHost* host() const noexcept { return host_.get(); }

private:
    base::core::SmartPtr<PluginHost> host_;
};

} // namespace pluginhost
