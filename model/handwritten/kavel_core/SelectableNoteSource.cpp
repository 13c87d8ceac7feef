#include "kavel_core/SelectableNoteSource.h"

#include "engine/mirror/routing/RoutingMessages.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::core {

EngineObjectNode* SelectableNoteSource::createEngineNode()
{
    return new SelectableNoteSourceNode(this, getMidiChannel());
}

void SelectableNoteSource::applyMidiChannel(std::int32_t value)
{
    storeAndPostAlways(routing_messages::midiChannel, midiChannel_, value);
}

} // namespace kvl::core
