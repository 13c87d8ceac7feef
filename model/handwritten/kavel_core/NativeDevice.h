#pragma once

#include "kavel_core/NativeDeviceBase.h"

namespace kvl::core {

// A device built from atoms: its node is a native device node around the contents' generic module
// node, with the device's on switch and activity word. Model thread.
class NativeDevice : public NativeDeviceBase
{
public:
    using NativeDeviceBase::NativeDeviceBase;

    // A native device node with the nodes of `enabled`, the activity helper and the contents, and
    // the contents' delay and effective-active state of this device.
    EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
