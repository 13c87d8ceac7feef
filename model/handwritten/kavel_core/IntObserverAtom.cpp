#include "kavel_core/IntObserverAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"

namespace kvl::core {

EngineObjectNode* IntObserverAtom::createEngineNode()
{
    return new IntObserverAtomNode(analysisSetup());
}

} // namespace kvl::core
