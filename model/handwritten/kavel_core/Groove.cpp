/*
 * Builds the groove's node and hands it the nodes of the six atoms that control it, each under its
 * own slot. Asking an atom for its node creates that node if needed, so the atoms need no earlier
 * setup.
 */
#include "kavel_core/Groove.h"

#include "engine/mirror/transport/GrooveNode.h"
#include "kavel_core/GrooveAccentAmountValueAtom.h"
#include "kavel_core/GrooveAccentPhaseValueAtom.h"
#include "kavel_core/GrooveAccentRateValueAtom.h"
#include "kavel_core/GrooveEnabledValueAtom.h"
#include "kavel_core/GrooveShuffleRateValueAtom.h"
#include "kavel_core/GrooveShuffleValueAtom.h"

namespace kvl::core {

mirror::EngineObjectNode* Groove::createEngineNode()
{
    auto* node = new mirror::GrooveNode(this);
    // A missing atom leaves its slot untouched. The cast yields null for a node that is not a
    // ComponentNode, and that null is passed on.
    const auto adopt = [node](mirror::GrooveNode::Atom atom, EngineObject* object) {
        if (object)
            node->adoptAtomNode(atom, dynamic_cast<mirror::ComponentNode*>(object->getEngineNode()));
    };
    adopt(mirror::GrooveNode::accentAmountAtom, getAccentAmount());
    adopt(mirror::GrooveNode::accentPhaseAtom, getAccentPhase());
    adopt(mirror::GrooveNode::accentRateAtom, getAccentRate());
    adopt(mirror::GrooveNode::shuffleAmountAtom, getShuffleAmount());
    adopt(mirror::GrooveNode::shuffleRateAtom, getShuffleRate());
    adopt(mirror::GrooveNode::enabledAtom, getEnabled());
    return node;
}

} // namespace kvl::core
