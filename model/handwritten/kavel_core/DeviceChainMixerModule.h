#pragma once

#include "kavel_core/DeviceChainMixerModuleBase.h"

namespace kvl::core {

// The engine's side of a device chain's mixer: its node is a device chain mixer node with the three
// selectable sources. Once the node exists, a deferred binding ties the sends' mute to that of the enclosing
// track's mixer, when both have nodes by then. Model thread.
class DeviceChainMixerModule : public DeviceChainMixerModuleBase
{
public:
    using DeviceChainMixerModuleBase::DeviceChainMixerModuleBase;

    EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
