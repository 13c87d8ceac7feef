/*
 * Builds a selectable note source's node from the MIDI channel held at that moment.
 */
#include "kavel_core/SelectableNoteSource.h"

#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* SelectableNoteSource::createEngineNode()
{
    return new mirror::SelectableNoteSourceNode(this, getMidiChannel());
}

} // namespace kvl::core
