/*
 * Makes the event's node from its time and its value, which needs no translation.
 */
#include "kavel_core/IntegerValueEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* IntegerValueEvent::createEngineNode()
{
    return new mirror::IntegerValueEventNode(this, getTime(), getValue());
}

} // namespace kvl::core
