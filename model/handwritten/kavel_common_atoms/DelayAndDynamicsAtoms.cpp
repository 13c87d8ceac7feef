// The engine sides of the processing-delay placeholder and the transfer-function atoms' nodes.

#include "kavel_common_atoms/DynamicsAtomSettings.h"
#include "kavel_common_atoms/ProcessingDelayPlaceholderComponent.h"

#include "kavel_core/EngineSharedMemoryHelper.h"

#include "engine/mirror/atoms/ProcessingDelayPlaceholderNode.h"
#include "engine/mirror/atoms/TransferFunctionAtomNode.h"

namespace kvl::common_atoms {

kvl::mirror::EngineObjectNode* ProcessingDelayPlaceholderComponent::createEngineNode()
{
    return new kvl::mirror::ProcessingDelayPlaceholderNode(this);
}

engine::LevelRangeSettings levelRangeSettings(const TransferFunctionAtom& atom)
{
    const kvl::core::EngineSharedMemoryHelper* helper = atom.getEngineAnalysisHelper();
    // Without an analysis helper the settings keep their defaults; otherwise they carry the
    // helper's update flag and its offset into shared memory.
    if (!helper)
        return {};
    return {helper->getShouldBeUpdatedByEngine(), helper->getOffsetIntoSharedMemory()};
}

kvl::mirror::EngineObjectNode* createTransferFunctionNode(TransferFunctionAtom& atom)
{
    kvl::core::EngineSharedMemoryHelper* helper = atom.getEngineAnalysisHelper();
    // Stays null when the atom has no helper or the helper's node is of another type; the
    // transfer-function node is then built with a null helper node.
    auto* helperNode =
        helper ? dynamic_cast<kvl::mirror::EngineSharedMemoryHelperNode*>(helper->getEngineNode()) : nullptr;
    auto* node = new kvl::mirror::TransferFunctionAtomNode(&atom, atom, helperNode);
    // Synchronised before it is returned, so the caller receives a node that has already taken
    // over the model's state.
    node->syncFromModel();
    return node;
}

} // namespace kvl::common_atoms
