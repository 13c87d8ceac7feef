#pragma once

#include "engine/mirror/device/DeviceNode.h"

namespace kvl::mirror {

// The device node of a plug-in device: what every device does, and the device's effective-active
// state and input activity handed on to the plug-in's contents node. Same threads as DeviceNode.
class PluginDeviceNode final : public DeviceNode
{
public:
    using DeviceNode::DeviceNode;

    void notifyContents() override;
    void contentsInputActive(std::int32_t port, bool active) noexcept override;
};

} // namespace kvl::mirror
