#pragma once

#include "engine/core/graph/Arguments.h"
#include "pluginhost/lib/PluginAudioContext.h"
#include "pluginhost/lib/PluginHostProxy.h"

#include "base/core/SmartPtr.h"

#include <cstdint>

namespace kvl::core::plugin_device_messages {

// What a plug-in device's contents tell their node. Message 0 carries an InstanceHandover, 1 a
// HostDeath; 2 the alignment delay (int32 frames), 3 the MIDI note destination's node (node
// reference, null when cleared), 4 and 5 the two MPE flags (bool), 6 the auto-suspend mode's
// ordinal (int32).
constexpr std::int32_t instance = 0;
constexpr std::int32_t hostDeath = 1;
constexpr std::int32_t alignmentDelay = 2;
constexpr std::int32_t noteDestination = 3;
constexpr std::int32_t mpeSupport = 4;
constexpr std::int32_t mpeForced = 5;
constexpr std::int32_t suspendMode = 6;
// The parameter atoms' nodes are children of the contents' node in this relation.
constexpr std::int32_t parametersRelation = 0;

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

} // namespace kvl::core::plugin_device_messages
