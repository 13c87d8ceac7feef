/*
 * Builds the engine node of a boolean automation event from its time and value.
 */
#include "kavel_core/BoolValueEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* BoolValueEvent::createEngineNode()
{
    return new mirror::BoolValueEventNode(this, getTime(), getValue());
}

} // namespace kvl::core
