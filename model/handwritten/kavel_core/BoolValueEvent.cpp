#include "kavel_core/BoolValueEvent.h"

#include "engine/mirror/EventMessages.h"

namespace kvl::core {

void BoolValueEvent::applyValue(bool value)
{
    storeAndPostAlways(messages::event::value, value_, value);
}

} // namespace kvl::core
