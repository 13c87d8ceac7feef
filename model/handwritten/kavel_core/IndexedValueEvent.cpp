/*
 * Gives the event's node an item index in place of the stored id, both when the node is made and
 * when a value is applied. The index depends on the event's place in the tree, because the type is
 * found through its parents, so it is looked up at each use and not kept.
 */
#include "kavel_core/IndexedValueEvent.h"

#include "kavel_core/AutomationTimeline.h"
#include "kavel_core/IndexedValueType.h"
#include "kavel_core/ValueAtom.h"

#include "engine/mirror/messages/kavel_core/IndexedValueEventLine.h"
#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* IndexedValueEvent::createEngineNode()
{
    return new mirror::IndexedValueEventNode(this, getTime(), itemIndex());
}

void IndexedValueEvent::applyValue(std::int32_t value)
{
    olvest::core::storeIfChanged(value_, value);
    // The node plays the value's index in its type.
    line::indexed_value_event::postValue(*this, itemIndex());
}

std::int32_t IndexedValueEvent::itemIndex() const
{
    const IndexedValueType* type = valueType();
    return type ? type->indexOfValue(value_) : -1;
}

const IndexedValueType* IndexedValueEvent::valueType() const
{
    // Each step up may find nothing, as for an event outside an automation timeline; the result is
    // then null and itemIndex gives -1.
    const olvest::core::ModelObject* timeline = getParent();
    const auto* automation =
        timeline ? dynamic_cast<const AutomationTimeline*>(timeline->getParent()) : nullptr;
    const ValueAtom* atom = automation ? automation->getValueAtom() : nullptr;
    return atom ? dynamic_cast<const IndexedValueType*>(atom->getValueType()) : nullptr;
}

} // namespace kvl::core
