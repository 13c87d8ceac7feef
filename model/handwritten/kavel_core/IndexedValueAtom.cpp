/*
 * Translates between the item id that the atom stores and the item index that its node works with.
 * Values go out through indexOfValue, at creation and on each applied value, and automation comes
 * back in as an index.
 */
#include "kavel_core/IndexedValueAtom.h"

#include "kavel_core/IndexedValueItem.h"
#include "kavel_core/IndexedValueType.h"

#include "engine/mirror/parameters/DiscreteValueAtomNode.h"
#include "olvest/core/attributes/AttributeField.h"

#include <vector>

namespace kvl::core {

// Indexed.
IndexedValueType* IndexedValueAtom::indexedValueType() const
{
    return dynamic_cast<IndexedValueType*>(getValueType());
}

std::int32_t IndexedValueAtom::indexOfValue(std::int32_t id) const
{
    const IndexedValueType* type = indexedValueType();
    return type ? type->indexOfValue(id) : -1;
}

mirror::EngineObjectNode* IndexedValueAtom::createEngineNode()
{
    mirror::ValueAtomSetup setup = valueAtomSetup();
    std::vector<std::int32_t> ids;
    if (const IndexedValueType* type = indexedValueType()) {
        for (std::int32_t i = 0; i < type->itemsCount(); ++i) {
            const IndexedValueItem* item = type->itemAt(i);
            // An empty place still adds an entry, so that position i in the list remains item i of
            // the type.
            ids.push_back(item ? item->getId() : 0);
        }
    }
    auto* node = new mirror::IndexedValueAtomNode(setup, std::move(ids), indexOfValue(getValue()));
    node->syncFromModel();
    fillModulationMappings(*node);
    return node;
}

void IndexedValueAtom::applyValue(std::int32_t value)
{
    olvest::core::storeIfChanged(value_, value);
    // With item ids {10, 20, 20}, the value 20 posts index 1 and the value 30 posts -1.
    postValue(indexOfValue(value_));
}

void IndexedValueAtom::onAutomationValue(std::int32_t index)
{
    const IndexedValueType* type = indexedValueType();
    // An index without an item, including the -1 for no match, leaves the atom's value as it is.
    if (!type || index < 0 || index >= type->itemsCount() || !type->itemAt(index))
        return;
    setValueFromAutomationPlayback(type->itemAt(index)->getId());
}

} // namespace kvl::core
