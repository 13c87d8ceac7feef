/*
 * Builds the replies that describe a plug-in instance, either from the live instance or from a
 * stream, and writes them to a stream. Each read must take the fields in exactly the order its
 * write puts them, with the instance state last; a change to one side needs the same change in the
 * other.
 */
#include "pluginhost/lib/PluginHostReplies.h"

#include "pluginhost/lib/PluginInstance.h"
#include "pluginhost/lib/WireFormat.h"

namespace pluginhost {

using base::core::SmartPtr;

SmartPtr<CreatePluginInstanceReply> CreatePluginInstanceReply::fromInstance(PluginInstance& instance)
{
    // Querying into locals fixes the order of the calls into the instance and puts them before the
    // state is captured; as constructor arguments their order would be unspecified.
    const bool editor = instance.hasEditor();
    const std::int32_t inputs = instance.getAudioInputCount();
    const std::int32_t outputs = instance.getAudioOutputCount();
    const std::int32_t latency = instance.getLatency();
    return SmartPtr<CreatePluginInstanceReply>::fromNew(
        new CreatePluginInstanceReply(instance.instanceId(), editor, inputs, outputs, latency,
                                      PluginInstanceState::fromInstance(instance)));
}

SmartPtr<CreatePluginInstanceReply> CreatePluginInstanceReply::read(base::core::InputStream& in)
{
    // Read into locals because the stream order differs from the constructor's, and argument
    // evaluation order is unspecified. The stream 3, 2, 2, 64, false becomes instance 3 with 2
    // inputs, 2 outputs, latency 64 and no editor.
    const std::int32_t id = wire::readInt32(in);
    const std::int32_t inputs = wire::readInt32(in);
    const std::int32_t outputs = wire::readInt32(in);
    const std::int32_t latency = wire::readInt32(in);
    const bool editor = wire::readBool(in);
    SmartPtr<PluginInstanceState> state = PluginInstanceState::read(in);
    return SmartPtr<CreatePluginInstanceReply>::fromNew(
        new CreatePluginInstanceReply(id, editor, inputs, outputs, latency, std::move(state)));
}

// The audio context that the local proxy attaches to this reply is not written. The state must not
// be null.
void CreatePluginInstanceReply::write(base::core::OutputStream& out) const
{
    wire::writeInt32(out, instanceId());
    wire::writeInt32(out, inputCount_);
    wire::writeInt32(out, outputCount_);
    wire::writeInt32(out, latency_);
    wire::writeBool(out, hasEditor_);
    state_->write(out);
}

// Carries the same figures as the creation reply except the editor flag, so the two stream layouts
// are not interchangeable.
SmartPtr<DefineIoReply> DefineIoReply::fromInstance(PluginInstance& instance)
{
    const std::int32_t inputs = instance.getAudioInputCount();
    const std::int32_t outputs = instance.getAudioOutputCount();
    const std::int32_t latency = instance.getLatency();
    return SmartPtr<DefineIoReply>::fromNew(new DefineIoReply(instance.instanceId(), inputs, outputs, latency,
                                                              PluginInstanceState::fromInstance(instance)));
}

SmartPtr<DefineIoReply> DefineIoReply::read(base::core::InputStream& in)
{
    const std::int32_t id = wire::readInt32(in);
    const std::int32_t inputs = wire::readInt32(in);
    const std::int32_t outputs = wire::readInt32(in);
    const std::int32_t latency = wire::readInt32(in);
    SmartPtr<PluginInstanceState> state = PluginInstanceState::read(in);
    return SmartPtr<DefineIoReply>::fromNew(
        new DefineIoReply(id, inputs, outputs, latency, std::move(state)));
}

void DefineIoReply::write(base::core::OutputStream& out) const
{
    wire::writeInt32(out, instanceId());
    wire::writeInt32(out, inputCount_);
    wire::writeInt32(out, outputCount_);
    wire::writeInt32(out, latency_);
    state_->write(out);
}

} // namespace pluginhost
