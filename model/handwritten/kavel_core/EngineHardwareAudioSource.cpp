#include "kavel_core/EngineHardwareAudioSource.h"

#include "engine/mirror/routing/HardwareAudioSourceNode.h"
#include "engine/mirror/routing/RoutingMessages.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

EngineObjectNode* EngineHardwareAudioSource::createEngineNode()
{
    auto* node = new HardwareAudioSourceNode(this, nodeBlockFrames(*this),
                                             getAudioBusType() ? getAudioBusType()->getValueId() : 1);
    node->setChannelRouting(getChannelRouting());
    return node;
}

void EngineHardwareAudioSource::applyChannelRouting(const std::vector<std::int8_t>& value)
{
    EngineHardwareAudioSourceBase::applyChannelRouting(value);
    postAttributeChange(routing_messages::sourceChannelRouting,
                        routing_messages::channelRoutingArguments(getChannelRouting()));
}

} // namespace kvl::core
