#pragma once

#include "kavel_core/DeviceChainMeterBase.h"

namespace kvl::core {

// The engine's side of the meter of a device's output or of a chain's input: its node holds the
// nodes of its VU meter and note LED atoms. Model thread.
class DeviceChainMeter : public DeviceChainMeterBase
{
public:
    using DeviceChainMeterBase::DeviceChainMeterBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
