#include "kavel_core/DecimalValueEvent.h"

#include "engine/mirror/EventMessages.h"

namespace kvl::core {

void DecimalValueEvent::applyValue(double value)
{
    storeAndPostAlways(messages::event::value, value_, value);
}

void DecimalValueEvent::applyCurvature(double value)
{
    storeAndPostAlways(messages::event::curvature, curvature_, value);
}

} // namespace kvl::core
