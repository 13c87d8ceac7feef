#pragma once

#include "kavel_core/StartMarkerBase.h"

namespace kvl::core {

// A clip's start marker: the cue marker's time hook. Model thread only.
class StartMarker : public StartMarkerBase
{
public:
    using StartMarkerBase::StartMarkerBase;
};

} // namespace kvl::core
