/*
 * Builds the node of a hardware audio output from the model's current state, then forwards each
 * applied channel routing to it. Creation hands the routing to the node directly; later ones
 * travel as a message with the whole routing.
 */
#include "kavel_core/EngineHardwareAudioDestination.h"

#include "engine/mirror/messages/kavel_core/EngineHardwareAudioDestinationLine.h"
#include "engine/mirror/routing/AudioDestinationNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

mirror::EngineObjectNode* EngineHardwareAudioDestination::createEngineNode()
{
    auto* node = new mirror::EngineHardwareAudioDestinationNode(this, nodeBlockFrames(*this),
                                                                busChannels(getAudioBusType()));
    node->setUsedForCueAndPreview(getShouldBeUsedForCueAndPreview());
    if (!getChannelRouting().empty()) {
        // The model holds channels as int8 and the node takes int32. Each entry is widened with
        // its sign, so -1 stays -1.
        std::vector<std::int32_t> channels(getChannelRouting().begin(), getChannelRouting().end());
        node->setChannelRouting(channels);
    }
    return withListedSources(node);
}

void EngineHardwareAudioDestination::applyChannelRouting(const std::vector<std::int8_t>& value)
{
    EngineHardwareAudioDestinationBase::applyChannelRouting(value);
    // Reads the getter after the base has stored, so model and message agree.
    line::engine_hardware_audio_destination::postChannelRouting(
        *this, line::Block::of(std::span<const std::int8_t>(getChannelRouting())));
}

} // namespace kvl::core
