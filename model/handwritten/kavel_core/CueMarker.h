#pragma once

#include "kavel_core/CueMarkerBase.h"

namespace kvl::core {

// Every start, stop, launch and titled cue marker: its time goes to its node. Model thread only.
class CueMarker : public CueMarkerBase
{
public:
    using CueMarkerBase::CueMarkerBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
