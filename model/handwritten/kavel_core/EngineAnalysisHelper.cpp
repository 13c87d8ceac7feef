#include "kavel_core/EngineAnalysisHelper.h"

#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"

namespace kvl::core {

EngineObjectNode* EngineAnalysisHelper::createEngineNode()
{
    return new EngineAnalysisHelperNode(this, getShouldBeUpdatedByEngine());
}

} // namespace kvl::core
