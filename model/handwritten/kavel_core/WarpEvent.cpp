#include "kavel_core/WarpEvent.h"

#include "engine/mirror/EventMessages.h"

namespace kvl::core {

void WarpEvent::applySampleTime(double value)
{
    storeAndPostAlways(messages::event::sampleTime, sampleTime_, value);
}

} // namespace kvl::core
