#pragma once

#include "kavel_core/ValueLedAtomBase.h"

namespace kvl::core {

// The engine's side of a value LED: the value of its input, away from the rest value. Model thread.
class ValueLedAtom : public ValueLedAtomBase
{
public:
    using ValueLedAtomBase::ValueLedAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
    // The value the LED shows at rest (and writes when deactivated).
    virtual float restValue() const { return 0.0f; }
};

} // namespace kvl::core
