#include "kavel_core/OscilloscopeAtom.h"

#include "engine/mirror/analysis/OscilloscopeNode.h"

namespace kvl::core {

EngineObjectNode* OscilloscopeAtom::createEngineNode()
{
    return new OscilloscopeNode(analysisSetup(), getIsFrozen());
}

} // namespace kvl::core
