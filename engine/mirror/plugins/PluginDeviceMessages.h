#pragma once

#include "engine/core/graph/Arguments.h"
#include "pluginhost/lib/PluginAudioContext.h"
#include "pluginhost/lib/PluginHostProxy.h"

#include "base/core/SmartPtr.h"

// What the contents of a plug-in device hand their node with an instance or a host's death (the
// messages line::plugin_device_contents::message::instance and hostDeath).
namespace kvl::mirror::plugin_device_messages {

// A created instance as the audio path needs it: the proxy whose host runs it, its audio context
// and whether it sends MIDI. The node takes the references out; what it leaves is released with
// the message's arguments on the model thread.
struct InstanceHandover final : engine::OwnedObject
{
    base::core::SmartPtr<pluginhost::PluginHostProxy> proxy;
    base::core::SmartPtr<pluginhost::PluginAudioContext> audioContext;
    bool sendsMidi = false;
};

// The host behind `proxy` died: the node lets go of an instance run through it. The node moves the
// references it drops into the message, so that they are released on the model thread.
struct HostDeath final : engine::OwnedObject
{
    base::core::SmartPtr<pluginhost::PluginHostProxy> proxy;
    base::core::SmartPtr<pluginhost::PluginAudioContext> audioContext;
};

} // namespace kvl::mirror::plugin_device_messages
