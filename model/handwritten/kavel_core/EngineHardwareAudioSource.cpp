/*
 * Builds the node of a hardware audio input with its channel routing, and posts the whole routing
 * again after each apply.
 */
#include "kavel_core/EngineHardwareAudioSource.h"

#include "engine/mirror/messages/kavel_core/EngineHardwareAudioSourceLine.h"
#include "engine/mirror/routing/HardwareAudioSourceNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

mirror::EngineObjectNode* EngineHardwareAudioSource::createEngineNode()
{
    // Without a bus type the node is built with 1.
    auto* node = new mirror::HardwareAudioSourceNode(this, nodeBlockFrames(*this),
                                                     getAudioBusType() ? getAudioBusType()->getValueId() : 1);
    // Passed even when empty, so the node starts with exactly the model's routing.
    node->setChannelRouting(getChannelRouting());
    return node;
}

void EngineHardwareAudioSource::applyChannelRouting(const std::vector<std::int8_t>& value)
{
    EngineHardwareAudioSourceBase::applyChannelRouting(value);
    line::engine_hardware_audio_source::postChannelRouting(
        *this, line::Block::of(std::span<const std::int8_t>(getChannelRouting())));
}

} // namespace kvl::core
