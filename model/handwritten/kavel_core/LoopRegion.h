#pragma once

#include "kavel_core/LoopRegionBase.h"

namespace kvl::core {

// The loop of a cue marker timeline: its time and duration go to its node. Model thread only.
class LoopRegion : public LoopRegionBase
{
public:
    using LoopRegionBase::LoopRegionBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
