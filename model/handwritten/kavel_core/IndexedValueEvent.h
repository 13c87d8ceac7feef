#pragma once

#include "kavel_core/IndexedValueEventBase.h"

namespace kvl::core {

class IndexedValueType;

// A choice among numbered items on an automation lane. The model keeps the item's id; the node
// gets the item's index in the indexed value type of the value atom that the event's timeline
// automates, -1 when that type has no such item or the event is not in such a timeline.
// Model thread only.
class IndexedValueEvent : public IndexedValueEventBase
{
public:
    using IndexedValueEventBase::IndexedValueEventBase;

    mirror::EngineObjectNode* createEngineNode() override;

    void applyValue(std::int32_t value) override;

    // The index of the held id among the items of the automated atom's value type, or -1.
    std::int32_t itemIndex() const;
    // The value type of the atom automated by the timeline that holds this event, or null: the
    // event's parent is an automation event timeline, whose parent automation timeline names the
    // value atom.
    const IndexedValueType* valueType() const;
};

} // namespace kvl::core
