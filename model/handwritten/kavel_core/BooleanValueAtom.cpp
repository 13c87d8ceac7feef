/*
 * Builds the node of a switch and passes later value changes on to it.
 */
#include "kavel_core/BooleanValueAtom.h"

#include "engine/mirror/parameters/DiscreteValueAtomNode.h"
#include "olvest/core/attributes/AttributeField.h"

namespace kvl::core {

// Boolean.
mirror::EngineObjectNode* BooleanValueAtom::createEngineNode()
{
    mirror::ValueAtomSetup setup = valueAtomSetup();
    auto* node = new mirror::BooleanValueAtomNode(setup, getValue(), useFineModulationThreshold());
    // The node is synchronised with the model before its modulation mappings are filled in.
    node->syncFromModel();
    fillModulationMappings(*node);
    return node;
}

void BooleanValueAtom::applyValue(bool value)
{
    olvest::core::storeIfChanged(value_, value);
    postValue(value_);
}

} // namespace kvl::core
