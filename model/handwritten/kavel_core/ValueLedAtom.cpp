#include "kavel_core/ValueLedAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"

namespace kvl::core {

EngineObjectNode* ValueLedAtom::createEngineNode()
{
    return new ValueLedAtomNode(analysisSetup(), restValue());
}

} // namespace kvl::core
