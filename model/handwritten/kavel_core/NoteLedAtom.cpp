/*
 * Creates the engine node of a note LED from its analysis setup.
 */
#include "kavel_core/NoteLedAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* NoteLedAtom::createEngineNode()
{
    return new mirror::NoteLedAtomNode(analysisSetup());
}

} // namespace kvl::core
