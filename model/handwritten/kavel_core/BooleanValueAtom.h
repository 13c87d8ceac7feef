#pragma once

#include "kavel_core/BooleanValueAtomBase.h"

namespace kvl::core {

// A switch: its node is a BooleanValueAtomNode; it has no processor. Model thread only.
class BooleanValueAtom : public BooleanValueAtomBase
{
public:
    using BooleanValueAtomBase::BooleanValueAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
    bool wantsProcessors() const override { return false; }
    // Stored when it differs, then posted in every case.
    void applyValue(bool value) override;
    // The automation playback value, as the node reports it.
    void onAutomationValue(bool value) override { setValueFromAutomationPlayback(value); }
    // Whether the node flips at a modulation of 0.0001 instead of 0.5.
    virtual bool useFineModulationThreshold() const { return false; }
};

} // namespace kvl::core
