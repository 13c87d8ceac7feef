#pragma once

#include "pluginhost/lib/PluginHostAction.h"
#include "pluginhost/lib/PluginHostProxyHandler.h"
#include "pluginhost/lib/PluginHostReplies.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>

namespace pluginhost {

class PluginHostNotificationListener;

// The engine side's receiver of one request's asynchronous answer: at most one of the three is
// called.
class PluginHostAsyncReplyHandler : public base::core::Object
{
public:
    // The request will never be answered.
    virtual void cancel() = 0;
    // reply: null for a success without body.
    virtual void onReply(const base::core::SmartPtr<PluginHostReply>& reply) = 0;
    virtual void onError(const base::core::String& message) = 0;
};

// One command from the engine side of a host connection to a PluginHost. Built and written on the
// engine's threads, read back on a host program's reader thread; executed on the host thread,
// where it answers (when it must) through its proxy handler. Every integer of the encoding is raw
// little-endian; strings are the wire form, whose header follows the stream's mode.
class PluginHostRequest : public PluginHostAction
{
public:
    enum Type : std::uint8_t {
        createPluginInstance = 0,
        destroyPluginInstance = 1,
        openGui = 2,
        closeGui = 3,
        updateIo = 4,
        loadPreset = 5,
        savePreset = 6,
        setCurrentProgram = 7,
        showAllGuis = 8,
        hideAllGuis = 9,
        activateAppGui = 10,
        deactivateAppGui = 11,
        shutdown = 12,
        ping = 13,
        setBlockSize = 14,
    };
    static constexpr std::uint8_t typeCount = 15;

    explicit PluginHostRequest(base::core::SmartPtr<PluginHostProxyHandler> handler) noexcept;
    ~PluginHostRequest() override;

    // A request of the type with the handler and no fields yet, for read. IOException "Unknown
    // plug-in host request type: " and the byte for a type outside 0 to 14.
    static base::core::SmartPtr<PluginHostRequest>
    create(std::uint8_t type, base::core::SmartPtr<PluginHostProxyHandler> handler);
    // The type byte, then the request (create and read).
    static base::core::SmartPtr<PluginHostRequest>
    readRequest(base::core::InputStream& in, base::core::SmartPtr<PluginHostProxyHandler> handler);

    // execute on the handler's host; nothing without a handler. Host thread.
    void run() override;
    virtual Type getRequestType() const noexcept = 0;
    virtual bool isForInstance(std::int32_t) const noexcept { return false; }
    virtual void execute(PluginHost& host) = 0;
    virtual bool expectsReply() const noexcept { return false; }
    virtual bool isAsynchronous() const noexcept { return true; }
    // The fields after the type byte (the async id first where the request carries one).
    void read(base::core::InputStream& in);
    // Type byte, async id where carried, then the fields.
    void write(base::core::OutputStream& out) const;
    // The reply of a positively answered request; null for those without one.
    virtual base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream&) { return nullptr; }
    // Answers the request with the exception's message.
    void replyError(const base::core::Exception& exception);
    void replyError(const base::core::String& message);

    // Whether the async id travels: the asynchronous requests with a reply.
    bool carriesAsyncId() const noexcept { return expectsReply() && isAsynchronous(); }
    std::int32_t asyncId() const noexcept { return asyncId_; }
    void setAsyncId(std::int32_t id) noexcept { asyncId_ = id; }
    PluginHostProxyHandler* proxyHandler() const noexcept { return proxyHandler_.get(); }
    // Engine side only; never written.
    const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler() const noexcept
    {
        return replyHandler_;
    }
    void setReplyHandler(base::core::SmartPtr<PluginHostAsyncReplyHandler> handler)
    {
        replyHandler_ = std::move(handler);
    }

protected:
    virtual void readFields(base::core::InputStream&) {}
    virtual void writeFields(base::core::OutputStream&) const {}

private:
    base::core::SmartPtr<PluginHostProxyHandler> proxyHandler_;
    base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler_;
    std::int32_t asyncId_ = -1;
};

// A request addressed to one instance id. For an id the host does not know it writes "No plugin
// instance found with id " and the id to standard error; a request that expects a reply is also
// answered with that text as its error, so that no sender waits for ever.
class PluginInstanceRequest : public PluginHostRequest
{
public:
    PluginInstanceRequest(base::core::SmartPtr<PluginHostProxyHandler> handler,
                          std::int32_t instanceId) noexcept
        : PluginHostRequest(std::move(handler)), instanceId_(instanceId)
    {
    }

    void execute(PluginHost& host) override;
    virtual void executeOnInstance(PluginInstance& instance) = 0;
    bool isForInstance(std::int32_t instanceId) const noexcept override { return instanceId == instanceId_; }
    std::int32_t instanceId() const noexcept { return instanceId_; }

protected:
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::int32_t instanceId_;
};

// Creates, sets up and registers an instance and answers with its description. No failure ends
// the loop: each is answered as an error, and an instance made before the failure is closed and
// unregistered.
class CreatePluginInstanceRequest final : public PluginInstanceRequest
{
public:
    explicit CreatePluginInstanceRequest(base::core::SmartPtr<PluginHostProxyHandler> handler,
                                         std::int32_t instanceId = 0, base::core::String path = {},
                                         std::int32_t shellPluginId = 0, base::core::String fileToLoad = {});

