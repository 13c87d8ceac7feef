#include "kavel_core/ClipEvent.h"

#include "engine/mirror/EventMessages.h"

namespace kvl::core {

namespace event = messages::event;

void ClipEvent::applyFollowAction(olvest::core::EnumValue* value)
{
    storeAndPostOrdinal(event::followAction, followAction_, value);
}

void ClipEvent::applyUseLoopStartAsQuantizationReference(bool value)
{
    storeAndPostAlways(event::useLoopStartAsQuantizationReference, useLoopStartAsQuantizationReference_,
                       value);
}

void ClipEvent::applyFollowActionDelay(double value)
{
    storeAndPostAlways(event::followActionDelay, followActionDelay_, value);
}

void ClipEvent::applyLaunchQuantization(olvest::core::EnumValue* value)
{
    storeAndPostOrdinal(event::launchQuantization, launchQuantization_, value);
}

} // namespace kvl::core
