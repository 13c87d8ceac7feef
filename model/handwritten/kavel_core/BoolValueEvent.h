#pragma once

#include "kavel_core/BoolValueEventBase.h"

namespace kvl::core {

// A boolean value of an automation lane: the value goes to its node. Model thread only.
class BoolValueEvent : public BoolValueEventBase
{
public:
    using BoolValueEventBase::BoolValueEventBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
