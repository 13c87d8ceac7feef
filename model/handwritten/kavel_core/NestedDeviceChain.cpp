#include "kavel_core/NestedDeviceChain.h"

#include "engine/mirror/device/ChainMessages.h"

namespace kvl::core {

namespace message = messages::nested_device_chain;

void NestedDeviceChain::applyIsForDrums(bool value)
{
    storeAndPostAlways(message::isForDrums, isForDrums_, value);
}

void NestedDeviceChain::applyPlayNote(std::int32_t value)
{
    storeAndPostAlways(message::playNote, playNote_, value);
}

void NestedDeviceChain::applyActive(bool value)
{
    storeAndPostAlways(message::active, active_, value);
}

void NestedDeviceChain::applyCompensationLatencyInSamples(std::int32_t value)
{
    storeAndPostAlways(message::compensationLatencyInSamples, compensationLatencyInSamples_, value);
}

} // namespace kvl::core
