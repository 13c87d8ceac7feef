/*
 * Makes the atom's node, synced from the model before it is handed out, and names its processor
 * class through a creator shared by the atoms of this class.
 */
#include "kavel_core/ModulationSourceAtom.h"

#include "engine/mirror/device/ModulationSourceAtomNode.h"
#include "engine/mirror/device/ModulationSourceAtomProcessor.h"

namespace kvl::core {

mirror::EngineObjectNode* ModulationSourceAtom::createEngineNode()
{
    auto* node = new mirror::ModulationSourceAtomNode(this, *this);
    node->syncFromModel();
    return node;
}

const engine::ProcessorCreator* ModulationSourceAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<mirror::ModulationSourceAtomProcessor>::instance();
}

} // namespace kvl::core
