/*
 * Builds a node that holds the integer and its range, and posts each applied value unchanged, as
 * no index or scale stands between model and node.
 */
#include "kavel_core/IntegerValueAtom.h"

#include "kavel_core/IntegerValueType.h"

#include "engine/mirror/parameters/DiscreteValueAtomNode.h"
#include "olvest/core/attributes/AttributeField.h"

namespace kvl::core {

// Integer.
mirror::EngineObjectNode* IntegerValueAtom::createEngineNode()
{
    mirror::ValueAtomSetup setup = valueAtomSetup();
    mirror::DiscreteValueSetup value{getValue(), 0, 0};
    // Without an integer value type, both limits keep the 0 they were given above.
    if (const auto* type = dynamic_cast<const IntegerValueType*>(getValueType())) {
        value.minimum = type->getMin();
        value.maximum = type->getMax();
    }
    auto* node = new mirror::IntegerValueAtomNode(setup, value);
    node->syncFromModel();
    fillModulationMappings(*node);
    return node;
}

void IntegerValueAtom::applyValue(std::int32_t value)
{
    olvest::core::storeIfChanged(value_, value);
    // Posted even when the stored value did not change.
    postValue(value_);
}

} // namespace kvl::core
