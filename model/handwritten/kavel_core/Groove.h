#pragma once

#include "kavel_core/GrooveBase.h"

namespace kvl::core {

// The engine's side of the transport's groove: its node runs the groove's step each slice. Model
// thread.
class Groove : public GrooveBase
{
public:
    using GrooveBase::GrooveBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
