/*
 * Makes the observer's node from the analysis setup that the base class supplies.
 */
#include "kavel_core/IntObserverAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* IntObserverAtom::createEngineNode()
{
    return new mirror::IntObserverAtomNode(analysisSetup());
}

} // namespace kvl::core
