#include "kavel_core/IndexedValueEvent.h"

#include "kavel_core/AutomationTimeline.h"
#include "kavel_core/IndexedValueType.h"
#include "kavel_core/ValueAtom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* IndexedValueEvent::createEngineNode()
{
    return new mirror::IndexedValueEventNode(this, getTime(), itemIndex());
}

void IndexedValueEvent::applyValue(std::int32_t value)
{
    olvest::core::storeIfChanged(value_, value);
    if (engineNodeIfCreated())
        postAttributeChange(messages::indexed_value_event::value, engine::Arguments::withInt64(itemIndex()));
}

std::int32_t IndexedValueEvent::itemIndex() const
{
    const IndexedValueType* type = valueType();
    return type ? type->indexOfValue(value_) : -1;
}

const IndexedValueType* IndexedValueEvent::valueType() const
{
    const olvest::core::ModelObject* timeline = getParent();
    const auto* automation =
        timeline ? dynamic_cast<const AutomationTimeline*>(timeline->getParent()) : nullptr;
    const ValueAtom* atom = automation ? automation->getValueAtom() : nullptr;
    return atom ? dynamic_cast<const IndexedValueType*>(atom->getValueType()) : nullptr;
}

} // namespace kvl::core
