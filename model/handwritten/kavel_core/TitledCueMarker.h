#pragma once

#include "kavel_core/TitledCueMarkerBase.h"

namespace kvl::core {

// A launch marker with a title; the title stays in the model. Model thread only.
class TitledCueMarker : public TitledCueMarkerBase
{
public:
    using TitledCueMarkerBase::TitledCueMarkerBase;
};

} // namespace kvl::core
