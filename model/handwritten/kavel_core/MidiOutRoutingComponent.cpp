#include "kavel_core/MidiOutRoutingComponent.h"

#include "kavel_core/SourceIoBus.h"

#include "engine/mirror/routing/RoutingComponentNodes.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::core {

EngineObjectNode* MidiOutRoutingComponent::createEngineNode()
{
    SourceIoBus* source = getSourceToPull();
    return new NoteOutDestinationRoutingComponentNode(
        this, source ? dynamic_cast<SelectableNoteSourceNode*>(source->getEngineNode()) : nullptr);
}

} // namespace kvl::core
