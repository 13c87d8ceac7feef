#include "kavel_core/NestedDeviceChain.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/DelayBounds.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainMixerModule.h"

#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/MixerModuleNode.h"
#include "engine/mirror/chains/NestedDeviceChainNode.h"
#include "engine/mirror/device/ChainMessages.h"

namespace kvl::core {

namespace nestedChainMessage = messages::nested_device_chain;

EngineObjectNode* NestedDeviceChain::createEngineNode()
{
    auto* node = new NestedDeviceChainNode(this, getActive());
    node->sync(nodeParts());
    return node;
}

NestedDeviceChainParts NestedDeviceChain::nodeParts()
{
    NestedDeviceChainParts parts;
    parts.chain = nodeOf<DeviceChainNode>(getDeviceChain());
    parts.mixer = nodeOf<MixerModuleNode>(getMixer());
    parts.isForDrums = getIsForDrums();
    parts.playNote = getPlayNote();
    parts.compensationLatency = getCompensationLatencyInSamples();
    return parts;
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

void NestedDeviceChain::setDeviceChain(DeviceChain* target)
{
    NestedDeviceChainBase::setDeviceChain(target);
    // A chain new to the engine gets its input delay lines here, before it is reachable.
    if (target && !target->engineNodeIfCreated() && postsToNode(*this)) {
        if (auto* chain = dynamic_cast<DeviceChainNode*>(nodeForInsert(*target)))
            chain->initInputDelay(getCompensationLatencyInSamples());
    }
    postHeldTargetReplaced(*this, nestedChainMessage::replacePart, nestedChainMessage::chainPart, target);
}

void NestedDeviceChain::setMixer(DeviceChainMixerModule* target)
{
    NestedDeviceChainBase::setMixer(target);
    postHeldTargetReplaced(*this, nestedChainMessage::replacePart, nestedChainMessage::mixerPart, target);
}

} // namespace kvl::core
