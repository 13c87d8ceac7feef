/*
 * Turns the engine side's commands into bytes and back, and carries them out on the host. The
 * reader takes the type byte, create makes an empty request of that type, and read fills it in;
 * later run hands the handler's host to execute. Requests for one instance look it up by id and go
 * on to executeOnInstance, while creation and the host-wide requests override execute themselves.
 * Results and failures leave through the proxy handler, and the sender decodes an answer with
 * readReply of its own request. Each readFields mirrors its writeFields, so a field added to one
 * has to be added to the other at the same place.
 */
#include "pluginhost/lib/PluginHostRequests.h"

#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginHostProxyHandler.h"
#include "pluginhost/lib/PluginInstance.h"
#include "pluginhost/lib/WireFormat.h"

#include "base/core/Assertion.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Path.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

namespace pluginhost {

using base::core::SmartPtr;
using base::core::String;

PluginHostRequest::PluginHostRequest(SmartPtr<PluginHostProxyHandler> handler) noexcept
    : proxyHandler_(std::move(handler))
{
}

PluginHostRequest::~PluginHostRequest() = default;

SmartPtr<PluginHostRequest> PluginHostRequest::create(std::uint8_t type,
                                                      SmartPtr<PluginHostProxyHandler> handler)
{
    // Stays a raw pointer only until fromNew takes it at the end. The default case throws before
    // anything has been allocated, so that path leaves nothing to free.
    PluginHostRequest* request = nullptr;
    switch (type) {
    case createPluginInstance:
        request = new CreatePluginInstanceRequest(std::move(handler));
        break;
    case destroyPluginInstance:
        // The 0 only fills the constructor's argument; readFields replaces it with the id from the
        // stream.
        request = new DestroyPluginInstanceRequest(std::move(handler), 0);
        break;
    case openGui:
        request = new OpenGUIRequest(std::move(handler));
        break;
    case closeGui:
        request = new CloseGUIRequest(std::move(handler), 0);
        break;
    case updateIo:
        request = new UpdateIORequest(std::move(handler), 0);
        break;
    case loadPreset:
        request = new LoadPresetRequest(std::move(handler));
        break;
    case savePreset:
        request = new SavePresetRequest(std::move(handler));
        break;
    case setCurrentProgram:
        request = new SetCurrentProgramRequest(std::move(handler));
        break;
    case showAllGuis:
        request = new ShowAllGUIsRequest(std::move(handler));
        break;
    case hideAllGuis:
        request = new HideAllGUIsRequest(std::move(handler));
        break;
    case activateAppGui:
        request = new ActivateAppGUIRequest(std::move(handler));
        break;
    case deactivateAppGui:
        request = new DeactivateAppGUIRequest(std::move(handler));
        break;
    case shutdown:
        request = new ShutdownRequest(std::move(handler));
        break;
    case ping:
        request = new PingRequest(std::move(handler));
        break;
    case setBlockSize:
        request = new SetBlockSizeRequest(std::move(handler));
        break;
    default: {
        // Only the type byte has been consumed at this point. The length of an unknown request
        // cannot be told, so its remaining bytes are still on the stream when the exception
        // leaves.
        base::core::StringBuilder message("Unknown plug-in host request type: ");
        message.appendInt(type);
        throw base::core::IOException(message.toString());
    }
    }
    return SmartPtr<PluginHostRequest>::fromNew(request);
}

SmartPtr<PluginHostRequest> PluginHostRequest::readRequest(base::core::InputStream& in,
                                                           SmartPtr<PluginHostProxyHandler> handler)
{
    // create leaves the fields at their defaults, so read has to follow before the request is
    // used. If read throws, the smart pointer frees the half-filled request.
    SmartPtr<PluginHostRequest> request = create(in.readByte(), std::move(handler));
    request->read(in);
    return request;
}

void PluginHostRequest::run()
{
    // Most execute bodies use proxyHandler() without a test of their own and depend on this one,
    // so a request without a handler should not be executed directly.
    if (proxyHandler_)
        execute(*proxyHandler_->host());
}

void PluginHostRequest::read(base::core::InputStream& in)
{
    // Whether an id follows depends on the request's type alone, so reader and writer agree
    // without a flag. UpdateIORequest carries one; PingRequest expects an answer but is
    // synchronous, and CloseGUIRequest expects none, so neither does.
    if (carriesAsyncId())
        asyncId_ = wire::readInt32(in);
    readFields(in);
}

void PluginHostRequest::write(base::core::OutputStream& out) const
{
    // An UpdateIORequest with async id 7 for instance 3 becomes 4, then 7 0 0 0, then 3 0 0 0. A
    // PingRequest is the single byte 13.
    out.writeByte(getRequestType());
    if (carriesAsyncId())
        wire::writeInt32(out, asyncId_);
    writeFields(out);
}

void PluginHostRequest::replyError(const base::core::Exception& exception)
{
    replyError(exception.getMessage());
}

void PluginHostRequest::replyError(const String& message)
{
    // Without a handler there is nobody to tell, and the message is dropped.
    if (proxyHandler_)
        proxyHandler_->sendError(*this, message);
}

void PluginInstanceRequest::execute(PluginHost& host)
{
    // The id is resolved when the request runs, not when it is read, so a destroy request executed
    // in between sends this one down the path for unknown ids.
    if (PluginInstance* instance = host.findInstance(instanceId_)) {
        executeOnInstance(*instance);
        return;
    }
    base::core::StringBuilder line("No plugin instance found with id ");
    line.appendInt(instanceId_);
    const String text = line.toString();
    base::core::standardError->writeLine(text);
    if (expectsReply())
        replyError(text);
}

void PluginInstanceRequest::readFields(base::core::InputStream& in)
{
    instanceId_ = wire::readInt32(in);
}

void PluginInstanceRequest::writeFields(base::core::OutputStream& out) const
{
    wire::writeInt32(out, instanceId_);
}

CreatePluginInstanceRequest::CreatePluginInstanceRequest(SmartPtr<PluginHostProxyHandler> handler,
                                                         std::int32_t instanceId, String path,
                                                         std::int32_t shellPluginId, String fileToLoad)
    : PluginInstanceRequest(std::move(handler), instanceId), path_(std::move(path)),
      shellPluginId_(shellPluginId), fileToLoad_(std::move(fileToLoad))
{
}

void CreatePluginInstanceRequest::execute(PluginHost& host)
{
    // Declared outside both try blocks because the second one's handler has to undo it. A failure
    // in the first block has produced no instance and needs only the error answer.
    SmartPtr<PluginInstance> instance;
    try {
        instance = host.createVst2Instance(instanceId(), path_, shellPluginId_);
    } catch (const base::core::Exception& e) {
        replyError(e);
        return;
    }
    try {
        // An empty path means that no preset is wanted. Only an IOException is absorbed here;
        // another exception, such as a NumberFormatException from a malformed preset, reaches the
        // outer handler and fails the whole creation.
        if (!fileToLoad_.isEmpty()) {
            try {
                instance->loadPresetFile(fileToLoad_);
            } catch (const base::core::IOException&) {
                // A preset that cannot be read leaves the instance as the plug-in made it.
            }
        }
        // Suppression spans the audio context, the handler and the resume, and is lifted before
        // the answer goes out. After a failure it stays on, as the instance is closed and removed
        // anyway.
        instance->setNotificationsSuppressed(true);
        proxyHandler()->createAudioContext(*instance);
        instance->setHandler(proxyHandler());
        instance->resume();
        instance->setNotificationsSuppressed(false);
        // Built last, so that the description reflects the loaded preset and the resumed instance.
        proxyHandler()->sendReply(*this, CreatePluginInstanceReply::fromInstance(*instance));
    } catch (const base::core::Exception& e) {
        // The sender learns of the failure; nothing of the half-made instance stays.
        proxyHandler()->instanceClosing(*instance);
        // Detached before close, so that the instance no longer has this handler while it shuts
        // down.
        instance->setHandler(nullptr);
        // A second failure during close is swallowed so that the release, the removal and the
        // answer below still happen. The sender gets the first exception's message, not this
        // one's.
        try {
            instance->close();
        } catch (const base::core::Exception&) {
        }
        instance->releaseAudioContext();
        host.removeInstance(instanceId());
        replyError(e);
    }
}

void CreatePluginInstanceRequest::executeOnInstance(PluginInstance&)
{
    // execute is overridden above and never dispatches to an instance. This body exists because
    // the base class declares the method pure virtual.
    BASE_ASSERT_FAILED(String::fromUtf8("Illegal state: Should not be called"));
}

SmartPtr<PluginHostReply> CreatePluginInstanceRequest::readReply(base::core::InputStream& in)
{
    return CreatePluginInstanceReply::read(in);
}

void CreatePluginInstanceRequest::readFields(base::core::InputStream& in)
{
    // The instance id belongs to the base class and comes first, here and in writeFields.
    PluginInstanceRequest::readFields(in);
    path_ = in.readString();
    // Byte by byte, least significant first: the same four bytes on every word size.
    std::uint32_t shell = 0;
    // The bytes 2 1 0 0 give 2 | 1 << 8, which is 258. The shifts are done unsigned, so a high
    // last byte does not run into a sign bit; the cast afterwards brings negative ids back.
    for (int shift = 0; shift < 32; shift += 8)
        shell |= std::uint32_t(in.readByte()) << shift;
    shellPluginId_ = std::int32_t(shell);
    fileToLoad_ = in.readString();
}

void CreatePluginInstanceRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeString(path_);
    // The inverse of the loop in readFields: -2 is FFFFFFFE unsigned and leaves as FE FF FF FF.
    for (int shift = 0; shift < 32; shift += 8)
        out.writeByte(std::uint8_t(std::uint32_t(shellPluginId_) >> shift));
    out.writeString(fileToLoad_);
}

