#include "kavel_core/TriggerLedAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"

namespace kvl::core {

EngineObjectNode* TriggerLedAtom::createEngineNode()
{
    return new TriggerLedAtomNode(analysisSetup());
}

} // namespace kvl::core
