#pragma once

#include "kavel_core/WarpEventBase.h"

namespace kvl::core {

// Pins its time to a position in the sample (seconds), which goes to its node. Model thread only.
class WarpEvent : public WarpEventBase
{
public:
    using WarpEventBase::WarpEventBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
