#pragma once

#include "kavel_core/StopMarkerBase.h"

namespace kvl::core {

// A clip's stop marker: the cue marker's time hook. Model thread only.
class StopMarker : public StopMarkerBase
{
public:
    using StopMarkerBase::StopMarkerBase;
};

} // namespace kvl::core
