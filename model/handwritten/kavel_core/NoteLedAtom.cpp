#include "kavel_core/NoteLedAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"

namespace kvl::core {

EngineObjectNode* NoteLedAtom::createEngineNode()
{
    return new NoteLedAtomNode(analysisSetup());
}

} // namespace kvl::core
