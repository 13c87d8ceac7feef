#include "kavel_core/IntegerValueEvent.h"

#include "engine/mirror/EventMessages.h"

namespace kvl::core {

void IntegerValueEvent::applyValue(std::int32_t value)
{
    storeAndPostAlways(messages::event::value, value_, value);
}

} // namespace kvl::core
