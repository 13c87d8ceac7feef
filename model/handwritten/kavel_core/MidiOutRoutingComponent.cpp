/*
 * Makes the node of a MIDI output with the node of the source it pulls. It gets null when there is
 * no source or when the source's node is not a selectable note source.
 */
#include "kavel_core/MidiOutRoutingComponent.h"

#include "kavel_core/SourceIoBus.h"

#include "engine/mirror/routing/RoutingComponentNodes.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* MidiOutRoutingComponent::createEngineNode()
{
    SourceIoBus* source = getSourceToPull();
    return new mirror::NoteOutDestinationRoutingComponentNode(
        this, source ? dynamic_cast<mirror::SelectableNoteSourceNode*>(source->getEngineNode()) : nullptr);
}

} // namespace kvl::core
