#pragma once

#include "kavel_core/TriggerLedAtomBase.h"

namespace kvl::core {

// The engine's side of a trigger LED: lit for 100 ms after a trigger. Model thread.
class TriggerLedAtom : public TriggerLedAtomBase
{
public:
    using TriggerLedAtomBase::TriggerLedAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
