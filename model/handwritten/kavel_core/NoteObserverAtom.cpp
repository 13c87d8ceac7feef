/*
 * Creates the engine node of a note observer from its analysis setup.
 */
#include "kavel_core/NoteObserverAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* NoteObserverAtom::createEngineNode()
{
    return new mirror::NoteObserverAtomNode(analysisSetup());
}

} // namespace kvl::core
