/*
 * Creates an onset's engine node with the time it holds then.
 */
#include "kavel_core/OnsetEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* OnsetEvent::createEngineNode()
{
    return new mirror::OnsetEventNode(this, getTime());
}

} // namespace kvl::core
