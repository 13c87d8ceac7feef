#include "kavel_core/CueMarkerTimeline.h"

#include "engine/mirror/TimelineMessages.h"

namespace kvl::core {

void CueMarkerTimeline::applyIsLoopEnabled(bool value)
{
    storeAndPostAlways(messages::timeline::isLoopEnabled, isLoopEnabled_, value);
}

} // namespace kvl::core
