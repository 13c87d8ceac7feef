#pragma once

#include "kavel_core/DeviceModulationMappingBase.h"

namespace kvl::core {

// The engine's side of one modulation of a value atom by a modulation source: the amount and the
// relative delay reach the mapping's node, every time the application applies them. The node
// comes with the modulation's nodes; until then a mapping has none and posts nothing. Model
// thread.
class DeviceModulationMapping : public DeviceModulationMappingBase
{
public:
    using DeviceModulationMappingBase::DeviceModulationMappingBase;

    void applyAmount(double value) override;
    void applyRelativeDelay(std::int32_t value) override;
};

} // namespace kvl::core
