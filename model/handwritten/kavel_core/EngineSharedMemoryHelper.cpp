#include "kavel_core/EngineSharedMemoryHelper.h"

#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"

namespace kvl::core {

EngineObjectNode* EngineSharedMemoryHelper::createEngineNode()
{
    return new EngineSharedMemoryHelperNode(this, getOffsetIntoSharedMemory());
}

void EngineSharedMemoryHelper::applyOffsetIntoSharedMemory(std::int32_t value)
{
    storeAndPost(EngineSharedMemoryHelperNode::offsetMessage, offsetIntoSharedMemory_, value);
}

} // namespace kvl::core
