#pragma once

#include "kavel_core/IntegerValueAtomBase.h"

namespace kvl::core {

// A whole-number parameter: its node is an IntegerValueAtomNode in the integer value type's range;
// no processor. Model thread only.
class IntegerValueAtom : public IntegerValueAtomBase
{
public:
    using IntegerValueAtomBase::IntegerValueAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
    bool wantsProcessors() const override { return false; }
    void applyValue(std::int32_t value) override;
    // The automation playback value, as the node reports it.
    void onAutomationValue(std::int32_t value) override { setValueFromAutomationPlayback(value); }
};

} // namespace kvl::core
