#include "kavel_core/ClipEvent.h"

#include "kavel_core/ChildNodes.h"

namespace kvl::core {

mirror::ClipSettings ClipEvent::clipSettings() const
{
    return {.followAction = ordinalOf(getFollowAction()),
            .launchQuantization = ordinalOf(getLaunchQuantization()),
            .followActionDelay = getFollowActionDelay(),
            .useLoopStartAsQuantizationReference = getUseLoopStartAsQuantizationReference()};
}

} // namespace kvl::core
