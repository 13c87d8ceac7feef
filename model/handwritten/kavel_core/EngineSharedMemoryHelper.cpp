#include "kavel_core/EngineSharedMemoryHelper.h"

#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"

namespace kvl::core {

EngineObjectNode* EngineSharedMemoryHelper::createEngineNode()
{
    return new EngineSharedMemoryHelperNode(this, getOffsetIntoSharedMemory(), getShouldBeUpdatedByEngine());
}

// Posted as an int32, not the generated hook's int64: the helper's node hands these arguments on
// unchanged to the nodes that own it, which read the offset as an int32.
void EngineSharedMemoryHelper::applyOffsetIntoSharedMemory(std::int32_t value)
{
    storeAndPostAlways(EngineSharedMemoryHelperNode::offsetMessage, offsetIntoSharedMemory_, value);
}

} // namespace kvl::core
