#include "kavel_core/EngineSharedMemoryHelper.h"

#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "kavel_core/EngineAnalysisHelper.h"

namespace kvl::core {

EngineObjectNode* EngineAnalysisHelper::createEngineNode()
{
    return new EngineAnalysisHelperNode(this, getShouldBeUpdatedByEngine());
}

EngineObjectNode* EngineSharedMemoryHelper::createEngineNode()
{
    return new EngineSharedMemoryHelperNode(this, getOffsetIntoSharedMemory(), getShouldBeUpdatedByEngine());
}

void EngineSharedMemoryHelper::applyOffsetIntoSharedMemory(std::int32_t value)
{
    storeAndPostAlways(EngineSharedMemoryHelperNode::offsetMessage, offsetIntoSharedMemory_, value);
}

} // namespace kvl::core
