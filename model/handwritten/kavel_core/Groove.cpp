#include "kavel_core/Groove.h"

#include "engine/mirror/transport/GrooveNode.h"
#include "kavel_core/GrooveAccentAmountValueAtom.h"
#include "kavel_core/GrooveAccentPhaseValueAtom.h"
#include "kavel_core/GrooveAccentRateValueAtom.h"
#include "kavel_core/GrooveEnabledValueAtom.h"
#include "kavel_core/GrooveShuffleRateValueAtom.h"
#include "kavel_core/GrooveShuffleValueAtom.h"

namespace kvl::core {

EngineObjectNode* Groove::createEngineNode()
{
    auto* node = new GrooveNode(this);
    const auto adopt = [node](GrooveNode::Atom atom, EngineObject* object) {
        if (object)
            node->adoptAtomNode(atom, dynamic_cast<ComponentNode*>(object->getEngineNode()));
    };
    adopt(GrooveNode::accentAmountAtom, getAccentAmount());
    adopt(GrooveNode::accentPhaseAtom, getAccentPhase());
    adopt(GrooveNode::accentRateAtom, getAccentRate());
    adopt(GrooveNode::shuffleAmountAtom, getShuffleAmount());
    adopt(GrooveNode::shuffleRateAtom, getShuffleRate());
    adopt(GrooveNode::enabledAtom, getEnabled());
    return node;
}

} // namespace kvl::core
