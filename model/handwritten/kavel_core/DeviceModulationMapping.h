#pragma once

#include "kavel_core/DeviceModulationMappingBase.h"

namespace kvl::core {

// The engine's side of one modulation of a value atom by a modulation source: its node reads the
// source's node (built here when it has none); the amount and the relative delay reach the node
// every time the application applies them, the delay with its line made here. Model thread.
class DeviceModulationMapping : public DeviceModulationMappingBase
{
public:
    using DeviceModulationMappingBase::DeviceModulationMappingBase;

    EngineObjectNode* createEngineNode() override;
    void applyRelativeDelay(std::int32_t value) override;
};

} // namespace kvl::core
