/*
 * Builds the node of a cyclic buffer analysis from its shared memory offset, buffer type and
 * buffer size.
 */
#include "kavel_core/CyclicBufferAnalysisComponent.h"

#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "kavel_core/EngineSharedMemoryHelper.h"

namespace kvl::core {

mirror::EngineObjectNode* CyclicBufferAnalysisComponent::createEngineNode()
{
    // A missing helper, or one of another class, gives offset -1, and a missing buffer type also
    // gives -1.
    auto* helper = dynamic_cast<EngineSharedMemoryHelper*>(getEngineAnalysisHelper());
    return new mirror::CyclicBufferAnalysisNode(this, helper ? helper->getOffsetIntoSharedMemory() : -1,
                                                getBufferType() ? getBufferType()->getValueId() : -1,
                                                getBufferSize());
}

} // namespace kvl::core
