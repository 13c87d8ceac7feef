/*
 * Makes the event's node from the time and sample time it holds at that moment.
 */
#include "kavel_core/WarpEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* WarpEvent::createEngineNode()
{
    return new mirror::WarpEventNode(this, getTime(), getSampleTime());
}

} // namespace kvl::core
