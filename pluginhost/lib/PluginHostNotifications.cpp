/*
 * Sends notifications through their handler and turns them into bytes and back. run asks
 * readyToSend and then passes the notification to the handler; write puts down the common head and
 * lets writeFields add the rest. read is the counterpart of write and must take the fields in the
 * same order, so a change to one writeFields needs the same change in its case there.
 */
#include "pluginhost/lib/PluginHostNotifications.h"

#include "pluginhost/lib/PluginHostProxyHandler.h"
#include "pluginhost/lib/PluginInstance.h"
#include "pluginhost/lib/WireFormat.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

namespace pluginhost {

using base::core::SmartPtr;

void PluginHostNotification::run()
{
    // The handler is tested first, so without one readyToSend is not called and no instance state
    // is built.
    if (handler_ && readyToSend())
        handler_->sendNotification(*this);
}

void PluginHostNotification::write(base::core::OutputStream& out) const
{
    out.writeByte(getNotificationType());
    wire::writeInt32(out, instanceId_);
    writeFields(out);
}

SmartPtr<PluginHostNotification> PluginHostNotification::read(PluginHostProxyHandler* handler,
                                                              base::core::InputStream& in)
{
    const std::uint8_t type = in.readByte();
    // pluginWindowClosed is the highest type, so 5 throws here before the instance id is read. A
    // new type needs this bound raised as well as a case below, or notification would stay null.
    if (type > pluginWindowClosed) {
        base::core::StringBuilder message("Unknown notification type: ");
        message.appendInt(type);
        throw base::core::IOException(message.toString());
    }
    const std::int32_t instanceId = wire::readInt32(in);
    PluginHostNotification* notification = nullptr;
    switch (Type(type)) {
    case updateParameter: {
        // Read in a statement of its own: the order in which C++ evaluates arguments is
        // unspecified, so two reads within one call could swap index and value.
        const std::int32_t index = wire::readInt32(in);
        // With a null source, readyToSend is false and calling run on the copy read back sends
        // nothing.
        notification =
            new UpdateParameterNotification(handler, instanceId, nullptr, index, wire::readFloat(in));
        break;
    }
    case updateParameterDisplay: {
        const std::int32_t index = wire::readInt32(in);
        base::core::String name = in.readString();
        base::core::String display = in.readString();
        notification = new UpdateParameterDisplayNotification(handler, instanceId, nullptr, index,
                                                              std::move(name), std::move(display));
        break;
    }
    case updateAllParameters:
        notification =
            new UpdateAllParametersNotification(handler, instanceId, nullptr, PluginInstanceState::read(in));
        break;
    case beginOrEndEditParameter: {
        const std::int32_t index = wire::readInt32(in);
        notification =
            new BeginOrEndEditParameterNotification(handler, instanceId, index, wire::readBool(in));
        break;
    }
    case pluginWindowClosed:
        notification = new PluginWindowClosedNotification(handler, instanceId);
        break;
    }
    return SmartPtr<PluginHostNotification>::fromNew(notification);
}

void UpdateParameterNotification::writeFields(base::core::OutputStream& out) const
{
    wire::writeInt32(out, parameterIndex_);
    wire::writeFloat(out, value_);
}

void UpdateParameterDisplayNotification::writeFields(base::core::OutputStream& out) const
{
    wire::writeInt32(out, parameterIndex_);
    out.writeString(name_);
    out.writeString(display_);
}

UpdateAllParametersNotification::UpdateAllParametersNotification(PluginHostProxyHandler* handler,
                                                                 std::int32_t instanceId,
                                                                 PluginInstance* source,
                                                                 SmartPtr<PluginInstanceState> state) noexcept
    : PluginHostNotification(handler, instanceId), state_(std::move(state)), source_(source)
{
}

// Defined here, where PluginInstance is a complete type; the header only declares it.
UpdateAllParametersNotification::~UpdateAllParametersNotification() = default;

// Without a source the state given to the constructor is sent as it is. With one, the reference
// moves into a local, so the instance is let go on return whether or not the notification is sent.
bool UpdateAllParametersNotification::readyToSend()
{
    if (!source_)
        return true;
    // The state of the moment the host thread runs the notification, of an instance still open:
    // a destroyed one is closed, and nobody listens for it any more.
    SmartPtr<PluginInstance> source = std::move(source_);
    if (source->isClosing())
        return false;
    // Replaces any state passed in, before run calls the handler, so that write finds the fresh
    // one.
    state_ = PluginInstanceState::fromInstance(*source);
    return true;
}

void UpdateAllParametersNotification::writeFields(base::core::OutputStream& out) const
{
    // A null state is written as a default one, because read expects a state body after the
    // instance id for this type.
    if (state_)
        state_->write(out);
    else
        PluginInstanceState().write(out);
}

void BeginOrEndEditParameterNotification::writeFields(base::core::OutputStream& out) const
{
    wire::writeInt32(out, parameterIndex_);
    wire::writeBool(out, begin_);
}

} // namespace pluginhost
