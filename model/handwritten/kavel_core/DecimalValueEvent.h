#pragma once

#include "kavel_core/DecimalValueEventBase.h"

namespace kvl::core {

// A decimal value of an automation lane (and, as its subclass, a tempo change): the value and the
// curvature towards the next event go to its node. Model thread only.
class DecimalValueEvent : public DecimalValueEventBase
{
public:
    using DecimalValueEventBase::DecimalValueEventBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
