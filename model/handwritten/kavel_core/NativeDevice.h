#pragma once

#include "kavel_core/NativeDeviceBase.h"

namespace kvl::core {

// A device built from atoms: its node is the device node of Device around the contents' generic
// module node. Model thread.
class NativeDevice : public NativeDeviceBase
{
public:
    using NativeDeviceBase::NativeDeviceBase;
};

} // namespace kvl::core
