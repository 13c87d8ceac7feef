/*
 * Builds the node of a chain's audio output around the source it pulls, or around null if that
 * source is missing or its node is not selectable.
 */
#include "kavel_core/AudioOutRoutingComponent.h"

#include "kavel_core/SourceIoBus.h"

#include "engine/mirror/routing/RoutingComponentNodes.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* AudioOutRoutingComponent::createEngineNode()
{
    SourceIoBus* source = getSourceToPull();
    return new mirror::AudioOutDestinationRoutingComponentNode(
        this, source ? dynamic_cast<mirror::SelectableAudioSourceNode*>(source->getEngineNode()) : nullptr);
}

} // namespace kvl::core
