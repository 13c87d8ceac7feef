// The engine sides of the voice atoms: their settings and their nodes.

#include "kavel_common_atoms/AudioVoiceCombinerAtom.h"
#include "kavel_common_atoms/MonophonicNoteVoiceAtom.h"
#include "kavel_common_atoms/PolyphonicMidiVoiceAtom.h"
#include "kavel_common_atoms/PolyphonicNoteVoiceAtom.h"
#include "kavel_common_atoms/RangedMonophonicVoiceAtom.h"

#include "kavel_core/ComponentEditorState.h"
#include "kavel_core/GenericModule.h"
#include "kavel_core/InportConnection.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/atoms/VoiceAtomNodes.h"

namespace kvl::common_atoms {

engine::MonophonicVoiceSettings processorSettings(const MonophonicNoteVoiceAtomBase& atom)
{
    // Only the key tracking comes from the atom; the other fields keep the values the settings
    // type gives them.
    engine::MonophonicVoiceSettings settings;
    settings.keytrack = atom.getKeytrack();
    return settings;
}

engine::MonophonicVoiceSettings processorSettings(const RangedMonophonicVoiceAtomBase& atom)
{
    // The values go in by position, so their order has to follow that of the settings. The first
    // is fixed at true instead of being read from the atom.
    return {true, atom.getLowKey(), atom.getHighKey(), atom.getLowVelocity(), atom.getHighVelocity()};
}

namespace {

// Hands the atom to the node twice, by pointer and by reference, and synchronises the node before
// the caller sees it.
template <class Node, class A> kvl::mirror::EngineObjectNode* synchronisedNode(A& atom)
{
    auto* node = new Node(&atom, atom);
    node->syncFromModel();
    return node;
}

} // namespace

kvl::mirror::EngineObjectNode* PolyphonicNoteVoiceAtom::createEngineNode()
{
    return synchronisedNode<kvl::mirror::PolyphonicNoteVoiceNode>(*this);
}

void PolyphonicNoteVoiceAtom::outportRead(std::int32_t outport)
{
    line::polyphonic_note_voice_atom::postOutputRead(*this, outport);
}

// Works out which outputs nothing in the module reads. The mask starts as roomlessOutputs and
// loses the bit of each outport that some sibling's inport is connected to: a connection from
// outport 2 clears 1u << 2, which is 4. An atom outside a generic module gets default settings.
engine::NoteVoiceSettings processorSettings(const PolyphonicNoteVoiceAtomBase& atom)
{
    const auto* module = dynamic_cast<const kvl::core::GenericModule*>(atom.getParent());
    if (!module)
        return {};
    std::uint32_t unread = engine::NoteVoiceExpanderProcessor::roomlessOutputs;
    for (std::int32_t i = 0; i < module->childComponentEditorStatesCount(); ++i) {
        const kvl::core::ComponentEditorState* state = module->childComponentEditorStateAt(i);
        // Testing the state in the loop condition skips children whose editor state is null.
        for (std::int32_t c = 0; state && c < state->inportConnectionsCount(); ++c) {
            const kvl::core::InportConnection* connection = state->inportConnectionAt(c);
            const std::int32_t outport = connection ? connection->getOutportIndex() : -1;
            // The range check keeps the shift defined, since a 32-bit value can only be shifted by
            // 0 to 31. A missing connection has outport -1 and drops out here too.
            if (connection && connection->getSourceComponent() == &atom && outport >= 0 && outport < 32)
                unread &= ~(1u << outport);
        }
    }
    return {unread};
}

kvl::mirror::EngineObjectNode* PolyphonicMidiVoiceAtom::createEngineNode()
{
    return synchronisedNode<kvl::mirror::PolyphonicVoiceAtomNode>(*this);
}

kvl::mirror::EngineObjectNode* AudioVoiceCombinerAtom::createEngineNode()
{
    return synchronisedNode<kvl::mirror::AudioVoiceCombinerAtomNode>(*this);
}

} // namespace kvl::common_atoms
