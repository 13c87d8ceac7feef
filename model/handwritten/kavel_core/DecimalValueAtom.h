#pragma once

#include "kavel_core/DecimalValueAtomBase.h"

namespace kvl::core {

// A continuous parameter: its node is a DecimalValueAtomNode built from the decimal value type; its
// processor (one per voice) a DecimalValueProcessor. Model thread only.
class DecimalValueAtom : public DecimalValueAtomBase
{
public:
    using DecimalValueAtomBase::DecimalValueAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
    const engine::ProcessorCreator* getProcessorCreator() const override;
    // Stored when it differs, then posted in every case.
    void applyValue(double value) override;
    // The automation playback value, as the node reports it.
    void onAutomationValue(double value) override { setValueFromAutomationPlayback(value); }
};

} // namespace kvl::core
