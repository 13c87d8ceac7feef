/*
 * Makes the value atom's node from the model's MIDI value type and type parameter. The node is
 * synced from the model before its modulation mappings are filled in, and both happen before it is
 * returned.
 */
#include "kavel_core/MidiPassthroughValueAtom.h"

#include "kavel_core/ChildNodes.h"

#include "engine/mirror/parameters/MidiPassthroughValueAtomNode.h"

namespace kvl::core {

// MIDI pass-through.
mirror::EngineObjectNode* MidiPassthroughValueAtom::createEngineNode()
{
    mirror::ValueAtomSetup setup = valueAtomSetup();
    auto* node = new mirror::MidiPassthroughValueAtomNode(
        setup, mirror::MidiPassthroughType(ordinalOf(getMidiValueType())), getTypeParameter(), 0.0);
    node->syncFromModel();
    fillModulationMappings(*node);
    return node;
}

const engine::ProcessorCreator* MidiPassthroughValueAtom::getProcessorCreator() const
{
    // One shared creator serves every atom of this class.
    return &engine::ProcessorCreatorSingleton<mirror::MidiPassthroughValueAtomProcessor>::instance();
}

} // namespace kvl::core
