// The engine sides of the voice atoms: their settings and their nodes.

#include "kavel_common_atoms/AudioVoiceCombinerAtom.h"
#include "kavel_common_atoms/MonophonicNoteVoiceAtom.h"
#include "kavel_common_atoms/PolyphonicMidiVoiceAtom.h"
#include "kavel_common_atoms/PolyphonicNoteVoiceAtom.h"
#include "kavel_common_atoms/RangedMonophonicVoiceAtom.h"

#include "engine/mirror/atoms/VoiceAtomNodes.h"

namespace kvl::common_atoms {

engine::MonophonicVoiceSettings processorSettings(const MonophonicNoteVoiceAtomBase& atom)
{
    engine::MonophonicVoiceSettings settings;
    settings.keytrack = atom.getKeytrack();
    return settings;
}

engine::MonophonicVoiceSettings processorSettings(const RangedMonophonicVoiceAtomBase& atom)
{
    return {true, atom.getLowKey(), atom.getHighKey(), atom.getLowVelocity(), atom.getHighVelocity()};
}

namespace {

template <class Node, class A> kvl::core::EngineObjectNode* synchronisedNode(A& atom)
{
    auto* node = new Node(&atom, atom);
    node->syncFromModel();
    return node;
}

} // namespace

kvl::core::EngineObjectNode* PolyphonicNoteVoiceAtom::createEngineNode()
{
    return synchronisedNode<kvl::core::PolyphonicNoteVoiceNode>(*this);
}

kvl::core::EngineObjectNode* PolyphonicMidiVoiceAtom::createEngineNode()
{
    return synchronisedNode<kvl::core::PolyphonicVoiceAtomNode>(*this);
}

kvl::core::EngineObjectNode* AudioVoiceCombinerAtom::createEngineNode()
{
    return synchronisedNode<kvl::core::AudioVoiceCombinerAtomNode>(*this);
}

} // namespace kvl::common_atoms
