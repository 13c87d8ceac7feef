/*
 * Creates the helper's node with the current state of its update switch.
 */
#include "kavel_core/EngineAnalysisHelper.h"

#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"

namespace kvl::core {

mirror::EngineObjectNode* EngineAnalysisHelper::createEngineNode()
{
    return new mirror::EngineAnalysisHelperNode(this, getShouldBeUpdatedByEngine());
}

} // namespace kvl::core
