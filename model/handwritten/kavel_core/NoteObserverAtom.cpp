#include "kavel_core/NoteObserverAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"

namespace kvl::core {

EngineObjectNode* NoteObserverAtom::createEngineNode()
{
    return new NoteObserverAtomNode(analysisSetup());
}

} // namespace kvl::core