    Type getRequestType() const noexcept override { return createPluginInstance; }
    void execute(PluginHost& host) override;
    // Never runs: creation is execute's own.
    void executeOnInstance(PluginInstance& instance) override;
    bool expectsReply() const noexcept override { return true; }
    base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream& in) override;

    const base::core::String& path() const noexcept { return path_; }
    std::int32_t shellPluginId() const noexcept { return shellPluginId_; }
    const base::core::String& fileToLoad() const noexcept { return fileToLoad_; }
    // Engine side only; never written.
    PluginHostNotificationListener* listener() const noexcept { return listener_; }
    void setListener(PluginHostNotificationListener* listener) noexcept { listener_ = listener; }

protected:
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

private:
    base::core::String path_;
    std::int32_t shellPluginId_;
    base::core::String fileToLoad_;
    PluginHostNotificationListener* listener_ = nullptr;
};

// Closes the instance and takes it out of its host.
class DestroyPluginInstanceRequest final : public PluginInstanceRequest
{
public:
    using PluginInstanceRequest::PluginInstanceRequest;
    Type getRequestType() const noexcept override { return destroyPluginInstance; }
    void executeOnInstance(PluginInstance& instance) override;
};

class OpenGUIRequest final : public PluginInstanceRequest
{
public:
    explicit OpenGUIRequest(base::core::SmartPtr<PluginHostProxyHandler> handler, std::int32_t instanceId = 0,
                            std::int64_t parentWindow = 0, bool activate = false,
                            base::core::String title = {});
    Type getRequestType() const noexcept override { return openGui; }
    void executeOnInstance(PluginInstance& instance) override;

    std::int64_t parentWindow() const noexcept { return parentWindow_; }
    bool activate() const noexcept { return activate_; }
    const base::core::String& title() const noexcept { return title_; }

protected:
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::int64_t parentWindow_;
    bool activate_;
    base::core::String title_;
};

class CloseGUIRequest final : public PluginInstanceRequest
{
public:
    using PluginInstanceRequest::PluginInstanceRequest;
    Type getRequestType() const noexcept override { return closeGui; }
    void executeOnInstance(PluginInstance& instance) override;
};

// Answers with the instance's channel layout.
class UpdateIORequest final : public PluginInstanceRequest
{
public:
    using PluginInstanceRequest::PluginInstanceRequest;
    Type getRequestType() const noexcept override { return updateIo; }
    void executeOnInstance(PluginInstance& instance) override;
    bool expectsReply() const noexcept override { return true; }
    base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream& in) override;
};

// Loads (load) or saves a preset file and answers with the path; any failure is answered as an
// error. Saving creates the file's missing folders first.
template <PluginHostRequest::Type type> class PresetRequest final : public PluginInstanceRequest
{
public:
    explicit PresetRequest(base::core::SmartPtr<PluginHostProxyHandler> handler, std::int32_t instanceId = 0,
                           base::core::String path = {})
        : PluginInstanceRequest(std::move(handler), instanceId), path_(std::move(path))
    {
    }
    Type getRequestType() const noexcept override { return type; }
    void executeOnInstance(PluginInstance& instance) override;
    bool expectsReply() const noexcept override { return true; }
    base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream& in) override;

    const base::core::String& presetPath() const noexcept { return path_; }

protected:
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

private:
    base::core::String path_;
};

using LoadPresetRequest = PresetRequest<PluginHostRequest::loadPreset>;
using SavePresetRequest = PresetRequest<PluginHostRequest::savePreset>;

class SetCurrentProgramRequest final : public PluginInstanceRequest
{
public:
    explicit SetCurrentProgramRequest(base::core::SmartPtr<PluginHostProxyHandler> handler,
                                      std::int32_t instanceId = 0, std::int32_t program = 0) noexcept
        : PluginInstanceRequest(std::move(handler), instanceId), program_(program)
    {
    }
    Type getRequestType() const noexcept override { return setCurrentProgram; }
    void executeOnInstance(PluginInstance& instance) override;
    std::int32_t program() const noexcept { return program_; }

protected:
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::int32_t program_;
};

// The requests without fields: the four editor-wide requests (no effect on the host), the shut-down
// (the handler ends the host) and the ping (answered with a bare success, synchronously).
template <PluginHostRequest::Type type> class HostRequest final : public PluginHostRequest
{
public:
    using PluginHostRequest::PluginHostRequest;
    Type getRequestType() const noexcept override { return type; }
    void execute(PluginHost& host) override;
    bool expectsReply() const noexcept override { return type == ping; }
    bool isAsynchronous() const noexcept override { return type != ping; }
};

using ShowAllGUIsRequest = HostRequest<PluginHostRequest::showAllGuis>;
using HideAllGUIsRequest = HostRequest<PluginHostRequest::hideAllGuis>;
using ActivateAppGUIRequest = HostRequest<PluginHostRequest::activateAppGui>;
using DeactivateAppGUIRequest = HostRequest<PluginHostRequest::deactivateAppGui>;
using ShutdownRequest = HostRequest<PluginHostRequest::shutdown>;
using PingRequest = HostRequest<PluginHostRequest::ping>;

// The block size the engine will call the host's instances with (PluginHost::announceBlockSize):
// instances opened from then on are told it, open ones when they next start processing. The host
// program's frame capacity stays what its command line said. No answer.
class SetBlockSizeRequest final : public PluginHostRequest
{
public:
    explicit SetBlockSizeRequest(base::core::SmartPtr<PluginHostProxyHandler> handler,
                                 std::int32_t blockSize = 0) noexcept
        : PluginHostRequest(std::move(handler)), blockSize_(blockSize)
    {
    }
    Type getRequestType() const noexcept override { return setBlockSize; }
    void execute(PluginHost& host) override;
    std::int32_t blockSize() const noexcept { return blockSize_; }

protected:
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::int32_t blockSize_;
};

} // namespace pluginhost
