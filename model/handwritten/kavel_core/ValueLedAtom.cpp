/*
 * Makes the engine node of a value LED, reading the virtual restValue() once, at creation, so an
 * override takes effect there.
 */
#include "kavel_core/ValueLedAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* ValueLedAtom::createEngineNode()
{
    return new mirror::ValueLedAtomNode(analysisSetup(), restValue());
}

} // namespace kvl::core
