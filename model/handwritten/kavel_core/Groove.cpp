#include "kavel_core/Groove.h"

#include "engine/mirror/transport/GrooveNode.h"

namespace kvl::core {

EngineObjectNode* Groove::createEngineNode()
{
    return new GrooveNode(this);
}

} // namespace kvl::core
