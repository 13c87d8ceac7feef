#pragma once

#include "kavel_core/IntegerValueEventBase.h"

namespace kvl::core {

// An integer value of an automation lane: the value goes to its node. Model thread only.
class IntegerValueEvent : public IntegerValueEventBase
{
public:
    using IntegerValueEventBase::IntegerValueEventBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
