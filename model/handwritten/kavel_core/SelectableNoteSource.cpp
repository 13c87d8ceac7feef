#include "kavel_core/SelectableNoteSource.h"

#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::core {

EngineObjectNode* SelectableNoteSource::createEngineNode()
{
    return new SelectableNoteSourceNode(this, getMidiChannel());
}

} // namespace kvl::core
