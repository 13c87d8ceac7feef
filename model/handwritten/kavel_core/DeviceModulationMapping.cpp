#include "kavel_core/DeviceModulationMapping.h"

#include "engine/mirror/device/DeviceMessages.h"

namespace kvl::core {

void DeviceModulationMapping::applyAmount(double value)
{
    storeAndPostAlways(messages::modulation_mapping::amount, amount_, value);
}

void DeviceModulationMapping::applyRelativeDelay(std::int32_t value)
{
    storeAndPostAlways(messages::modulation_mapping::relativeDelay, relativeDelay_, value);
}

} // namespace kvl::core
