#pragma once

#include "kavel_core/PluginMultioutDeviceChainContainerBase.h"

namespace kvl::core {

// The engine's side of a multi-output plug-in's output chains: its node feeds each chain from the
// plug-in's output channels and sums them into the device's output (the list hooks are the multi
// container's). Model thread.
class PluginMultioutDeviceChainContainer : public PluginMultioutDeviceChainContainerBase
{
public:
    using PluginMultioutDeviceChainContainerBase::PluginMultioutDeviceChainContainerBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
