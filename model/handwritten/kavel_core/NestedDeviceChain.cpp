#include "kavel_core/NestedDeviceChain.h"
#include "kavel_core/DelayBounds.h"

#include "engine/mirror/chains/NestedDeviceChainNode.h"
#include "engine/mirror/device/ChainMessages.h"

namespace kvl::core {

namespace nestedChainMessage = messages::nested_device_chain;

void NestedDeviceChain::applyIsForDrums(bool value)
{
    storeAndPostAlways(nestedChainMessage::isForDrums, isForDrums_, value);
}

void NestedDeviceChain::applyPlayNote(std::int32_t value)
{
    storeAndPostAlways(nestedChainMessage::playNote, playNote_, value);
}

void NestedDeviceChain::applyActive(bool value)
{
    storeAndPostAlways(nestedChainMessage::active, active_, value);
}

void NestedDeviceChain::applyCompensationLatencyInSamples(std::int32_t value)
{
    checkDelayFrames(*this, "compensation_latency_in_samples", value);
    olvest::core::storeIfChanged(compensationLatencyInSamples_, value);
    if (engineNodeIfCreated())
        postAttributeChange(nestedChainMessage::compensationLatencyInSamples,
                            NestedDeviceChainNode::latencyArguments(
                                static_cast<std::int32_t>(compensationLatencyInSamples_)));
}

} // namespace kvl::core