void DestroyPluginInstanceRequest::executeOnInstance(PluginInstance& instance)
{
    // The map's reference may be the last: keep the instance until the request is done with it.
    SmartPtr<PluginInstance> keep(&instance);
    // An audio thread still inside the instance after the handler's wait keeps it open: the
    // handler holds it and closes it once the thread has left.
    if (!proxyHandler() || proxyHandler()->instanceClosing(instance)) {
        instance.close();
        // An in-process context holds its instance: letting go of it here breaks the cycle, and
        // the last holder of the context frees both.
        instance.releaseAudioContext();
    }
    // Done whether or not the instance could be closed above: from here on its id is unknown to
    // the host, even while the handler still holds the object.
    instance.host().removeInstance(instance.instanceId());
}

OpenGUIRequest::OpenGUIRequest(SmartPtr<PluginHostProxyHandler> handler, std::int32_t instanceId,
                               std::int64_t parentWindow, bool activate, String title)
    : PluginInstanceRequest(std::move(handler), instanceId), parentWindow_(parentWindow), activate_(activate),
      title_(std::move(title))
{
}

void OpenGUIRequest::executeOnInstance(PluginInstance& instance)
{
    instance.openEditor(parentWindow_, activate_, title_);
}

void OpenGUIRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    // The parent window always takes 64 bits on the stream, whatever the pointer size of the two
    // sides.
    parentWindow_ = wire::readInt64(in);
    activate_ = wire::readBool(in);
    title_ = in.readString();
}

void OpenGUIRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    wire::writeInt64(out, parentWindow_);
    wire::writeBool(out, activate_);
    out.writeString(title_);
}

void CloseGUIRequest::executeOnInstance(PluginInstance& instance)
{
    instance.closeEditor();
}

void UpdateIORequest::executeOnInstance(PluginInstance& instance)
{
    // The layout is read from the instance at the moment the request runs.
    proxyHandler()->sendReply(*this, DefineIoReply::fromInstance(instance));
}

SmartPtr<PluginHostReply> UpdateIORequest::readReply(base::core::InputStream& in)
{
    return DefineIoReply::read(in);
}

// One body serves both directions. The type is a template argument, so each instantiation compiles
// only its own branch.
template <PluginHostRequest::Type type> void PresetRequest<type>::executeOnInstance(PluginInstance& instance)
{
    const std::int32_t id = instanceId();
    SmartPtr<PluginHostReply> reply;
    try {
        if constexpr (type == loadPreset) {
            instance.loadPresetFile(path_);
            reply = SmartPtr<PluginHostReply>::fromNew(new LoadPresetReply(id, path_));
        } else {
            const auto& files = base::core::LocalFileSystem::instance();
            // For /x/a/b/state.fxp this creates /x/a/b. The native path is converted only for this
            // step; savePresetFile gets the string as it arrived. Being inside the try, a folder
            // that cannot be created is answered as an error and nothing is saved.
            files.createDirectories(base::core::parentPath(base::core::FileSystem::fromNativePath(path_)));
            instance.savePresetFile(path_);
            reply = SmartPtr<PluginHostReply>::fromNew(new SavePresetReply(id, path_));
        }
    } catch (const base::core::Exception& e) {
        replyError(e);
        return;
    }
    // Sent outside the try, so that an exception thrown while sending is not turned into a second
    // answer to the same request.
    proxyHandler()->sendReply(*this, reply);
}

