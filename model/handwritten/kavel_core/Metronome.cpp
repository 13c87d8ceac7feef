#include "kavel_core/Metronome.h"

#include "engine/mirror/transport/MetronomeNode.h"

namespace kvl::core {

EngineObjectNode* Metronome::createEngineNode()
{
    return new MetronomeNode(this);
}

} // namespace kvl::core
