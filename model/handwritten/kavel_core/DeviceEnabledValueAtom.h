#pragma once

#include "kavel_core/DeviceEnabledValueAtomBase.h"

namespace kvl::core {

// A device's on switch: the slightest modulation turns it. Model thread only.
class DeviceEnabledValueAtom : public DeviceEnabledValueAtomBase
{
public:
    using DeviceEnabledValueAtomBase::DeviceEnabledValueAtomBase;

    bool useFineModulationThreshold() const override { return true; }
};

} // namespace kvl::core
