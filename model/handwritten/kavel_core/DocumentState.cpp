/*
 * Creates the document state's node and hands it the node of the shared onset timelines, or null
 * without timelines.
 */
#include "kavel_core/DocumentState.h"
#include "kavel_core/SharedOnsetTimelines.h"

#include "engine/mirror/document/PerUserEngineSettingsNode.h"

namespace kvl::core {

mirror::EngineObjectNode* DocumentState::createEngineNode()
{
    SharedOnsetTimelines* timelines = getSharedOnsetTimelines();
    return new mirror::DocumentStateNode(this, timelines ? timelines->getEngineNode() : nullptr);
}

} // namespace kvl::core
