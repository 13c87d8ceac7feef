/*
 * Builds the helper's node from the offset and the update flag that the model holds at that
 * moment.
 */
#include "kavel_core/EngineSharedMemoryHelper.h"

#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"

namespace kvl::core {

mirror::EngineObjectNode* EngineSharedMemoryHelper::createEngineNode()
{
    return new mirror::EngineSharedMemoryHelperNode(this, getOffsetIntoSharedMemory(),
                                                    getShouldBeUpdatedByEngine());
}

} // namespace kvl::core
