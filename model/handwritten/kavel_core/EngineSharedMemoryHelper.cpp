#include "kavel_core/EngineSharedMemoryHelper.h"

#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"

namespace kvl::core {

EngineObjectNode* EngineSharedMemoryHelper::createEngineNode()
{
    return new EngineSharedMemoryHelperNode(this, getOffsetIntoSharedMemory(), getShouldBeUpdatedByEngine());
}

} // namespace kvl::core
