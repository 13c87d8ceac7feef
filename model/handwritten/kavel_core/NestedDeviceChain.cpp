/*
 * Keeps the node of a nested chain in step with the model. A new node takes all settings at once
 * from nodeParts(), while later changes go out as messages: a latency with ready-made delay lines,
 * a new chain or mixer as a replaced part. Allocation for these happens on the model side, before
 * posting.
 */
#include "kavel_core/NestedDeviceChain.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/DelayBounds.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainMixerModule.h"

#include "engine/mirror/chains/ChainRecords.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/MixerModuleNode.h"
#include "engine/mirror/chains/NestedDeviceChainNode.h"

#include <algorithm>

namespace kvl::core {

namespace {

using Part = mirror::NestedDeviceChainNode::Part;

// One message serves both setters; the part number tells the node whether the chain or the mixer
// changes.
void replacePart(NestedDeviceChain& chain, Part part, EngineObject* target)
{
    postHeldTargetReplaced(chain, line::nested_device_chain::postReplacePart<NestedDeviceChain>,
                           static_cast<std::int32_t>(part), target);
}

} // namespace

mirror::EngineObjectNode* NestedDeviceChain::createEngineNode()
{
    auto* node = new mirror::NestedDeviceChainNode(this, getActive());
    node->sync(nodeParts());
    return node;
}

mirror::NestedDeviceChainParts NestedDeviceChain::nodeParts()
{
    mirror::NestedDeviceChainParts parts;
    parts.chain = nodeOf<mirror::DeviceChainNode>(getDeviceChain());
    parts.mixer = nodeOf<mirror::MixerModuleNode>(getMixer());
    parts.isForDrums = getIsForDrums();
    parts.playNote = getPlayNote();
    parts.compensationLatency = getCompensationLatencyInSamples();
    return parts;
}

void NestedDeviceChain::applyCompensationLatencyInSamples(std::int32_t value)
{
    checkDelayFrames(*this, "compensation_latency_in_samples", value);
    olvest::core::storeIfChanged(compensationLatencyInSamples_, value);
    // The chain's input delay lines for the new latency are made here, off the audio thread.
    if (engineNodeIfCreated()) {
        // The same clamped count sizes both delays and goes into the message: a stored -5 is sent
        // as 0, while 256 stays 256.
        const std::int32_t frames = std::max(static_cast<std::int32_t>(compensationLatencyInSamples_), 0);
        line::nested_device_chain::postCompensationLatencyInSamples(
            *this, frames, mirror::chain_parts::stereoDelayLineFor(frames),
            mirror::chain_parts::noteDelayQueueFor(frames));
    }
}

void NestedDeviceChain::setDeviceChain(DeviceChain* target)
{
    NestedDeviceChainBase::setDeviceChain(target);
    // A chain new to the engine gets its input delay lines here, before it is reachable.
    if (target && !target->engineNodeIfCreated() && postsToNode(*this)) {
        if (auto* chain = dynamic_cast<mirror::DeviceChainNode*>(nodeForInsert(*target)))
            chain->initInputDelay(getCompensationLatencyInSamples());
    }
    // Posted last, so that a newly made chain node already has its input delay when the engine
    // gets it.
    replacePart(*this, Part::chain, target);
}

void NestedDeviceChain::setMixer(DeviceChainMixerModule* target)
{
    NestedDeviceChainBase::setMixer(target);
    replacePart(*this, Part::mixer, target);
}

} // namespace kvl::core