template <PluginHostRequest::Type type>
SmartPtr<PluginHostReply> PresetRequest<type>::readReply(base::core::InputStream&)
{
    // Nothing is read, because PresetReply writes no body. Id and path come from this object, so
    // it has to be the very request that was sent, not a blank one of the same type.
    if constexpr (type == loadPreset)
        return SmartPtr<PluginHostReply>::fromNew(new LoadPresetReply(instanceId(), path_));
    else
        return SmartPtr<PluginHostReply>::fromNew(new SavePresetReply(instanceId(), path_));
}

template <PluginHostRequest::Type type> void PresetRequest<type>::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    path_ = in.readString();
}

template <PluginHostRequest::Type type>
void PresetRequest<type>::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    out.writeString(path_);
}

// The member bodies are in this source file, so users of the header link against these two
// instantiations. They have to come after the definitions above, and another type argument would
// need its own line.
template class PresetRequest<PluginHostRequest::loadPreset>;
template class PresetRequest<PluginHostRequest::savePreset>;

void SetCurrentProgramRequest::executeOnInstance(PluginInstance& instance)
{
    instance.setCurrentProgram(program_);
}

void SetCurrentProgramRequest::readFields(base::core::InputStream& in)
{
    PluginInstanceRequest::readFields(in);
    program_ = wire::readInt32(in);
}

void SetCurrentProgramRequest::writeFields(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeFields(out);
    wire::writeInt32(out, program_);
}

template <PluginHostRequest::Type type> void HostRequest<type>::execute(PluginHost&)
{
    // The type is fixed at compile time, so the four editor-wide requests compile to an empty
    // body. A ping gets sendSuccess rather than sendReply because it has no reply object;
    // readReply gives null for it.
    if constexpr (type == shutdown)
        proxyHandler()->shutdown();
    else if constexpr (type == ping)
        proxyHandler()->sendSuccess(*this);
}

void SetBlockSizeRequest::execute(PluginHost& host)
{
    // Passed on exactly as announced; the host brings it into range. With a frame capacity of 128,
    // 1024 becomes 128 and 0 becomes 1.
    host.announceBlockSize(blockSize_);
}

void SetBlockSizeRequest::readFields(base::core::InputStream& in)
{
    // No instance id comes first, since this request addresses the whole host. A block size of 64
    // is the type byte 14 followed by 64 0 0 0.
    blockSize_ = wire::readInt32(in);
}

void SetBlockSizeRequest::writeFields(base::core::OutputStream& out) const
{
    wire::writeInt32(out, blockSize_);
}

// These have to follow the definition of HostRequest::execute, or its body would not be
// instantiated for them.
template class HostRequest<PluginHostRequest::showAllGuis>;
template class HostRequest<PluginHostRequest::hideAllGuis>;
template class HostRequest<PluginHostRequest::activateAppGui>;
template class HostRequest<PluginHostRequest::deactivateAppGui>;
template class HostRequest<PluginHostRequest::shutdown>;
template class HostRequest<PluginHostRequest::ping>;

} // namespace pluginhost
