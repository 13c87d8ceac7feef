/*
 * Builds the LED's engine node from the setup that analysisSetup supplies.
 */
#include "kavel_core/TriggerLedAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* TriggerLedAtom::createEngineNode()
{
    return new mirror::TriggerLedAtomNode(analysisSetup());
}

} // namespace kvl::core
