#pragma once

#include "kavel_core/IndexedValueAtomBase.h"

#include <cstdint>

namespace kvl::core {

class IndexedValueType;

// A choice: the atom keeps an item id, its node an item index (the first item with that id, -1
// when none); the automation's index comes back as that item's id. No processor. Model thread only.
class IndexedValueAtom : public IndexedValueAtomBase
{
public:
    using IndexedValueAtomBase::IndexedValueAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
    bool wantsProcessors() const override { return false; }
    // Stores the id when it differs, then posts its index in every case.
    void applyValue(std::int32_t value) override;
    // The automation playback value: the index of the value in the value type.
    void onAutomationValue(std::int32_t index) override;

    IndexedValueType* indexedValueType() const;
    std::int32_t indexOfValue(std::int32_t id) const;
};

} // namespace kvl::core
