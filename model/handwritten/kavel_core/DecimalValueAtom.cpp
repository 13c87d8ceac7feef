/*
 * Builds the engine node of a decimal parameter from its current value and its value type, and
 * hands later value changes on to that node.
 */
#include "kavel_core/DecimalValueAtom.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/DecimalValueType.h"

#include "engine/mirror/parameters/DecimalValueAtomNode.h"
#include "olvest/core/attributes/AttributeField.h"

namespace kvl::core {

// Decimal.
mirror::EngineObjectNode* DecimalValueAtom::createEngineNode()
{
    mirror::ValueAtomSetup setup = valueAtomSetup();
    mirror::DecimalValueSetup value{.value = getValue()};
    // With no value type, or one that is not decimal, the cast gives null and the setup keeps its
    // own defaults for range, domains and smoothing.
    if (const auto* type = dynamic_cast<const DecimalValueType*>(getValueType())) {
        value.minimum = type->getMin();
        value.maximum = type->getMax();
        value.domain = engine::NumericDomain(ordinalOf(type->getDomain()));
        value.engineDomain = engine::NumericDomain(ordinalOf(type->getEngineDomain()));
        value.valueOrigin = ordinalOf(type->getValueOrigin());
        value.smoothing = type->getParameterSmoothing();
    }
    auto* node = new mirror::DecimalValueAtomNode(setup, value);
    node->syncFromModel();
    fillModulationMappings(*node);
    node->buildVoiceRooms();
    return node;
}

const engine::ProcessorCreator* DecimalValueAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<mirror::DecimalValueProcessor>::instance();
}

void DecimalValueAtom::applyValue(double value)
{
    // The field is posted, not the argument, so a value that was not stored does not reach the
    // node.
    olvest::core::storeIfChanged(value_, value);
    postValue(value_);
}

} // namespace kvl::core
